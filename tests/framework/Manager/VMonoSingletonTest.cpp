/*
 * Checks how VMonoSingleton fills, keeps and empties the one slot it has per type. Test managers
 * write to a shared journal which copy they see from their own OnCreate, and the tests compare
 * that with the objects left in the scene. A copy takes the slot when Instance() finds it or when
 * its OnCreate runs first; a later copy is condemned, and its object goes at the end of the frame.
 * Instance() makes a new object when no copy can be found, so an object named after the type is
 * the sign that this happened.
 */
#include "framework/Manager/VMonoSingleton.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "framework/Manager/VUIManager.h"
#include "support/EngineFixture.h"

using engine::Ref;
using engine::Scene;
using engine::SceneObject;
using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

namespace {

// Instance() makes its own copies with the default constructor, so the copies cannot be handed
// a journal; they write into this one, which the fixture clears.
std::vector<std::string> journal;

// Records, after the base's OnCreate, which copy the slot holds, so a condemned copy can be seen
// running its own steps to the end. The order is settable so that the copy created first need
// not be the one first in the hierarchy.
class Recording : public VMonoSingleton<Recording> {
public:
    // Lower orders are created first: a copy at -1500 runs its OnCreate before one at -1000,
    // wherever they stand in the hierarchy.
    explicit Recording(int order = -1000) : order_(order) {}
    int ExecutionOrder() const override { return order_; }

protected:
    void OnCreate() override {
        // The base has to run first, because it settles who holds the slot. In a condemned copy
        // the line after it then names the survivor.
        VMonoSingleton::OnCreate();
        journal.push_back(GetSceneObject().Name() + " sees " + Instance().GetSceneObject().Name());
    }

private:
    int order_;
};

class Other : public VMonoSingleton<Other> {};

namespace deeply::nested {
// Its namespace must not appear in the name of the object that Instance() makes.
class Namespaced : public VMonoSingleton<Namespaced> {};
}  // namespace deeply::nested

// Reads Recording::Instance() in its OnCreate, ahead of every manager's OnCreate.
class EarlyReader : public engine::Component {
public:
    // Lower than the -1000 that Recording defaults to and the -1500 used in the cases, so the copy
    // it finds has not been created yet.
    int ExecutionOrder() const override { return -2000; }

protected:
    void OnCreate() override {
        Recording& found = Recording::Instance();
        journal.push_back("reader got " + found.GetSceneObject().Name() +
                          (found.IsCreated() ? " (created)" : " (not created)"));
    }
};

class Singleton : public testing_support::EngineFixture {
protected:
    // The journal outlives a single test, so entries from the previous one are dropped before a
    // scene is loaded.
    Singleton() { journal.clear(); }
};

struct TwoCopiesCase {
    const char* what;
    int firstOrder;  // of the copy on H1, which comes first in the hierarchy
    int secondOrder;
    // Adds an EarlyReader, whose call to Instance() fills the slot before either copy has run its
    // OnCreate.
    bool readerFirst;
    // Creates the second copy in a running scene, where AddComponent runs its OnCreate at once.
    bool secondAddedAfterLoad;
    const char* survivor;
    const char* loser;
};

class TwoCopies : public Singleton, public testing::WithParamInterface<TwoCopiesCase> {};

TEST_P(TwoCopies, OneKeepsTheSlotAndTheOthersSubtreeGoesAtTheEndOfTheFrame) {
    const TwoCopiesCase& c = GetParam();
    auto addCopy = [](Scene& scene, const char* name, int order) {
        SceneObject& object = scene.CreateObject(name);
        // The child is made before the component, so it is already part of the subtree when
        // OnCreate condemns the object.
        scene.CreateObject(std::string(name) + ".child", &object);
        object.AddComponent<Recording>(order);
    };
    GetEngine().LoadScene([&](Scene& scene) {
        if (c.readerFirst) scene.CreateObject("Reader").AddComponent<EarlyReader>();
        addCopy(scene, "H1", c.firstOrder);
        if (!c.secondAddedAfterLoad) addCopy(scene, "H2", c.secondOrder);
    });
    if (c.secondAddedAfterLoad) {
        RunFrames(1);
        addCopy(GetScene(), "H2", c.secondOrder);
    }

    const std::string survivor = c.survivor;
    // Compared without regard to order, since the copies are created in a different order from
    // case to case. Both entries name the survivor, which also shows that the condemned copy did
    // not stop after the base's OnCreate.
    std::vector<std::string> expected = {"H1 sees " + survivor, "H2 sees " + survivor};
    if (c.readerFirst) expected.push_back("reader got H1 (not created)");
    EXPECT_THAT(journal, UnorderedElementsAreArray(expected))
        << c.what << ": both OnCreates run to the end, and neither replaces the survivor";

    // Find skips objects marked for destruction, so look among the roots.
    Ref<SceneObject> loser;
    for (SceneObject* root : GetScene().Roots()) {
        if (root->Name() == c.loser) loser = root;
    }
    ASSERT_TRUE(loser) << c.what << ": destruction waits for the end of the frame";
    EXPECT_TRUE(loser->IsDestroyPending()) << c.what;
    // Taken while the loser still exists. Both references read empty once their objects are
    // destroyed, which is what the checks after the frame rely on.
    Ref<SceneObject> loserChild = loser->Child(0);
    RunFrames(1);
    EXPECT_FALSE(loser) << c.what;
    EXPECT_FALSE(loserChild) << c.what << ": the whole subtree goes";

    SceneObject* kept = GetScene().Find(c.survivor);
    ASSERT_NE(kept, nullptr) << c.what;
    EXPECT_NE(kept->FindChild(survivor + ".child"), nullptr) << c.what;
    EXPECT_EQ(&Recording::Instance(), kept->GetComponent<Recording>()) << c.what;
    RunFrames(2);
    EXPECT_NE(GetScene().Find(c.survivor), nullptr) << c.what << ": the survivor stays for good";
    EXPECT_EQ(GetScene().Find("Recording"), nullptr) << c.what << ": nothing new was made";
}

// The second and third cases use the same orders, -1000 and -1500. H2 is created first in both,
// but in the third the reader has already put H1 in the slot, so the result is reversed.
INSTANTIATE_TEST_SUITE_P(
    Singleton, TwoCopies,
    testing::Values(TwoCopiesCase{"same order: the first in the hierarchy is created first", -1000,
                                  -1000, false, false, "H1", "H2"},
                    TwoCopiesCase{"the copy created first wins over hierarchy order", -1000, -1500,
                                  false, false, "H2", "H1"},
                    TwoCopiesCase{
                        "a copy found by Instance before any OnCreate wins over the one created "
                        "first",
                        -1000, -1500, true, false, "H1", "H2"},
                    TwoCopiesCase{"a copy added at run time is condemned", -1000, -1000, false,
                                  true, "H1", "H2"}));

struct MadeCase {
    const char* expectedName;
    // The lambdas spell out the reference return type because a deduced one would be a value, and
    // the address checks would then compare copies.
    std::function<engine::Component&()> instance;
};

TEST_F(Singleton, WithoutACopyOnAnActiveObjectInstanceMakesOneNamedAfterTheType) {
    // A copy on an inactive object is not found; it is condemned once it is activated.
    GetEngine().LoadScene([](Scene& scene) {
        // Made first so that it is the front root when the test fetches it again further down.
        SceneObject& hidden = scene.CreateObject("Hidden");
        hidden.SetActive(false);
        hidden.AddComponent<Recording>();
    });
    const MadeCase cases[] = {
        {"Recording", []() -> engine::Component& { return Recording::Instance(); }},
        {"VUIManager", []() -> engine::Component& { return VT::MANAGER::VUIManager::Instance(); }},
        {"Namespaced",
         []() -> engine::Component& { return deeply::nested::Namespaced::Instance(); }},
    };
    for (const MadeCase& c : cases) {
        // Counted before the call, so the check for one more object also catches a helper object
        // or a second copy.
        const std::size_t before = GetScene().ObjectCount();
        engine::Component& made = c.instance();
        EXPECT_EQ(made.GetSceneObject().Name(), c.expectedName);
        EXPECT_EQ(made.GetSceneObject().Parent(), nullptr) << c.expectedName;
        EXPECT_TRUE(made.IsCreated()) << c.expectedName << ": its OnCreate ran at once";
        EXPECT_EQ(GetScene().ObjectCount(), before + 1) << c.expectedName;
        EXPECT_EQ(&c.instance(), &made) << c.expectedName << ": made only once";
    }
    EXPECT_THAT(journal, ElementsAre("Recording sees Recording"));
    EXPECT_EQ(Recording::Instance().ExecutionOrder(), -1000) << "made with constructor defaults";

    Ref<SceneObject> hidden = GetScene().Roots().front();
    // Activation runs the OnCreate that was held back. The slot was taken by then, so this copy is
    // condemned and goes at the end of the frame.
    hidden->SetActive(true);
    RunFrames(1);
    EXPECT_FALSE(hidden);
    EXPECT_THAT(journal, ElementsAre("Recording sees Recording", "Hidden sees Recording"));
}

TEST_F(Singleton, ADestroyedRegisteredCopyLeavesTheSlotEmpty) {
    GetEngine().LoadScene([](Scene& scene) { scene.CreateObject("H1").AddComponent<Recording>(); });
    RunFrames(1);

    Ref<Recording> first = &Recording::Instance();
    // Destroys the whole object. The slot must empty with it, or H2 would be condemned on arrival
    // in favour of a copy that no longer exists.
    GetScene().Destroy(first->GetSceneObject());
    RunFrames(1);
    ASSERT_FALSE(first);

    // A copy added now is not condemned by the destroyed one.
    GetScene().CreateObject("H2").AddComponent<Recording>();
    RunFrames(1);
    ASSERT_NE(GetScene().Find("H2"), nullptr);
    Ref<Recording> second = &Recording::Instance();
    EXPECT_EQ(second->GetSceneObject().Name(), "H2");

    GetScene().Destroy(*second);  // the component alone this time
    RunFrames(1);
    ASSERT_FALSE(second);
    // H2's object was left in place without its component, so Instance() finds no copy and makes
    // an object of its own.
    EXPECT_EQ(Recording::Instance().GetSceneObject().Name(), "Recording");
    EXPECT_THAT(journal, ElementsAre("H1 sees H1", "H2 sees H2", "Recording sees Recording"));
}

TEST_F(Singleton, SlotsOfDifferentTypesAreIndependent) {
    GetEngine().LoadScene([](Scene& scene) {
        // Both managers share one object, so a slot shared between the types would condemn the
        // second and take the whole object with it.
        SceneObject& both = scene.CreateObject("Both");
        both.AddComponent<Recording>();
        both.AddComponent<Other>();
    });
    RunFrames(1);
    SceneObject* both = GetScene().Find("Both");
    ASSERT_NE(both, nullptr) << "one copy of each type condemns nothing";
    EXPECT_EQ(&Recording::Instance(), both->GetComponent<Recording>());
    EXPECT_EQ(&Other::Instance(), both->GetComponent<Other>());

    // Removes one component and keeps the object. Recording's slot empties and Instance() makes a
    // new copy, while Other stays registered where it was and no object named Other appears.
    GetScene().Destroy(*both->GetComponent<Recording>());
    RunFrames(1);
    EXPECT_EQ(&Other::Instance(), both->GetComponent<Other>());
    EXPECT_EQ(Recording::Instance().GetSceneObject().Name(), "Recording");
    EXPECT_EQ(GetScene().Find("Other"), nullptr);
}

}  // namespace
