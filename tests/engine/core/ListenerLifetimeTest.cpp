#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/UIEvent.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

using testing::ElementsAre;

namespace {

// The owner of one listener: its body is what the listener does. In the scene its
// destruction waits for the end of the frame; made on its own (unique_ptr) it goes at once.
class Owner : public engine::Component {
public:
    std::function<void()> body;
    void Run() { body(); }
};

// Something for the tweens to animate that no test destroys.
class Dial : public engine::Component {
public:
    float value = 0.0f;
};

class ListenerLifetime;

// One way to listen: the same steps for an engine event, a UI event and a tween completion.
struct Mechanism {
    const char* name;
    // Registers `owner.Run` as a listener owned by `owner`.
    void (*add)(ListenerLifetime& t, Owner& owner);
    // Listeners still registered.
    std::size_t (*count)(ListenerLifetime& t);
    // Calls them (for tweens: lets every tween complete).
    void (*fire)(ListenerLifetime& t);
    // Whether the same listeners can be called again (a completion runs once).
    bool repeats;
};

void PrintTo(const Mechanism& mechanism, std::ostream* out) {
    *out << mechanism.name;
}

class ListenerLifetime : public testing_support::EngineFixture,
                         public testing::WithParamInterface<Mechanism> {
public:
    ListenerLifetime() {
        engine::SceneObject& object = GetScene().CreateObject("Dial");
        dial = &object.AddComponent<Dial>();
        trigger = &object.AddComponent<engine::EventTrigger>();
    }
    engine::TweenManager& Tweens() { return GetEngine().Tweens(); }
    void Wait(double seconds) { RunSeconds(seconds); }

    Owner& InScene(const std::string& label) {
        Owner& owner = GetScene().CreateObject(label).AddComponent<Owner>();
        owner.body = [this, label] { journal.push_back(label); };
        return owner;
    }
    std::unique_ptr<Owner> OnItsOwn(const std::string& label) {
        auto owner = std::make_unique<Owner>();
        owner->body = [this, label] { journal.push_back(label); };
        return owner;
    }
    void Add(Owner& owner) { GetParam().add(*this, owner); }
    std::size_t Count() { return GetParam().count(*this); }
    std::vector<std::string> Fire() {
        journal.clear();
        GetParam().fire(*this);
        return journal;
    }

    engine::Event event;
    engine::UIEvent click;
    std::vector<engine::Tween> tweens;
    Dial* dial = nullptr;
    engine::EventTrigger* trigger = nullptr;
    std::vector<std::string> journal;
};

const Mechanism kMechanisms[] = {
    {"Event", [](ListenerLifetime& t, Owner& owner) { t.event.Subscribe(&owner, &Owner::Run); },
     [](ListenerLifetime& t) { return t.event.Count(); },
     [](ListenerLifetime& t) { t.event.Raise(); }, true},
    {"UIEvent", [](ListenerLifetime& t, Owner& owner) { t.click.AddListener(&owner, &Owner::Run); },
     [](ListenerLifetime& t) { return t.click.ListenerCount(); },
     [](ListenerLifetime& t) { t.click.Invoke(); }, true},
    {"TweenCompletion",
     [](ListenerLifetime& t, Owner& owner) {
         // The tween's target is the dial, so only the owner can take the completion away.
         t.tweens.push_back(t.Tweens()
                                .To(
                                    *t.dial, [](Dial& d) { return d.value; },
                                    [](Dial& d, float v) { d.value = v; }, 1.0f, 0.5f)
                                .OnComplete(owner, [o = &owner] { o->Run(); }));
     },
     [](ListenerLifetime& t) {
         std::size_t count = 0;
         for (engine::Tween tween : t.tweens)
             count += tween.HasCompletion() ? 1 : 0;
         return count;
     },
     [](ListenerLifetime& t) { t.Wait(0.6); }, false},
    {"EventTrigger",
     [](ListenerLifetime& t, Owner& owner) {
         t.trigger->AddEntry(engine::EventTriggerType::PointerClick, owner,
                             [o = &owner](const engine::PointerEvent&) { o->Run(); });
     },
     [](ListenerLifetime& t) { return t.trigger->EntryCount(); },
     [](ListenerLifetime& t) {
         t.trigger->Dispatch(engine::EventTriggerType::PointerClick, engine::PointerEvent{});
     },
     true},
};

TEST_P(ListenerLifetime, ADestroyedOwnerTakesItsListenerAway) {
    Owner& a = InScene("a");
    Add(a);
    Add(InScene("b"));
    ASSERT_EQ(Count(), 2u);
    GetScene().Destroy(a.GetSceneObject());
    RunFrames(1);
    EXPECT_EQ(Count(), 1u) << "removed, not merely skipped";
    EXPECT_THAT(Fire(), ElementsAre("b"));
}

TEST_P(ListenerLifetime, AListenerThatDestroysItsOwnOwnerLetsTheCallGoOnAndIsGoneAfter) {
    Owner& a = InScene("a");
    a.body = [this, &a] {
        journal.push_back("a");
        GetScene().Destroy(a.GetSceneObject());
    };
    Add(a);
    Add(InScene("b"));
    EXPECT_THAT(Fire(), ElementsAre("a", "b"));
    RunFrames(1);
    if (!GetParam().repeats) return;
    EXPECT_EQ(Count(), 1u);
    EXPECT_THAT(Fire(), ElementsAre("b"));
}

// A destroy request waits for the end of the frame, so the snapshot's listener still runs in
// the raise that asked for it; from the next frame it is gone.
TEST_P(ListenerLifetime, AnOwnerAskedToGoByAnEarlierListenerStillHearsThatCall) {
    Owner& a = InScene("a");
    Owner& b = InScene("b");
    a.body = [this, other = engine::Ref<Owner>(b)] {
        journal.push_back("a");
        if (Owner* target = other.Get()) GetScene().Destroy(target->GetSceneObject());
    };
    Add(a);
    Add(b);
    EXPECT_THAT(Fire(), ElementsAre("a", "b"));
    RunFrames(1);
    if (!GetParam().repeats) return;
    EXPECT_EQ(Count(), 1u);
    EXPECT_THAT(Fire(), ElementsAre("a"));
}

// An owner that goes at once, in the middle of the call: its listener leaves the list at once,
// and the call under way skips it although its snapshot still holds it.
TEST_P(ListenerLifetime, AnOwnerDestroyedAtOnceByAnEarlierListenerIsSkippedAndRemoved) {
    Owner& a = InScene("a");
    std::unique_ptr<Owner> b = OnItsOwn("b");
    Owner& c = InScene("c");
    std::size_t countInside = 0;
    a.body = [&] {
        journal.push_back("a");
        b.reset();
        countInside = Count();
    };
    Add(a);
    Add(*b);
    Add(c);
    EXPECT_THAT(Fire(), ElementsAre("a", "c"));
    if (!GetParam().repeats) return;
    EXPECT_EQ(countInside, 2u);
    EXPECT_THAT(Fire(), ElementsAre("a", "c"));
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, ListenerLifetime, testing::ValuesIn(kMechanisms),
                         [](const auto& tested) { return std::string(tested.param.name); });

class OwnedListeners : public testing_support::EngineFixture {};

TEST_F(OwnedListeners, CopiesStayOwnedAndAnEventMayGoBeforeItsOwners) {
    auto owner = std::make_unique<Owner>();
    int calls = 0;
    owner->body = [&calls] { ++calls; };
    engine::Event event;
    engine::UIEvent click;
    event.Subscribe(owner.get(), &Owner::Run);
    click.AddPersistentListener(*owner, [] {});
    click.AddListener(owner.get(), &Owner::Run);
    auto copy = std::make_unique<engine::Event>(event);
    auto clickCopy = std::make_unique<engine::UIEvent>(click);
    engine::Event assigned;
    assigned = event;
    copy->Raise();
    clickCopy->Invoke();
    EXPECT_EQ(calls, 2);
    {
        // Gone before the owner: the owner's end must not reach back into them.
        engine::Event shortLived = event;
        engine::UIEvent shortClick = click;
    }
    owner.reset();
    EXPECT_EQ(event.Count(), 0u);
    EXPECT_EQ(copy->Count(), 0u);
    EXPECT_EQ(assigned.Count(), 0u);
    EXPECT_EQ(click.ListenerCount() + click.PersistentListenerCount(), 0u);
    EXPECT_EQ(clickCopy->ListenerCount() + clickCopy->PersistentListenerCount(), 0u);
}

TEST_F(OwnedListeners, ATweenSlotUsedAgainForgetsTheOwnerOfItsLastCompletion) {
    Dial& dial = GetScene().CreateObject("dial").AddComponent<Dial>();
    auto first = std::make_unique<Owner>();
    auto second = std::make_unique<Owner>();
    int firstCalls = 0;
    int secondCalls = 0;
    first->body = [&] { ++firstCalls; };
    second->body = [&] { ++secondCalls; };
    auto start = [&](Owner& owner) {
        return GetEngine()
            .Tweens()
            .To(
                dial, [](Dial& d) { return d.value; }, [](Dial& d, float v) { d.value = v; }, 1.0f,
                0.05f)
            .OnComplete(owner, [o = &owner] { o->Run(); });
    };
    start(*first);
    RunFrames(10);
    ASSERT_EQ(firstCalls, 1);
    engine::Tween again = start(*second);
    first.reset();  // owned the completion the slot held before
    EXPECT_TRUE(again.HasCompletion());
    RunFrames(10);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(firstCalls, 1);
}

TEST_F(OwnedListeners, ACompletionWithoutAnOwnerNameGoesWithTheTweensTarget) {
    Owner& target = GetScene().CreateObject("target").AddComponent<Owner>();
    int calls = 0;
    engine::Tween tween = GetEngine()
                              .Tweens()
                              .To(
                                  target, [] { return 0.0f; }, [](float) {}, 1.0f, 0.5f)
                              .OnComplete([&calls] { ++calls; });
    RunFrames(2);
    GetScene().Destroy(target.GetSceneObject());
    RunSeconds(1.0);
    EXPECT_FALSE(tween.IsActive());
    EXPECT_EQ(calls, 0);
}

// --- Steady use allocates nothing ---------------------------------------------------------

class OwnedListenerAllocations : public testing_support::EngineFixture {};

TEST_F(OwnedListenerAllocations, RaisingInvokingAndCompletingAllocateNothing) {
    Owner& owner = GetScene().CreateObject("owner").AddComponent<Owner>();
    int calls = 0;
    owner.body = [&calls] { ++calls; };
    Dial& dial = GetScene().CreateObject("dial").AddComponent<Dial>();
    engine::Event event;
    engine::UIEvent click;
    event.Subscribe(&owner, &Owner::Run);
    click.AddListener(&owner, &Owner::Run);
    click.AddListener(owner, [&calls] { ++calls; });
    engine::TweenManager& tweens = GetEngine().Tweens();
    tweens.Reserve(8);
    auto start = [&] {
        tweens
            .To(
                dial, [](Dial& d) { return d.value; }, [](Dial& d, float v) { d.value = v; }, 1.0f,
                0.05f)
            .OnComplete(owner, [o = &owner] { o->Run(); });
    };
    start();
    RunFrames(10);  // warm: the pool's slots and the frame's own buffers

    calls = 0;
    const long before = testing_support::AllocationCount();
    for (int i = 0; i < 20; ++i) {
        event.Raise();
        click.Invoke();
        start();
        RunFrames(5);
    }
    EXPECT_EQ(testing_support::AllocationCount() - before, 0);
    EXPECT_EQ(calls, 20 * 4) << "every listener ran each time";
}

}  // namespace
