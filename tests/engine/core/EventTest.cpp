/*
 * Checks an event's list of handlers: calling order, matching on removal, changes made during a
 * raise, and targets destroyed in the meantime. Handlers append their names to one shared list,
 * which the tests compare with the expected sequence. That list outlives each test, so it is
 * emptied before each one, in the fixture or in the test's own body.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "support/EngineFixture.h"

using testing::ElementsAre;

namespace {

std::vector<std::string> calls;

// Two of its handlers alter the event that is calling them, which is why it holds a pointer to it.
struct Listener {
    std::string name;
    engine::Event* event = nullptr;
    void A() { calls.push_back(name + ".A"); }
    void B() { calls.push_back(name + ".B"); }
    void SubscribeMore() {
        calls.push_back(name + ".SubscribeMore");
        event->Subscribe(this, &Listener::B);
    }
    void RemoveB() {
        calls.push_back(name + ".RemoveB");
        event->Unsubscribe(this, &Listener::B);
    }
};

void Free() {
    calls.push_back("Free");
}

class EventTest : public testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    engine::Event event;
    Listener x{"x", &event};
    Listener y{"y", &event};
};

TEST_F(EventTest, RaiseCallsHandlersInSubscriptionOrderAndNothingWhenEmpty) {
    event.Raise();
    EXPECT_TRUE(calls.empty());
    event.Subscribe(&y, &Listener::A);
    event.Subscribe(&Free);
    event.Subscribe(&x, &Listener::A);
    event.Subscribe(&x, &Listener::A);  // twice: called twice
    event.Raise();
    EXPECT_THAT(calls, ElementsAre("y.A", "Free", "x.A", "x.A"));
}

TEST_F(EventTest, HandlerIsItsTargetAndOperation) {
    event.Subscribe(&x, &Listener::A);
    event.Subscribe(&x, &Listener::B);
    event.Subscribe(&y, &Listener::A);
    event.Subscribe(&x, &Listener::A);
    // Dropping the oldest instead would leave x.B, y.A, x.A.
    event.Unsubscribe(&x, &Listener::A);  // the most recent equal one
    event.Unsubscribe(&y, &Listener::B);  // not there: nothing
    event.Unsubscribe(&Free);
    event.Raise();
    EXPECT_THAT(calls, ElementsAre("x.A", "x.B", "y.A"));
}

TEST_F(EventTest, ARaiseKeepsTheListItStartedWith) {
    event.Subscribe(&x, &Listener::SubscribeMore);
    event.Subscribe(&y, &Listener::A);
    event.Raise();
    EXPECT_THAT(calls, ElementsAre("x.SubscribeMore", "y.A")) << "x.B was added during the raise";
    calls.clear();

    // The first raise left x.B subscribed, so the list is emptied before removal is tried.
    event.Clear();
    event.Subscribe(&x, &Listener::RemoveB);
    event.Subscribe(&x, &Listener::B);
    event.Raise();
    EXPECT_THAT(calls, ElementsAre("x.RemoveB", "x.B")) << "x.B was removed during the raise";
    calls.clear();
    event.Raise();
    EXPECT_THAT(calls, ElementsAre("x.RemoveB"));
}

class Counter : public engine::Component {
public:
    void Hit() { calls.push_back("hit"); }
};

class EventTargets : public testing_support::EngineFixture {};

TEST_F(EventTargets, HandlerOfADestroyedComponentIsSkipped) {
    // This fixture does not share EventTest's SetUp, so the list is emptied here.
    calls.clear();
    engine::Event event;
    engine::SceneObject& object = GetScene().CreateObject("Counter");
    event.Subscribe(&object.AddComponent<Counter>(), &Counter::Hit);
    event.Raise();
    GetScene().Destroy(object);
    RunFrames(1);
    // The component was never unsubscribed: the event itself must notice that its target is gone,
    // so this raise adds no second hit.
    event.Raise();
    EXPECT_THAT(calls, ElementsAre("hit"));
}

}  // namespace
