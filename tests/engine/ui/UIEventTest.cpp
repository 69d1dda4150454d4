/*
 * Exercises a UIEvent by having each listener append its name to a list, then comparing that list
 * with the expected calls. Listeners come in two groups, persistent ones and those added at run
 * time, which differ in when they run and in whether RemoveAllListeners() drops them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/UIEvent.h"

using engine::UIEvent;
using testing::ElementsAre;

namespace {

TEST(UIEvent, PersistentListenersRunFirstThenRunTimeOnesEachInOrder) {
    UIEvent click;
    std::vector<std::string> calls;
    click.AddListener([&] { calls.push_back("runtime 1"); });
    click.AddPersistentListener([&] { calls.push_back("scene 1"); });
    // The id returned here is the handle for removing this one listener; a second removal with it
    // reports false and changes nothing.
    UIEvent::ListenerId second = click.AddListener([&] { calls.push_back("runtime 2"); });
    click.AddPersistentListener([&] { calls.push_back("scene 2"); });
    click.AddListener([&] { calls.push_back("runtime 3"); });
    click.Invoke();
    EXPECT_THAT(calls, ElementsAre("scene 1", "scene 2", "runtime 1", "runtime 2", "runtime 3"));

    calls.clear();
    EXPECT_TRUE(click.RemoveListener(second));
    EXPECT_FALSE(click.RemoveListener(second)) << "already gone";
    click.Invoke();
    EXPECT_THAT(calls, ElementsAre("scene 1", "scene 2", "runtime 1", "runtime 3"));
}

TEST(UIEvent, RemoveAllListenersKeepsTheSceneOnes) {
    UIEvent click;
    std::vector<std::string> calls;
    click.AddPersistentListener([&] { calls.push_back("scene"); });
    click.AddListener([&] { calls.push_back("old"); });
    click.RemoveAllListeners();
    click.AddListener([&] { calls.push_back("new"); });
    click.Invoke();
    EXPECT_THAT(calls, ElementsAre("scene", "new"));
    EXPECT_EQ(click.PersistentListenerCount(), 1u);
    EXPECT_EQ(click.ListenerCount(), 1u);
}

TEST(UIEvent, ChangesMadeByAListenerTakeEffectFromTheNextInvoke) {
    UIEvent click;
    std::vector<std::string> calls;
    // Captured by reference, because the first listener is created before the id it removes
    // exists. The id is filled in below, before Invoke() runs.
    UIEvent::ListenerId later = 0;
    click.AddListener([&] {
        calls.push_back("first");
        click.RemoveListener(later);
        click.AddListener([&] { calls.push_back("added"); });
    });
    later = click.AddListener([&] { calls.push_back("removed"); });
    click.Invoke();
    // The removed listener still runs and the added one does not: a call in progress works through
    // the list as it stood at the start.
    EXPECT_THAT(calls, ElementsAre("first", "removed"));
    calls.clear();
    click.RemoveAllListeners();  // a listener may also clear the list it is running from
    click.AddListener([&] {
        calls.push_back("clears");
        click.RemoveAllListeners();
    });
    click.AddListener([&] { calls.push_back("still runs"); });
    click.Invoke();
    // The list is empty by now, so this second call adds nothing to the record.
    click.Invoke();
    EXPECT_THAT(calls, ElementsAre("clears", "still runs"));
}

}  // namespace
