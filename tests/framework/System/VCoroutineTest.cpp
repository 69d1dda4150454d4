/*
 * Starts, stops and abandons coroutines through one process-wide runner and checks which steps got
 * to run. The test coroutine writes one journal entry per step, so the journal shows how far a
 * task came and in what order tasks ran. A task belongs to the component that was the host when it
 * started, and it ends with that host. Engine teardown comes before the journal goes, because live
 * tasks refer to it.
 */
#include "framework/System/VCoroutine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/NextFrame.h"
#include "engine/core/Scene.h"
#include "support/EngineFixture.h"

using engine::Scene;
using engine::Task;
using engine::TaskHandle;
using testing::ElementsAre;
using testing::IsEmpty;
using VT::LIBRARY::VCoroutine;

namespace {

// An empty component is enough, because the runner just needs something in the scene to own its
// tasks.
class Host : public engine::Component {};

// With name a and 2 waits this writes a0 at the start and a1 and a2 in the next two frames; with 0
// waits it ends without suspending. The name is taken by value because the coroutine outlives the
// call, while the journal is a reference and must stay alive.
Task Steps(std::vector<std::string>& journal, std::string name, int waits) {
    journal.push_back(name + "0");
    for (int i = 1; i <= waits; ++i) {
        co_await engine::NextFrame();
        journal.push_back(name + std::to_string(i));
    }
}

// The host slot is process-wide, but a host dies with its engine, so a fresh fixture starts
// without a live host until it initializes one.
class Coroutines : public testing_support::EngineFixture {
protected:
    Coroutines() {
        GetEngine().LoadScene([this](Scene& scene) {
            host = &scene.CreateObject("Host").AddComponent<Host>();
            spare = &scene.CreateObject("Spare").AddComponent<Host>();
        });
        RunFrames(1);
    }
    // The journal must outlive the engine's tasks.
    ~Coroutines() override { engine_.reset(); }

    Host* host = nullptr;
    Host* spare = nullptr;
    std::vector<std::string> journal;
};

struct AbsentCase {
    const char* what;
    void (*prepare)(Host& host);
};

class WithoutHost : public Coroutines, public testing::WithParamInterface<AbsentCase> {};

TEST_P(WithoutHost, StartThrowsAndStartsNothing) {
    GetParam().prepare(*host);
    RunFrames(1);
    EXPECT_FALSE(VCoroutine::IsInitialized()) << GetParam().what;

    std::string message;
    try {
        // The task is created before the call throws, yet its body never runs: a coroutine made by
        // Steps waits for the runner to start it, so the journal stays empty.
        VCoroutine::StartCoroutine(Steps(journal, "t", 1));
    } catch (const std::logic_error& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "CoroutineRunner is not initialized.") << GetParam().what;
    RunFrames(2);
    EXPECT_THAT(journal, IsEmpty()) << GetParam().what;
    EXPECT_EQ(GetScene().Tasks().Count(), 0u) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Coroutines, WithoutHost,
    testing::Values(AbsentCase{"never initialized with a host of this engine", [](Host&) {}},
                    AbsentCase{"the host's object was destroyed",
                               [](Host& h) {
                                   VCoroutine::Initialize(h);
                                   h.GetSceneObject().GetScene().Destroy(h.GetSceneObject());
                                   EXPECT_TRUE(VCoroutine::IsInitialized())
                                       << "until the frame ends";
                               }},
                    AbsentCase{"the host component was destroyed", [](Host& h) {
                                   VCoroutine::Initialize(h);
                                   h.GetSceneObject().GetScene().Destroy(h);
                               }}));

struct StopCase {
    const char* what;
    // Gets the variable by reference, since one way of stopping also empties it.
    void (*stop)(Host& host, TaskHandle& variable);
    bool variableEmptied;
};

class Stopping : public Coroutines, public testing::WithParamInterface<StopCase> {};

TEST_P(Stopping, EndsATaskRunningOnTheHost) {
    const StopCase& c = GetParam();
    VCoroutine::Initialize(*host);
    ASSERT_TRUE(VCoroutine::IsInitialized());
    TaskHandle variable = VCoroutine::StartCoroutine(Steps(journal, "t", 3));
    EXPECT_THAT(journal, ElementsAre("t0")) << "the first step runs at once";
    RunFrames(1);
    // A copy for asking about the task later, because stopping may empty the variable itself.
    const TaskHandle started = variable;
    ASSERT_TRUE(GetScene().Tasks().IsRunning(started));

    c.stop(*host, variable);
    // Three frames would be enough for t2 and t3, so their absence shows that the task was
    // stopped.
    RunFrames(3);
    EXPECT_THAT(journal, ElementsAre("t0", "t1")) << c.what;
    EXPECT_FALSE(GetScene().Tasks().IsRunning(started)) << c.what;
    // A handle that is set does not mean its task still runs: after a stop by const handle it
    // stays set while IsRunning is already false.
    EXPECT_EQ(static_cast<bool>(variable), !c.variableEmptied) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Coroutines, Stopping,
    testing::Values(StopCase{"by a const handle",
                             [](Host&, TaskHandle& v) {
                                 // The const copy selects the overload that cannot change its
                                 // argument; the next row passes the variable itself and has it
                                 // emptied.
                                 const TaskHandle copy = v;
                                 VCoroutine::StopCoroutine(copy);
                             },
                             false},
                    StopCase{"by the handle variable",
                             [](Host&, TaskHandle& v) { VCoroutine::StopCoroutine(v); }, true},
                    StopCase{"by deactivating the host",
                             [](Host& h, TaskHandle&) { h.GetSceneObject().SetActive(false); },
                             false}));

TEST_F(Coroutines, StoppingAnEmptyHandleVariableDoesNothing) {
    VCoroutine::Initialize(*host);
    VCoroutine::StartCoroutine(Steps(journal, "a", 2));
    TaskHandle empty;
    VCoroutine::StopCoroutine(empty);
    // With no waits the task ends inside StartCoroutine, so the handle that comes back is already
    // empty.
    TaskHandle finished = VCoroutine::StartCoroutine(Steps(journal, "once", 0));
    ASSERT_FALSE(finished);
    VCoroutine::StopCoroutine(finished);
    EXPECT_FALSE(empty);
    EXPECT_FALSE(finished);
    RunFrames(2);
    EXPECT_THAT(journal, ElementsAre("a0", "once0", "a1", "a2"));
}

TEST_F(Coroutines, ANewHostLeavesTheOldHostsTasksWhereTheyAre) {
    VCoroutine::Initialize(*host);
    VCoroutine::StartCoroutine(Steps(journal, "old", 3));
    VCoroutine::Initialize(*spare);
    VCoroutine::StartCoroutine(Steps(journal, "new", 3));
    RunFrames(1);
    EXPECT_THAT(journal, ElementsAre("old0", "new0", "old1", "new1"));

    // Each task ends with its own host only.
    journal.clear();
    // Switching off the first host ends old, so the next frame adds new2 alone; switching off the
    // spare then ends new before it reaches new3.
    host->GetSceneObject().SetActive(false);
    RunFrames(1);
    spare->GetSceneObject().SetActive(false);
    RunFrames(1);
    EXPECT_THAT(journal, ElementsAre("new2"));
    // An inactive host is still a live one: deactivation ends its tasks, but the runner stays
    // initialized.
    EXPECT_TRUE(VCoroutine::IsInitialized());
}

}  // namespace
