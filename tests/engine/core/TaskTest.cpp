/*
 * Pins down when a component's coroutine tasks run, wait and end. The fixture puts one host in a
 * loaded scene and finishes frame 1, and each test then starts tasks between frames, runs a known
 * number of frames and compares the host's journal with the exact entries expected. Because the
 * journal holds order and, for timed waits, the frame number, a step that comes early, late or
 * twice changes it. The parameterized part puts one unfinished task through several ways of ending
 * and expects the same result from each.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/NextFrame.h"
#include "engine/core/Time.h"
#include "engine/core/WaitForRealSeconds.h"
#include "engine/core/WaitForSeconds.h"
#include "support/EngineFixture.h"

using engine::Task;
using engine::TaskHandle;
using engine::Time;
using testing::ElementsAre;

namespace {

class Host : public engine::Component {
public:
    std::vector<std::string> journal;

    // Writes name0 in its first step and one more entry after each wait, so Steps("a", 2) gives
    // a0, a1, a2. With zero waits it never suspends and is over within its first step.
    Task Steps(std::string name, int waits) {
        journal.push_back(name + "0");
        for (int i = 1; i <= waits; ++i) {
            co_await engine::NextFrame();
            journal.push_back(name + std::to_string(i));
        }
    }
    Task Scaled(double seconds) {
        co_await engine::WaitForSeconds(seconds);
        journal.push_back("scaled@" + std::to_string(Time::FrameCount()));
    }
    Task Real(double seconds) {
        co_await engine::WaitForRealSeconds(seconds);
        journal.push_back("real@" + std::to_string(Time::FrameCount()));
    }
    // Stopping does not cut the running step short: the code up to the next co_await still runs.
    // The last entry would appear only if the stopped task were resumed.
    Task StopsItself() {
        journal.push_back("before");
        StopAllTasks();
        journal.push_back("after stop, same step");
        co_await engine::NextFrame();
        journal.push_back("never");
    }
    // Waits a frame first, so that the exception leaves from a resumed step and not from inside
    // StartTask.
    Task Throws() {
        co_await engine::NextFrame();
        throw std::runtime_error("boom");
    }
    Task StartsAnother() {
        journal.push_back("outer");
        StartTask(Steps("inner", 1));
        co_return;
    }
};

class Tasks : public testing_support::EngineFixture {
protected:
    Tasks() {
        GetEngine().LoadScene([this](engine::Scene& scene) {
            host = &scene.CreateObject("Host").AddComponent<Host>();
        });
        RunFrames(1);  // frame 1 done; tasks below start between frames 1 and 2
    }
    Host* host = nullptr;
};

TEST_F(Tasks, StartRunsTheFirstStepAtOnceThenOneStepPerFrameInStartOrder) {
    host->StartTask(host->Steps("a", 2));
    host->StartTask(host->Steps("b", 2));
    EXPECT_THAT(host->journal, ElementsAre("a0", "b0"));
    RunFrames(2);
    EXPECT_THAT(host->journal, ElementsAre("a0", "b0", "a1", "b1", "a2", "b2"));
}

// An empty handle tests false: there is nothing left to stop or wait for.
TEST_F(Tasks, TaskFinishedInItsFirstStepGivesAnEmptyHandle) {
    EXPECT_FALSE(host->StartTask(host->Steps("once", 0)));
    EXPECT_TRUE(host->StartTask(host->Steps("twice", 1)));
}

TEST_F(Tasks, ScaledWaitFollowsTheTimeScaleAndRealWaitIgnoresIt) {
    // 0.5 s is 30 frames of 1/60 s; started after frame 1, both fire in frame 31.
    host->StartTask(host->Scaled(0.5));
    host->StartTask(host->Real(0.5));
    RunFrames(30);
    EXPECT_THAT(host->journal, ElementsAre("scaled@31", "real@31"));

    host->journal.clear();
    // Frames 32 to 151 pass at scale 0. The real wait began after frame 31 and ends 30 frames
    // later, in frame 61.
    Time::SetTimeScale(0.0f);
    host->StartTask(host->Scaled(0.5));
    host->StartTask(host->Real(0.5));
    RunFrames(120);
    EXPECT_THAT(host->journal, ElementsAre("real@61")) << "a scaled wait stands still at scale 0";

    // The scaled wait still needs its whole 0.5 s. At scale 2 a frame brings 1/30 s, so 15 frames
    // after frame 151 it ends, in frame 166.
    Time::SetTimeScale(2.0f);
    RunFrames(15);
    EXPECT_THAT(host->journal, ElementsAre("real@61", "scaled@166"));
}

TEST_F(Tasks, AZeroWaitStillWaitsForTheNextFrame) {
    host->StartTask(host->Scaled(0.0));
    EXPECT_TRUE(host->journal.empty());
    RunFrames(1);
    EXPECT_THAT(host->journal, ElementsAre("scaled@2"));
}

struct EndCase {
    const char* how;
    // Ends the task in one particular way; rows that act on the whole owner ignore the handle.
    void (*end)(Host& host, TaskHandle handle);
};

class TaskEnd : public Tasks, public testing::WithParamInterface<EndCase> {};

TEST_P(TaskEnd, EndsTheTaskForGood) {
    // One row destroys the host, so the raw pointer may be used after the frames below only if
    // this reference still holds.
    engine::Ref<Host> alive = host;
    TaskHandle handle = host->StartTask(host->Steps("t", 3));
    GetParam().end(*host, handle);
    // As many frames as the task has waits: had it gone on, t1 to t3 would be in the journal.
    RunFrames(3);
    EXPECT_FALSE(GetScene().Tasks().IsRunning(handle)) << GetParam().how;
    if (!alive) return;  // destroyed with its task
    // Switching the object on again must not bring an ended task back.
    host->GetSceneObject().SetActive(true);
    RunFrames(3);
    EXPECT_THAT(host->journal, ElementsAre("t0")) << GetParam().how;
    EXPECT_FALSE(GetScene().Tasks().IsRunning(handle));
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, TaskEnd,
    testing::Values(EndCase{"deactivating the owner's object",
                            [](Host& h, TaskHandle) { h.GetSceneObject().SetActive(false); }},
                    EndCase{"deactivating a parent of the owner's object",
                            [](Host& h, TaskHandle) {
                                engine::Scene& scene = h.GetSceneObject().GetScene();
                                h.GetSceneObject().SetParent(&scene.CreateObject("Parent"));
                                h.GetSceneObject().Parent()->SetActive(false);
                            }},
                    EndCase{"stopping all the owner's tasks",
                            [](Host& h, TaskHandle) { h.StopAllTasks(); }},
                    EndCase{"stopping it by its handle",
                            [](Host& h, TaskHandle handle) { h.StopTask(handle); }},
                    EndCase{"destroying the owner's object", [](Host& h, TaskHandle) {
                                h.GetSceneObject().GetScene().Destroy(h.GetSceneObject());
                            }}));

// Unlike deactivating the object, disabling only the component leaves its tasks running.
TEST_F(Tasks, DisablingTheComponentKeepsItsTasks) {
    host->StartTask(host->Steps("t", 1));
    host->SetEnabled(false);
    RunFrames(1);
    EXPECT_THAT(host->journal, ElementsAre("t0", "t1"));
}

TEST_F(Tasks, ATaskThatStopsItselfRunsToItsNextWaitThenEnds) {
    // The handle is empty although the task did reach a wait, since it had been stopped by then.
    EXPECT_FALSE(host->StartTask(host->StopsItself()));
    RunFrames(2);
    EXPECT_THAT(host->journal, ElementsAre("before", "after stop, same step"));
}

TEST_F(Tasks, StoppingOneTaskLeavesTheOthers) {
    TaskHandle a = host->StartTask(host->Steps("a", 2));
    host->StartTask(host->Steps("b", 2));
    host->StopTask(a);
    host->StopTask(a);  // twice is harmless
    RunFrames(2);
    EXPECT_THAT(host->journal, ElementsAre("a0", "b0", "b1", "b2"));
}

TEST_F(Tasks, ATaskStartedByATaskRunsItsFirstStepInsideTheOuterStep) {
    host->StartTask(host->StartsAnother());
    EXPECT_THAT(host->journal, ElementsAre("outer", "inner0"));
    RunFrames(1);
    EXPECT_THAT(host->journal, ElementsAre("outer", "inner0", "inner1"));
}

TEST_F(Tasks, InactiveOwnerCannotStartATask) {
    engine::LogCapture log;
    host->GetSceneObject().SetActive(false);
    EXPECT_FALSE(host->StartTask(host->Steps("t", 1)));
    EXPECT_TRUE(host->journal.empty());
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "inactive"));
}

TEST_F(Tasks, AnErrorInATaskIsLoggedAndEndsOnlyThatTask) {
    engine::LogCapture log;
    host->StartTask(host->Throws());
    host->StartTask(host->Steps("ok", 2));
    RunFrames(2);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "boom"));
    EXPECT_THAT(host->journal, ElementsAre("ok0", "ok1", "ok2"));
    // The failed task is gone as well as the finished one, so a throw leaves no entry behind.
    EXPECT_EQ(GetScene().Tasks().Count(), 0u);
}

}  // namespace
