// Waits on other things than time: another task, a condition, a tween, an event, an operation
// that completes later; and what happens to the waiter when that thing or its own owner goes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/LogCapture.h"
#include "engine/core/NextFrame.h"
#include "engine/core/Pending.h"
#include "engine/core/Time.h"
#include "engine/core/WaitForEvent.h"
#include "engine/core/WaitForRealSeconds.h"
#include "engine/core/WaitForSeconds.h"
#include "engine/core/WaitForTask.h"
#include "engine/core/WaitUntil.h"
#include "engine/tween/WaitForTween.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

using engine::Task;
using engine::TaskHandle;
using engine::Time;
using engine::WaitForEvent;
using engine::WaitForTween;
using testing::ElementsAre;

namespace {

class Host : public engine::Component {
public:
    std::vector<std::string> journal;
    float value = 0.0f;

    // Stamps the entry with the current frame, such as until@2, so one comparison checks what was
    // heard, when, and how many times.
    void Note(const std::string& what) {
        journal.push_back(what + "@" + std::to_string(Time::FrameCount()));
    }

    // Started after frame 1, Frames(3) resumes in frames 2, 3 and 4 and notes its end in frame 4.
    Task Frames(int count) {
        for (int i = 0; i < count; ++i)
            co_await engine::NextFrame();
        Note("frames done");
    }
    Task AfterTask(TaskHandle other) {
        co_await engine::WaitForTask(other);
        Note("after task");
    }
    // The condition is taken by value, so it lives in the coroutine frame for as long as the task
    // does. The inner lambda only refers to it; with a reference parameter, the temporary passed
    // by a caller would be gone before the first check.
    Task Until(std::function<bool()> condition) {
        co_await engine::WaitUntil([&condition] { return condition(); });
        Note("until");
    }
    // The third result stands for a tween that was already over when the wait began.
    Task AfterTween(engine::Tween tween) {
        WaitForTween::Result result = co_await WaitForTween(tween);
        Note(result == WaitForTween::Result::Completed ? "completed"
             : result == WaitForTween::Result::Killed  ? "killed"
                                                       : "not active");
    }
    // Holds only a reference, and the event may be destroyed during the wait. Nothing here touches
    // the event after the wait, which is what lets the "gone" result be noted.
    Task AfterEvent(const engine::Event& event) {
        WaitForEvent::Result result = co_await WaitForEvent(event);
        Note(result == WaitForEvent::Result::Raised ? "raised" : "gone");
    }
    // An empty optional means no value will come; a value of zero would still count as a result.
    Task AfterPending(engine::Pending<int> pending) {
        std::optional<int> result = co_await pending;
        Note(result ? "value " + std::to_string(*result) : "no value");
    }
};

class Waits : public testing_support::EngineFixture {
public:
    Waits() {
        GetEngine().LoadScene([this](engine::Scene& scene) {
            waiter = &scene.CreateObject("Waiter").AddComponent<Host>();
            target = &scene.CreateObject("Target").AddComponent<Host>();
        });
        RunFrames(1);  // tasks below start between frames 1 and 2
    }
    // The tween's target is the target host, not the waiter, so a test can take the tween's target
    // away while the waiting task keeps its owner.
    engine::Tween FadeOnTarget(float seconds) {
        return GetEngine().Tweens().To(
            *target, [](Host& h) { return h.value; }, [](Host& h, float v) { h.value = v; }, 1.0f,
            seconds);
    }
    // Only asks: the object goes at the end of the next frame run.
    void Destroy(Host* host) { GetScene().Destroy(host->GetSceneObject()); }

    Host* waiter = nullptr;
    Host* target = nullptr;
};

TEST_F(Waits, ATaskResumesTheFrameAfterTheTaskItWaitsForFinished) {
    TaskHandle other = target->StartTask(target->Frames(3));
    waiter->StartTask(waiter->AfterTask(other));
    RunFrames(4);
    // The other task started first, so it ends in frame 4's pass before the waiter is checked.
    EXPECT_THAT(target->journal, ElementsAre("frames done@4"));
    EXPECT_THAT(waiter->journal, ElementsAre("after task@4"));
    waiter->journal.clear();
    // Frames(2) started after frame 4 ends in frame 6, yet this time the waiter goes on in frame
    // 7. So a waiter may resume in the same frame as the end or in the one after it, and callers
    // should not count on either.
    TaskHandle later = target->StartTask(target->Frames(2));
    waiter->StartTask(waiter->AfterTask(later));
    ASSERT_TRUE(later);
    RunFrames(3);
    EXPECT_THAT(waiter->journal, ElementsAre("after task@7"));
}

// What the waited-on task or its owner suffers, and when: before the wait began, during it,
// or after the waiter already went on. In every case the waiter goes on exactly once.
struct TargetEnd {
    const char* how;
    // Gets the owner and the handle both, since some rows end one task and others act on all the
    // owner has.
    void (*end)(Waits& fixture, Host& target, TaskHandle task);
};

class WaitOnTaskThatEnds : public Waits, public testing::WithParamInterface<TargetEnd> {};

TEST_P(WaitOnTaskThatEnds, BeforeDuringOrAfterTheWaitTheWaiterGoesOnOnce) {
    const TargetEnd& end = GetParam();
    for (const char* when : {"before", "during", "after"}) {
        SCOPED_TRACE(std::string(end.how) + ", " + when);
        // Each round needs a new owner, because some ends leave the old one inactive or destroyed.
        Host& owner = GetScene().CreateObject("Owner").AddComponent<Host>();
        waiter->journal.clear();
        RunFrames(1);
        // At most five more frames run in a round, so a task of 100 frames cannot finish by itself
        // and hide an end that failed to work.
        TaskHandle task = owner.StartTask(owner.Frames(100));
        ASSERT_TRUE(task);
        // The waiter is then given a handle to a task that has already been ended, or whose owner
        // is about to go. It must go on and not wait forever.
        if (std::string(when) == "before") end.end(*this, owner, task);
        waiter->StartTask(waiter->AfterTask(task));
        if (std::string(when) == "during") {
            // Two frames show that the waiter really is held before the task is ended under it.
            RunFrames(2);
            EXPECT_TRUE(waiter->journal.empty());
            end.end(*this, owner, task);
        }
        if (std::string(when) == "after") {
            // A plain stop lets the waiter go on first. The end under test then meets a task that
            // is already over, and must not add a second entry to the journal.
            owner.StopTask(task);
            RunFrames(2);
            ASSERT_EQ(waiter->journal.size(), 1u);
            end.end(*this, owner, task);
        }
        RunFrames(3);
        EXPECT_EQ(waiter->journal.size(), 1u);
        // Neither the ended task nor the waiter may stay in the scene's list, or it would be
        // counted in the next round.
        EXPECT_EQ(GetScene().Tasks().Count(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, WaitOnTaskThatEnds,
    testing::Values(TargetEnd{"stopped by its handle",
                              [](Waits&, Host& owner, TaskHandle task) { owner.StopTask(task); }},
                    TargetEnd{"its owner stops all its tasks",
                              [](Waits&, Host& owner, TaskHandle) { owner.StopAllTasks(); }},
                    TargetEnd{"its owner's object deactivated",
                              [](Waits&, Host& owner, TaskHandle) {
                                  owner.GetSceneObject().SetActive(false);
                              }},
                    TargetEnd{"its owner's object destroyed", [](Waits&, Host& owner, TaskHandle) {
                                  owner.GetSceneObject().GetScene().Destroy(owner.GetSceneObject());
                              }}));

TEST_F(Waits, AnEmptyHandleOrATaskWaitingForItselfGoesOnNextFrame) {
    engine::LogCapture log;
    waiter->StartTask(waiter->AfterTask({}));
    RunFrames(1);
    EXPECT_THAT(waiter->journal, ElementsAre("after task@2"));

    struct Self : engine::Component {
        TaskHandle mine;
        bool done = false;
        Task Run() {
            // StartTask returns the handle only after the first step has run, so mine is still
            // empty in that step. Without this wait the task would wait on an empty handle, not on
            // itself.
            co_await engine::NextFrame();
            co_await engine::WaitForTask(mine);
            done = true;
        }
    };
    Self& self = GetScene().CreateObject("Self").AddComponent<Self>();
    self.mine = self.StartTask(self.Run());
    RunFrames(3);
    EXPECT_TRUE(self.done);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "waited for itself"));
}

TEST_F(Waits, AConditionIsCheckedOnceAFrameFromTheNextFrameOn) {
    int checks = 0;
    bool open = true;  // already true: the task still waits for the next frame's pass
    waiter->StartTask(waiter->Until([&] {
        ++checks;
        return open;
    }));
    // Starting the task does not evaluate the condition, even though it would be true.
    EXPECT_EQ(checks, 0);
    RunFrames(1);
    EXPECT_THAT(waiter->journal, ElementsAre("until@2"));

    waiter->journal.clear();
    checks = 0;
    open = false;
    waiter->StartTask(waiter->Until([&] {
        ++checks;
        return open;
    }));
    // Frames 3 to 7 each make one check that finds it closed. Frame 8 makes the sixth and lets the
    // task go on, and frame 9 adds none, which is why the count ends at 6.
    RunFrames(5);
    EXPECT_EQ(checks, 5);
    open = true;
    RunFrames(2);
    EXPECT_THAT(waiter->journal, ElementsAre("until@8"));
    EXPECT_EQ(checks, 6);
}

TEST_F(Waits, AConditionThatThrowsOrStopsItsOwnTaskEndsOnlyThatTask) {
    engine::LogCapture log;
    waiter->StartTask(waiter->Until([]() -> bool { throw std::runtime_error("bad condition"); }));
    // An innocent task beside the failing one; it needs frames 2 and 3, so it is the one still
    // counted after the first frame.
    target->StartTask(target->Frames(2));
    // The throw alone ends its task, before anything else could stop it.
    RunFrames(1);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "bad condition"));
    EXPECT_EQ(GetScene().Tasks().Count(), 1u) << "the throwing wait's task is still there";
    Host* self = waiter;
    // The condition stops the very task it belongs to while it is being called, so the coroutine
    // frame has to last until the call returns. Its answer of true must then be ignored: the
    // journal stays empty.
    waiter->StartTask(waiter->Until([self] {
        self->StopAllTasks();  // its own frame holds this condition
        return true;
    }));
    RunFrames(2);
    EXPECT_TRUE(waiter->journal.empty());
    EXPECT_THAT(target->journal, ElementsAre("frames done@3"));
    EXPECT_EQ(GetScene().Tasks().Count(), 0u);
}

TEST_F(Waits, ATweenWaitSaysWhetherTheTweenCompletedOrWasKilled) {
    struct Case {
        const char* how;
        void (*act)(Waits& fixture, engine::Tween tween);
        // The waiter must still be silent one frame before this. In the first row, one frame
        // before the act and 30 after it make 31: the tween ends in the 30th and is heard in the
        // 31st.
        int framesAfter;  // from the act to the frame the waiter goes on
        const char* heard;
    };
    // A 0.5 s tween ends in the tween stage of its 30th frame; the waiter hears it next frame.
    // A destroyed target goes at the end of the frame, and its tween ends in the next one.
    const Case cases[] = {
        {"runs to its end", [](Waits&, engine::Tween) {}, 30, "completed"},
        {"killed", [](Waits&, engine::Tween t) { t.Kill(); }, 1, "killed"},
        {"killed with completion", [](Waits&, engine::Tween t) { t.Kill(true); }, 1, "completed"},
        {"loses its target", [](Waits& f, engine::Tween) { f.Destroy(f.target); }, 3, "killed"},
    };
    // Already killed when the wait begins, so the waiter hears "not active" and not "killed".
    engine::Tween over = FadeOnTarget(0.1f);
    over.Kill();
    waiter->StartTask(waiter->AfterTween(over));
    RunFrames(1);
    EXPECT_THAT(waiter->journal, testing::ElementsAre(testing::StartsWith("not active")));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case gets new hosts, since the last one destroys its target; both pointers have to
        // be set again before they are used.
        GetEngine().LoadScene([this](engine::Scene& scene) {
            waiter = &scene.CreateObject("Waiter").AddComponent<Host>();
            target = &scene.CreateObject("Target").AddComponent<Host>();
        });
        RunFrames(1);
        engine::Tween tween = FadeOnTarget(0.5f);
        waiter->StartTask(waiter->AfterTween(tween));
        RunFrames(1);
        c.act(*this, tween);
        // For the two kill rows this runs no frame at all, so the check below also shows that Kill
        // does not resume the waiter from inside the call.
        RunFrames(c.framesAfter - 1);
        EXPECT_TRUE(waiter->journal.empty());
        RunFrames(1);
        ASSERT_EQ(waiter->journal.size(), 1u);
        // Drops the frame stamp; the two checks around the last frame have already fixed when the
        // waiter went on.
        EXPECT_EQ(waiter->journal[0].substr(0, waiter->journal[0].find('@')), c.heard);
    }
}

TEST_F(Waits, AnEventWaitResumesOnTheNextRaiseOnceAndHearsWhenTheEventIsGone) {
    engine::Event event;
    waiter->StartTask(waiter->AfterEvent(event));
    RunFrames(3);
    EXPECT_TRUE(waiter->journal.empty());
    event.Raise();
    event.Raise();  // one-shot: the second raise finds no waiter
    RunFrames(2);
    EXPECT_THAT(waiter->journal, ElementsAre("raised@5"));

    auto doomed = std::make_unique<engine::Event>();
    waiter->StartTask(waiter->AfterEvent(*doomed));
    // A copy of the event carries its handlers, not its waiters.
    engine::Event copy = *doomed;
    // Had the copy taken the waiter along, the journal would gain raised@7 in the next frame.
    copy.Raise();
    RunFrames(1);
    // Destroyed after frame 7 with the task still waiting on it, which the task hears in frame 8.
    doomed.reset();
    RunFrames(1);
    EXPECT_THAT(waiter->journal, ElementsAre("raised@5", "gone@8"));
}

TEST_F(Waits, ATaskThatStartsWaitingInsideARaiseWaitsForTheNextRaise) {
    struct Listener : engine::Component {
        engine::Event* event = nullptr;
        Host* waiter = nullptr;
        // Runs in the middle of a raise, so the new waiter joins the event while that raise is
        // still under way.
        void OnRaised() { waiter->StartTask(waiter->AfterEvent(*event)); }
    };
    engine::Event event;
    Listener& listener = GetScene().CreateObject("Listener").AddComponent<Listener>();
    listener.event = &event;
    listener.waiter = waiter;
    event.Subscribe(&listener, &Listener::OnRaised);
    event.Raise();
    RunFrames(2);
    EXPECT_TRUE(waiter->journal.empty());
    // Otherwise the second raise would call the listener again and start another waiting task.
    event.Unsubscribe(&listener, &Listener::OnRaised);
    event.Raise();
    RunFrames(1);
    EXPECT_THAT(waiter->journal, ElementsAre("raised@4"));
}

TEST_F(Waits, APendingResultResumesTheFrameAfterItCompletesWithTheValue) {
    engine::Completion<int> load;
    waiter->StartTask(waiter->AfterPending(load.GetPending()));
    RunFrames(2);
    load.Complete(7);
    // The first value stands: the journal below shows 7.
    load.Complete(8);  // once only
    EXPECT_TRUE(waiter->journal.empty()) << "completing never resumes the waiter at once";
    RunFrames(1);
    EXPECT_THAT(waiter->journal, ElementsAre("value 7@4"));

    // Completed inside this frame's task pass by an earlier task: next frame still.
    waiter->journal.clear();
    auto reply = std::make_unique<engine::Completion<int>>();
    struct Producer : engine::Component {
        // Borrowed from the test, which owns the completion and must keep it alive until Run has
        // used it.
        engine::Completion<int>* reply = nullptr;
        Task Run() {
            co_await engine::NextFrame();
            reply->Complete(42);
        }
    };
    Producer& producer = GetScene().CreateObject("Producer").AddComponent<Producer>();
    producer.reply = reply.get();
    RunFrames(1);
    producer.StartTask(producer.Run());
    waiter->StartTask(waiter->AfterPending(reply->GetPending()));
    RunFrames(1);
    // The producer completed in frame 6, and the waiter, though waiting in that same pass, is not
    // resumed until frame 7.
    EXPECT_TRUE(waiter->journal.empty());
    RunFrames(1);
    EXPECT_THAT(waiter->journal, ElementsAre("value 42@7"));

    // The producer goes away without completing: the waiter goes on with no value.
    waiter->journal.clear();
    auto dropped = std::make_unique<engine::Completion<int>>();
    waiter->StartTask(waiter->AfterPending(dropped->GetPending()));
    RunFrames(1);
    dropped.reset();
    RunFrames(1);
    EXPECT_THAT(waiter->journal, ElementsAre("no value@9"));

    waiter->journal.clear();
    // A pending result tied to no completion gives no value on the next frame, so the task does
    // not hang.
    waiter->StartTask(waiter->AfterPending({}));
    RunFrames(1);
    EXPECT_THAT(waiter->journal, ElementsAre("no value@10"));
}

// The waiter's own owner goes while it waits: the task ends, never resumes, and what it waited
// on can end afterwards without reaching the ended task.
TEST_F(Waits, AWaiterWhoseOwnerIsDeactivatedOrDestroyedWhileWaitingEndsForGood) {
    struct Case {
        const char* how;
        bool destroy;
    };
    for (Case c : {Case{"deactivated", false}, Case{"destroyed", true}}) {
        SCOPED_TRACE(c.how);
        Host& owner = GetScene().CreateObject("Owner").AddComponent<Host>();
        // Tells the two rounds apart later: the raw reference must not be used once the object may
        // have been destroyed.
        engine::Ref<Host> alive = &owner;
        RunFrames(1);
        engine::Event event;
        engine::Completion<int> load;
        bool open = false;
        // Five frames are more than the two that pass before the owner's end is checked, so this
        // task is still running then and accounts for the one left.
        TaskHandle other = target->StartTask(target->Frames(5));
        // Lasts 12 frames, so it too is still active when the owner goes.
        engine::Tween tween = FadeOnTarget(0.2f);
        owner.StartTask(owner.AfterTask(other));
        owner.StartTask(owner.Until([&open] { return open; }));
        owner.StartTask(owner.AfterTween(tween));
        owner.StartTask(owner.AfterEvent(event));
        owner.StartTask(owner.AfterPending(load.GetPending()));
        // The five waiters and the target's own task: none has finished or been refused at the
        // start.
        ASSERT_EQ(GetScene().Tasks().Count(), 6u);
        RunFrames(1);
        if (c.destroy)
            GetScene().Destroy(owner.GetSceneObject());
        else
            owner.GetSceneObject().SetActive(false);
        // A destroy request takes effect at the end of this frame, so the count can be checked
        // only after it.
        RunFrames(1);
        EXPECT_EQ(GetScene().Tasks().Count(), 1u) << "only the target's own task is left";

        // Now everything the five tasks waited for happens. An ended task still registered with
        // one of these would be resumed here or in the frames that follow.
        open = true;
        event.Raise();
        load.Complete(1);
        tween.Kill();
        target->StopAllTasks();
        RunFrames(3);
        if (Host* still = alive.Get()) {
            EXPECT_TRUE(still->journal.empty());
            // Being switched on again must not revive the waits either.
            still->GetSceneObject().SetActive(true);
            RunFrames(2);
            EXPECT_TRUE(still->journal.empty());
            GetScene().Destroy(still->GetSceneObject());
        }
        // Fails only if the owner outlived the destroy round. After the other round the reference
        // may still hold, because the request just above waits for the end of a frame.
        EXPECT_FALSE(c.destroy && alive);
        RunFrames(1);
    }
}

TEST_F(Waits, RealWaitsFollowTheClockThroughAStallWhileScaledWaitsSeeTheCappedStep) {
    Host& real = *waiter;
    Host& scaled = *target;
    struct Timed {
        static Task Real(Host& host) {
            co_await engine::WaitForRealSeconds(1.0);
            host.Note("real");
        }
        static Task Scaled(Host& host) {
            co_await engine::WaitForSeconds(1.0);
            host.Note("scaled");
        }
    };
    real.StartTask(Timed::Real(real));
    scaled.StartTask(Timed::Scaled(scaled));
    // Longer than both waits of one second, so only the cap on the step can keep the scaled one
    // waiting.
    backend_.SetFrameSeconds(2.0);  // frame 2 took two seconds
    RunFrames(1);
    backend_.SetFrameSeconds(1.0 / 60.0);
    EXPECT_THAT(real.journal, ElementsAre("real@2"));
    EXPECT_TRUE(scaled.journal.empty());
    EXPECT_FLOAT_EQ(Time::DeltaTime(), Time::MaximumDeltaTime());
    EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), Time::MaximumDeltaTime());
    // The total unscaled time took in the full two seconds while scaled time got only the capped
    // step, so they part by 2 - 1/3, about 1.67 s, although both deltas above read the same cap.
    EXPECT_NEAR(Time::UnscaledTime() - Time::ScaledTime(), 2.0 - Time::MaximumDeltaTime(), 1e-6);
    // The scaled wait had only the capped step (1/3 s) of its second; 2/3 s is 40 frames more.
    RunFrames(39);
    EXPECT_TRUE(scaled.journal.empty());
    // 1/3 s plus 40 frames of 1/60 s makes the full second: frame 2 + 40 = frame 42.
    RunFrames(1);
    EXPECT_THAT(scaled.journal, ElementsAre("scaled@42"));
}

// Steady play with every kind of wait cycling: no heap operation in a frame once warm.
class Cycler : public engine::Component {
public:
    // Shared by all the cyclers and not owned; it has to be set before the first update, which may
    // raise it.
    engine::Event* event = nullptr;
    int rounds = 0;

protected:
    void OnStart() override {
        StartTask(Ticker());
        StartTask(Loop());
    }
    void OnUpdate() override {
        // Keeps the event wait in Loop from lasting forever: whichever frame it starts in, a raise
        // comes within a few frames.
        if (Time::FrameCount() % 3 == 0) event->Raise();
    }

private:
    Task Ticker() {
        for (;;)
            co_await engine::NextFrame();
    }
    // A new coroutine is started from this in each round, so the test also covers starting and
    // finishing tasks, not just waiting in old ones.
    Task Short() { co_await engine::WaitForSeconds(0.05); }
    Task Loop() {
        for (;;) {
            co_await engine::WaitForTask(StartTask(Short()));
            // Captured by value below; the condition is true two frames after this point.
            const std::uint64_t until = Time::FrameCount() + 2;
            co_await engine::WaitUntil([until] { return Time::FrameCount() >= until; });
            // Only the tween's life matters, so the setter throws the value away and rounds stays
            // a plain count.
            engine::Tween fade = Engine().Tweens().To(
                *this, [](Cycler& c) { return static_cast<float>(c.rounds); },
                [](Cycler&, float) {}, 1.0f, 0.05f);
            co_await WaitForTween(fade);
            co_await WaitForEvent(*event);
            engine::Completion<int> reply;
            engine::Pending<int> pending = reply.GetPending();
            // Completed before the wait begins, which covers a result that is already there. The
            // completion lives in this coroutine's frame until the round ends.
            reply.Complete(rounds);
            co_await pending;
            // Longer than one frame of 1/60 s, so it has to be carried over into a second frame.
            co_await engine::WaitForRealSeconds(0.02);
            // Reached only when every wait above has ended, so one stuck wait stops the count.
            ++rounds;
        }
    }
    static engine::Engine& Engine() { return engine::Engine::Current(); }
};

TEST_F(Waits, SteadyFramesWithEveryKindOfWaitAllocateNothing) {
    engine::Event event;
    std::vector<Cycler*> cyclers;
    GetEngine().LoadScene([&](engine::Scene& scene) {
        for (int i = 0; i < 50; ++i) {
            Cycler& cycler = scene.CreateObject("Cycler").AddComponent<Cycler>();
            cycler.event = &event;
            cyclers.push_back(&cycler);
        }
    });
    RunFrames(300);  // warm: pools and lists at their size
    const int roundsBefore = cyclers.front()->rounds;
    const long before = testing_support::AllocationCount();
    RunFrames(600);
    // Read before the assertions, so that only the 600 frames lie between the two readings.
    const long allocations = testing_support::AllocationCount() - before;
    EXPECT_EQ(allocations, 0);
    // Tasks stuck in a wait would allocate nothing as well, and the check above would then prove
    // little.
    EXPECT_GT(cyclers.front()->rounds - roundsBefore, 20) << "the waits really cycled";
}

}  // namespace
