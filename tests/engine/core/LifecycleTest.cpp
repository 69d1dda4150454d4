/*
 * Checks when component hooks run and in what order, from loading through activation, updates and
 * destruction, and how references, templates, searches and reparenting follow the same rules. Most
 * tests build a small tree of recorders inside LoadScene, run frames, and compare the journal with
 * an exact list. The journal is emptied between steps, so an assertion sees only what the latest
 * step caused. Destruction is a request that is carried out at the end of a frame, so those tests
 * run one more frame before they look at the result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/HookRecorder.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/Template.h"
#include "support/EngineFixture.h"

using engine::Ref;
using engine::Scene;
using engine::SceneObject;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing_support::HookRecorder;

namespace {

class Lifecycle : public testing_support::EngineFixture {
protected:
    // The journal must outlive the scene, whose teardown still writes to it.
    ~Lifecycle() override { engine_.reset(); }

    // The recorder is added before the active flag is set. That order is harmless while a scene is
    // loading, because hooks wait until the build function has returned and an object made
    // inactive by then gets none. In a running scene AddComponent would already have called Create
    // and Enable.
    SceneObject& Make(Scene& scene, const std::string& name, SceneObject* parent = nullptr,
                      bool active = true, int order = 0) {
        SceneObject& object = scene.CreateObject(name, parent);
        object.AddComponent<HookRecorder>(journal, order);
        object.SetActive(active);
        return object;
    }
    // Hands over the entries so far and leaves the journal empty. Calls whose result is ignored
    // serve to throw away the hooks of the set-up.
    std::vector<std::string> Take() { return std::exchange(journal, {}); }

    std::vector<std::string> journal;
};

// A(B(D), C): hierarchy order A B D C, added in that order too.
TEST_F(Lifecycle, LoadedSceneCreatesEverythingBeforeAnyStartThenUpdatesInCreationOrder) {
    GetEngine().LoadScene([&](Scene& scene) {
        SceneObject& a = Make(scene, "A");
        SceneObject& b = Make(scene, "B", &a);
        Make(scene, "D", &b);
        Make(scene, "C", &a);
        EXPECT_THAT(journal, IsEmpty()) << "no hook may run while the scene is being built";
    });
    // Create and Enable come as a pair for each object; it is not a pass of all Creates followed
    // by a pass of all Enables.
    EXPECT_THAT(Take(), ElementsAre("A:Create", "A:Enable", "B:Create", "B:Enable", "D:Create",
                                    "D:Enable", "C:Create", "C:Enable"));
    // Two frames show that Start runs only once, and that Update finishes for the whole tree
    // before the first Late of that frame.
    RunFrames(2);
    EXPECT_THAT(Take(), ElementsAre("A:Start", "B:Start", "D:Start", "C:Start",      //
                                    "A:Update", "B:Update", "D:Update", "C:Update",  //
                                    "A:Late", "B:Late", "D:Late", "C:Late",          //
                                    "A:Update", "B:Update", "D:Update", "C:Update",  //
                                    "A:Late", "B:Late", "D:Late", "C:Late"));
}

TEST_F(Lifecycle, ExecutionOrderGoesBeforeHierarchyOrder) {
    GetEngine().LoadScene([&](Scene& scene) {
        Make(scene, "Plain");
        // Added second but with order -1000 against the default 0, so it leads in each pass,
        // creation included.
        Make(scene, "Manager", nullptr, true, -1000);
    });
    EXPECT_THAT(Take(),
                ElementsAre("Manager:Create", "Manager:Enable", "Plain:Create", "Plain:Enable"));
    RunFrames(1);
    EXPECT_THAT(Take(), ElementsAre("Manager:Start", "Plain:Start", "Manager:Update",
                                    "Plain:Update", "Manager:Late", "Plain:Late"));
}

struct ActivationCase {
    const char* what;
    // Which object to toggle in the tree P(Q(R)) where Q starts inactive at load.
    const char* toggle;
    // The value passed to SetActive on the chosen object, not the state it starts in.
    bool active;
    std::vector<std::string> expected;
};

class Activation : public Lifecycle, public testing::WithParamInterface<ActivationCase> {};

TEST_P(Activation, RunsTheHooksOfTheSubtreeAtOnce) {
    const ActivationCase& c = GetParam();
    GetEngine().LoadScene([&](Scene& scene) {
        SceneObject& p = Make(scene, "P");
        SceneObject& q = Make(scene, "Q", &p, false);
        Make(scene, "R", &q);
    });
    RunFrames(1);
    Take();
    GetScene().Find("P")->FindChild("Q")->SetActive(true);  // Q and R now created and started
    // Gives Q and R their Start before the measured toggle, so that the expected lists hold
    // nothing but the effect of that toggle.
    RunFrames(1);
    Take();

    // P is looked up in the scene because FindChild searches below the object it is called on. R
    // is a grandchild of P, so this lookup also needs a search that goes deeper than direct
    // children.
    SceneObject* target = std::string(c.toggle) == "P" ? GetScene().Find("P")
                                                       : GetScene().Find("P")->FindChild(c.toggle);
    target->SetActive(c.active);
    EXPECT_THAT(Take(), ElementsAreArray(c.expected)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, Activation,
    testing::Values(ActivationCase{"deactivating a parent disables its subtree, parent first",
                                   "P",
                                   false,
                                   {"P:Disable", "Q:Disable", "R:Disable"}},
                    ActivationCase{
                        "deactivating a leaf touches nothing else", "R", false, {"R:Disable"}},
                    ActivationCase{"activating an active object does nothing", "Q", true, {}}));

TEST_F(Lifecycle, ObjectInactiveAtLoadIsCreatedWhenFirstActivatedAndStartsBeforeItsFirstUpdate) {
    GetEngine().LoadScene([&](Scene& scene) {
        SceneObject& hidden = Make(scene, "Hidden", nullptr, false);
        Make(scene, "Child", &hidden);
    });
    RunFrames(1);
    // Child is active in itself, but its inactive parent is enough to keep it from being created.
    EXPECT_THAT(Take(), IsEmpty());

    SceneObject& hidden = *GetScene().Roots().front();
    hidden.SetActive(true);
    EXPECT_THAT(Take(),
                ElementsAre("Hidden:Create", "Hidden:Enable", "Child:Create", "Child:Enable"));
    RunFrames(1);
    EXPECT_THAT(Take(), ElementsAre("Hidden:Start", "Child:Start", "Hidden:Update", "Child:Update",
                                    "Hidden:Late", "Child:Late"));

    // A second activation cycle neither creates nor starts again.
    hidden.SetActive(false);
    // Off and on again within one frame: both changes reach the journal at once, so Disable and
    // Enable are each seen although no frame ran in between.
    hidden.SetActive(true);
    RunFrames(1);
    EXPECT_THAT(Take(),
                ElementsAre("Hidden:Disable", "Child:Disable", "Hidden:Enable", "Child:Enable",
                            "Hidden:Update", "Child:Update", "Hidden:Late", "Child:Late"));
}

TEST_F(Lifecycle, ComponentAddedAtRunTimeIsCreatedAtOnceAndStartedNextFrame) {
    // An empty scene is loaded first, so that the object below is added to a running scene and not
    // as part of a load.
    GetEngine().LoadScene([](Scene&) {});
    SceneObject& object = GetScene().CreateObject("Late");
    object.AddComponent<HookRecorder>(journal);
    EXPECT_THAT(Take(), ElementsAre("Late:Create", "Late:Enable"));
    RunFrames(1);
    EXPECT_THAT(Take(), ElementsAre("Late:Start", "Late:Update", "Late:Late"));
}

TEST_F(Lifecycle, DisabledComponentIsCreatedButNotStartedUntilEnabled) {
    GetEngine().LoadScene([&](Scene& scene) {
        // A disabled component on an active object differs from an inactive object: it does get
        // Create, and only Enable and the later hooks wait.
        scene.CreateObject("Off").AddComponent<HookRecorder>(journal).SetEnabled(false);
    });
    RunFrames(1);
    EXPECT_THAT(Take(), ElementsAre("Off:Create"));
    GetScene().Roots().front()->GetComponent<HookRecorder>()->SetEnabled(true);
    RunFrames(1);
    EXPECT_THAT(Take(), ElementsAre("Off:Enable", "Off:Start", "Off:Update", "Off:Late"));
}

TEST_F(Lifecycle, DestructionWaitsForTheEndOfTheFrameAndTakesTheSubtreeChildrenFirst) {
    GetEngine().LoadScene([&](Scene& scene) {
        SceneObject& keep = Make(scene, "Keep");
        SceneObject& gone = Make(scene, "Gone", &keep);
        Make(scene, "GoneChild", &gone);
    });
    RunFrames(1);
    Take();

    SceneObject* gone = GetScene().Find("Gone");
    // The raw pointer dangles once the object has been removed, so the checks after the frame go
    // through references, which can tell that their target is gone. The second one follows a
    // component on the child, to show that the subtree's components go as well.
    Ref<SceneObject> goneRef = gone;
    Ref<HookRecorder> childRecorder = gone->Child(0)->GetComponent<HookRecorder>();
    GetScene().Destroy(*gone);
    EXPECT_TRUE(goneRef) << "still there until the end of the frame";
    EXPECT_THAT(Take(), IsEmpty());

    RunFrames(1);
    EXPECT_THAT(Take(), ElementsAre("Keep:Update", "Keep:Late", "GoneChild:Disable",
                                    "GoneChild:Destroy", "Gone:Disable", "Gone:Destroy"))
        << "a condemned subtree gets no more per-frame hooks";
    EXPECT_FALSE(goneRef);
    EXPECT_FALSE(childRecorder);
    EXPECT_EQ(GetScene().ObjectCount(), 1u);
    EXPECT_EQ(GetScene().Find("Keep")->ChildCount(), 0u);
}

TEST_F(Lifecycle, NeverCreatedComponentIsDestroyedWithoutHooks) {
    GetEngine().LoadScene([&](Scene& scene) { Make(scene, "Dormant", nullptr, false); });
    // The object never became active, so it never had a Create, and the removal therefore sends
    // neither Disable nor Destroy. Only the object count shows that it has gone.
    GetScene().Destroy(*GetScene().Roots().front());
    RunFrames(1);
    EXPECT_THAT(Take(), IsEmpty());
    EXPECT_EQ(GetScene().ObjectCount(), 0u);
}

class SelfDestructing : public HookRecorder {
public:
    using HookRecorder::HookRecorder;

protected:
    // Records Create through the base class first, then asks for its own object's removal while
    // creation is still under way.
    void OnCreate() override {
        HookRecorder::OnCreate();
        GetSceneObject().GetScene().Destroy(GetSceneObject());
    }
};

TEST_F(Lifecycle, ObjectDestroyedInItsOnCreateIsNeverEnabledOrStarted) {
    GetEngine().LoadScene(
        [&](Scene& scene) { scene.CreateObject("Doomed").AddComponent<SelfDestructing>(journal); });
    RunFrames(2);
    // Disable answers Enable and Destroy answers Create. This object was created but never
    // enabled, so only Destroy follows.
    EXPECT_THAT(Take(), ElementsAre("Doomed:Create", "Doomed:Destroy"));
}

class Spawner : public engine::Component {
public:
    // Set by the test right after AddComponent, and must be set before the component is destroyed,
    // since OnDestroy uses it without a check.
    std::vector<std::string>* journal = nullptr;

protected:
    void OnDestroy() override {
        // Destroying more from a destroy hook is handled in the same flush.
        if (SceneObject* other = GetSceneObject().GetScene().Find("Other"))
            GetSceneObject().GetScene().Destroy(*other);
        journal->push_back("Spawner:Destroy");
    }
};

TEST_F(Lifecycle, DestroyRequestedDuringTheFlushIsHandledInTheSameFlush) {
    GetEngine().LoadScene([&](Scene& scene) {
        scene.CreateObject("Spawner").AddComponent<Spawner>().journal = &journal;
        Make(scene, "Other");
    });
    RunFrames(1);
    Take();
    GetScene().Destroy(*GetScene().Find("Spawner"));
    RunFrames(1);
    // One frame has to remove both objects. If the request made inside OnDestroy waited for the
    // next flush, "Other" would remain and the count would be 1.
    EXPECT_EQ(GetScene().ObjectCount(), 0u);
    EXPECT_THAT(journal, testing::Contains("Other:Destroy"));
}

class Linked : public engine::Component {
public:
    Ref<SceneObject> partner;
    std::vector<std::string>* journal = nullptr;

protected:
    // Writes down what the link holds at the moment of creation, which shows whether fields
    // assigned after AddComponent were already in place.
    void OnCreate() override {
        journal->push_back(GetSceneObject().Name() + ":Create sees " +
                           (partner ? partner->Name() : std::string("nothing")));
    }
};

TEST_F(Lifecycle, TemplateCopiesAreIndependentAndCreatedAsOneBatch) {
    GetEngine().LoadScene([](Scene&) {});
    // The function builds a fresh tree for each Instantiate call, so each copy links to its own
    // label. With hooks running inside AddComponent, the entry would read "sees nothing".
    engine::Template ball("Ball", [this](Scene& scene, SceneObject* parent) -> SceneObject& {
        SceneObject& root = scene.CreateObject("Ball", parent);
        SceneObject& label = scene.CreateObject("Label", &root);
        Linked& link = root.AddComponent<Linked>();
        link.journal = &journal;
        link.partner = &label;  // set after AddComponent: OnCreate must not have run yet
        return root;
    });
    SceneObject& holder = GetScene().CreateObject("Pool");
    SceneObject& first = GetScene().Instantiate(ball, &holder);
    SceneObject& second = GetScene().Instantiate(ball, &holder);

    EXPECT_THAT(Take(), ElementsAre("Ball:Create sees Label", "Ball:Create sees Label"));
    EXPECT_EQ(first.GetComponent<Linked>()->partner.Get(), first.Child(0));
    EXPECT_EQ(second.GetComponent<Linked>()->partner.Get(), second.Child(0));
    EXPECT_EQ(holder.ChildCount(), 2u);
}

TEST_F(Lifecycle, FindFirstSeesOnlyActiveObjectsInHierarchyOrder) {
    GetEngine().LoadScene([&](Scene& scene) {
        SceneObject& off = Make(scene, "Off", nullptr, false);
        Make(scene, "UnderOff", &off);
        SceneObject& on = scene.CreateObject("On");
        Make(scene, "First", &on);
        Make(scene, "Second");
    });
    // "UnderOff" comes first in the tree but has an inactive parent, so it is skipped. "First"
    // wins over "Second" although it sits one level deeper, because the search goes down into "On"
    // before moving to the next root.
    HookRecorder* found = GetScene().FindFirst<HookRecorder>();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetSceneObject().Name(), "First");

    // No frame runs after this call, so the object still exists when the next search passes over
    // it.
    GetScene().Destroy(found->GetSceneObject());
    EXPECT_EQ(GetScene().FindFirst<HookRecorder>()->GetSceneObject().Name(), "Second")
        << "a component marked for destruction is no longer found";
}

TEST_F(Lifecycle, ReparentingUnderAnInactiveParentDeactivatesAndKeepsWorldPosition) {
    GetEngine().LoadScene([&](Scene& scene) {
        SceneObject& off = scene.CreateObject("Off");
        off.SetActive(false);
        off.GetTransform().SetLocalPosition({10, 0, 0});
        Make(scene, "Mover").GetTransform().SetLocalPosition({1, 2, 0});
    });
    RunFrames(1);
    Take();
    SceneObject& mover = *GetScene().Find("Mover");
    // The new parent stands at (10, 0, 0). To stay at (1, 2, 0) in the world, the local position
    // has to become (1 - 10, 2 - 0, 0) = (-9, 2, 0). The object's own active flag stays set; only
    // its state in the hierarchy changes.
    mover.SetParent(GetScene().Roots().front());
    EXPECT_THAT(Take(), ElementsAre("Mover:Disable"));
    EXPECT_FALSE(mover.ActiveInHierarchy());
    EXPECT_TRUE(mover.ActiveSelf());
    EXPECT_EQ(mover.GetTransform().Position(), (engine::Vector3{1, 2, 0}));
    EXPECT_EQ(mover.GetTransform().LocalPosition(), (engine::Vector3{-9, 2, 0}));
}

TEST(Ref, EmptyOnceTheTargetIsGoneEvenWhenItsSlotIsReused) {
    testing_support::TempDir dir;
    engine::HeadlessBackend backend;
    // Declared after the directory and the backend it uses, so it is destroyed before them.
    engine::Engine engine(backend, {dir.Path()});
    Scene& scene = engine.GetScene();
    Ref<SceneObject> first = &scene.CreateObject("first");
    scene.Destroy(*first);
    // Carries out the removal directly, since this test runs no frames. Without it the first
    // object would still hold its slot and the second would get another one.
    scene.FlushDestroyed();
    Ref<SceneObject> second = &scene.CreateObject("second");
    EXPECT_FALSE(first);
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second->Name(), "second");
    // Equal indices prove that the slot really was used again, so the empty first reference above
    // cannot be explained by the index alone.
    EXPECT_EQ(first.Id().index, second.Id().index) << "the slot was reused, the generation moved";
}

}  // namespace
