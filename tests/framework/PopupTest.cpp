/*
 * Runs popups through showing, hiding and resetting and checks their panel, backdrop and raycast
 * state frame by frame. One fixture builds a single popup whose hooks write to a journal; another
 * builds a small tree of popups with a manager that looks them up by type. Tests make their calls,
 * advance a chosen number of frames where timing matters, and compare the journal or the visible
 * state. The popups hold a reference to the fixture's journal, so both fixtures destroy the engine
 * before their own members go.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UISystem.h"
#include "framework/UI/VPopupBase.h"
#include "framework/UI/VPopupManager.h"
#include "support/EngineFixture.h"

using engine::CanvasGroup;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector3;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using VT::UI::VPopupBase;
using VT::UI::VPopupManager;

namespace {

// Eighteen frames of 1/60 s make 0.3 s. After this many a show or hide has fully ended, and one
// frame less is still inside it.
constexpr int kAnimFrames = 18;  // ANIM_DURATION at 60 frames a second
constexpr engine::Vector2 kPanelCentre{540.0f, 960.0f};

// Notes "<object>:show" / "<object>:hide" with what the panel looked like at that moment.
class RecordingPopup : public VPopupBase {
public:
    explicit RecordingPopup(std::vector<std::string>& journal) : journal_(journal) {}

    void OnShow() override { Note("show"); }
    void OnHide() override { Note("hide"); }

    // The panel's scale and whether it was active when the last hook ran.
    Vector3 scaleAtHook;
    bool panelActiveAtHook = false;

private:
    void Note(const char* what) {
        // The entry is written before the panel is looked at, so a popup without a panel, such as
        // those in the manager tests, still reports its hook and leaves the two fields above as
        // they were.
        journal_.push_back(GetSceneObject().Name() + ":" + what);
        if (RectTransform* panel = rectPopup.Get()) {
            scaleAtHook = panel->GetTransform().LocalScale();
            panelActiveAtHook = panel->GetSceneObject().ActiveSelf();
        }
    }
    std::vector<std::string>& journal_;
};

// A full-screen element, as popups are authored: a rect, a group for the fade and an image.
SceneObject& MakeLayer(engine::Scene& scene, const char* name, SceneObject& parent,
                       engine::Vector2 size) {
    SceneObject& object = scene.CreateObject(name, &parent);
    object.AddComponent<RectTransform>().sizeDelta = size;
    object.AddComponent<CanvasGroup>();
    object.AddComponent<engine::Image>();
    return object;
}

// One closed popup on a canvas: a full-screen backdrop and a panel in the middle over it.
class Popup : public testing_support::EngineFixture {
protected:
    Popup() {
        GetEngine().LoadScene([this](engine::Scene& scene) {
            SceneObject& canvas = scene.CreateObject("Canvas");
            canvas.AddComponent<engine::Canvas>();
            SceneObject& root = scene.CreateObject("Pause", &canvas);
            root.AddComponent<RectTransform>().sizeDelta = {1080.0f, 1920.0f};
            popup = &root.AddComponent<RecordingPopup>(journal);
            backdrop =
                MakeLayer(scene, "Backdrop", root, {1080.0f, 1920.0f}).GetComponent<CanvasGroup>();
            backdrop->alpha = 0.0f;  // authored clear, as a closed popup's backdrop is
            // Created after the backdrop, so as the later sibling it lies on top and a raycast at
            // the centre hits it first.
            panel = MakeLayer(scene, "Panel", root, {600.0f, 400.0f}).GetComponent<RectTransform>();
            popup->rectPopup = panel;
            popup->background = backdrop;
        });
        // Puts panel and backdrop into the closed, inactive state before the first frame. It runs
        // no hook, so the journal is still empty when a test begins.
        popup->Reset();
        RunFrames(1);
    }
    ~Popup() override { engine_.reset(); }  // the scene's teardown must not outlive journal

    SceneObject& PanelObject() { return panel->GetSceneObject(); }
    SceneObject& BackdropObject() { return backdrop->GetSceneObject(); }
    // The group on the root, above panel and backdrop. The fixture does not add it: the popup
    // brings it, and its blocksRaycasts governs the whole subtree.
    CanvasGroup& OwnGroup() { return *popup->GetSceneObject().GetComponent<CanvasGroup>(); }
    float PanelAlpha() { return PanelObject().GetComponent<CanvasGroup>()->alpha; }

    std::vector<std::string> journal;
    RecordingPopup* popup = nullptr;
    RectTransform* panel = nullptr;
    CanvasGroup* backdrop = nullptr;
};

TEST_F(Popup, BringsAndKeepsExactlyOneCanvasGroupOnItsOwnObject) {
    EXPECT_EQ(popup->GetSceneObject().GetComponents<CanvasGroup>().size(), 1u);

    // Starts from a group with alpha 0.25: a popup that added a second one or replaced this one
    // would change the count or the alpha.
    SceneObject& bare = GetScene().CreateObject("Bare");
    bare.AddComponent<CanvasGroup>().alpha = 0.25f;
    bare.AddComponent<RecordingPopup>(journal);
    ASSERT_EQ(bare.GetComponents<CanvasGroup>().size(), 1u) << "an authored group is used";
    EXPECT_EQ(bare.GetComponent<CanvasGroup>()->alpha, 0.25f);
}

TEST_F(Popup, HooksRunAsTheAnimationStartsAndTheHideDeactivatesAtItsEnd) {
    popup->Show();
    EXPECT_THAT(journal, ElementsAre("Pause:show")) << "within Show itself";
    EXPECT_EQ(popup->scaleAtHook, Vector3::Zero()) << "the spring had not begun";
    EXPECT_TRUE(popup->panelActiveAtHook);
    EXPECT_TRUE(BackdropObject().ActiveSelf());
    EXPECT_TRUE(OwnGroup().blocksRaycasts);

    RunFrames(kAnimFrames);
    EXPECT_EQ(panel->GetTransform().LocalScale(), Vector3::One());
    EXPECT_EQ(PanelAlpha(), 1.0f);
    EXPECT_EQ(backdrop->alpha, 1.0f);
    EXPECT_EQ(GetEngine().UI().Raycast(kPanelCentre), &PanelObject());

    popup->Hide();
    EXPECT_THAT(journal, ElementsAre("Pause:show", "Pause:hide"));
    EXPECT_EQ(popup->scaleAtHook, Vector3::One()) << "the shrink had not begun";
    EXPECT_FALSE(OwnGroup().blocksRaycasts) << "at once, not when the hide ends";
    // Panel and backdrop are both still active here; the root's group alone keeps the ray from
    // hitting them.
    EXPECT_EQ(GetEngine().UI().Raycast(kPanelCentre), nullptr)
        << "a closing popup lets the pointer through";

    RunFrames(kAnimFrames - 1);
    EXPECT_TRUE(PanelObject().ActiveSelf());
    EXPECT_TRUE(BackdropObject().ActiveSelf());
    RunFrames(1);
    EXPECT_FALSE(PanelObject().ActiveSelf());
    EXPECT_FALSE(BackdropObject().ActiveSelf());
    EXPECT_EQ(backdrop->alpha, 0.0f);
    EXPECT_EQ(journal.size(), 2u) << "nothing more at the ends of the animations";
}

TEST_F(Popup, PlaysInRealTimeWhileTheGameIsFrozen) {
    // With scaled time standing still, any progress proves that the animations run on unscaled
    // time. The panel's scale gets no upper bound midway, as a spring may pass 1 before it
    // settles.
    engine::Time::SetTimeScale(0.0f);
    popup->Show();
    RunFrames(kAnimFrames / 2);
    const Vector3 midway = panel->GetTransform().LocalScale();
    EXPECT_GT(midway.x, 0.0f);
    EXPECT_GT(backdrop->alpha, 0.0f);
    EXPECT_LT(backdrop->alpha, 1.0f);

    RunFrames(kAnimFrames - kAnimFrames / 2);
    EXPECT_EQ(panel->GetTransform().LocalScale(), Vector3::One());
    EXPECT_EQ(PanelAlpha(), 1.0f);
    EXPECT_EQ(backdrop->alpha, 1.0f);

    popup->Hide();
    RunFrames(kAnimFrames);
    EXPECT_FALSE(PanelObject().ActiveSelf());
    EXPECT_FALSE(BackdropObject().ActiveSelf());
}

struct BackdropCase {
    const char* what;
    float startAlpha;
    bool show;
};

class BackdropFade : public Popup, public testing::WithParamInterface<BackdropCase> {};

// Had the fade started from the other end (0 for a show, 1 for a hide), one frame in it
// would be on the far side of the start.
TEST_P(BackdropFade, StartsFromThePresentAlpha) {
    const BackdropCase& c = GetParam();
    // The closed popup has its backdrop switched off, so it is switched on by hand to imitate a
    // fade that is under way.
    BackdropObject().SetActive(true);
    backdrop->alpha = c.startAlpha;
    c.show ? popup->Show() : popup->Hide();
    RunFrames(1);
    if (c.show) {
        EXPECT_GT(backdrop->alpha, c.startAlpha);
        EXPECT_LT(backdrop->alpha, 1.0f);
    } else {
        EXPECT_LT(backdrop->alpha, c.startAlpha);
        EXPECT_GT(backdrop->alpha, 0.0f);
    }
    RunFrames(kAnimFrames);
    EXPECT_EQ(backdrop->alpha, c.show ? 1.0f : 0.0f);
    EXPECT_EQ(BackdropObject().ActiveSelf(), c.show);
}

INSTANTIATE_TEST_SUITE_P(Popup, BackdropFade,
                         testing::Values(BackdropCase{"show, half faded", 0.5f, true},
                                         BackdropCase{"show, nearly opaque", 0.9f, true},
                                         BackdropCase{"hide, half faded", 0.5f, false},
                                         BackdropCase{"hide, nearly clear", 0.1f, false}));

TEST_F(Popup, ResetClosesAtOnceWithoutOnHide) {
    popup->Show();
    RunFrames(kAnimFrames);
    popup->Reset();
    EXPECT_FALSE(PanelObject().ActiveSelf());
    EXPECT_FALSE(BackdropObject().ActiveSelf());
    EXPECT_THAT(journal, ElementsAre("Pause:show"));
    EXPECT_TRUE(OwnGroup().blocksRaycasts) << "left as the show set it";
    EXPECT_TRUE(popup->GetSceneObject().ActiveSelf()) << "the popup's own object stays";

    popup->Show();
    RunFrames(kAnimFrames);
    EXPECT_EQ(panel->GetTransform().LocalScale(), Vector3::One()) << "it opens again";
}

// ---- overlapping calls: the last one decides ----

enum class Call { Show, Hide, Reset };

// The frames are run before the call, not after it, so 0 places a call in the same frame as the
// one before.
struct Step {
    int framesBefore;
    Call call;
};

struct OverlapCase {
    const char* what;
    std::vector<Step> steps;
    bool open;  // how the last call leaves the popup
};

// The test library prints a failing parameter through this operator; without it the message would
// show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const OverlapCase& c) {
    return out << c.what;
}

class Overlap : public Popup, public testing::WithParamInterface<OverlapCase> {};

TEST_P(Overlap, TheLastCallDecidesWhateverTheTiming) {
    const OverlapCase& c = GetParam();
    for (const Step& step : c.steps) {
        RunFrames(step.framesBefore);
        switch (step.call) {
            case Call::Show:
                popup->Show();
                break;
            case Call::Hide:
                popup->Hide();
                break;
            case Call::Reset:
                popup->Reset();
                break;
        }
    }
    // Past the end of every animation any of the calls started.
    RunFrames(2 * kAnimFrames);
    // A leftover completion of an overtaken hide would switch these objects off after a newer
    // show, and the long wait above gives it time to do so.
    EXPECT_EQ(PanelObject().ActiveSelf(), c.open);
    EXPECT_EQ(BackdropObject().ActiveSelf(), c.open);
    if (c.open) {
        EXPECT_EQ(panel->GetTransform().LocalScale(), Vector3::One());
        EXPECT_EQ(PanelAlpha(), 1.0f);
        EXPECT_EQ(backdrop->alpha, 1.0f);
        EXPECT_EQ(GetEngine().UI().Raycast(kPanelCentre), &PanelObject())
            << "and takes the pointer";
    }
    // Counts the tweens still active in the engine, so an overtaken animation that was replaced
    // but never ended shows up even when the panel looks right.
    EXPECT_EQ(GetEngine().Tweens().ActiveCount(), 0u) << "nothing left playing";
}

constexpr int kOpen = kAnimFrames;  // frames for a show to finish
// The next frame would finish the hide and deactivate the panel and backdrop, which makes this the
// tightest moment for a new show.
constexpr int kNearEnd = kAnimFrames - 1;

// The first row reads: show, 18 frames to open fully, hide, 5 frames of closing, then show again.
// The overtaken hide had 13 frames left and the test waits 36, so a hide still at work would have
// closed the popup by then.
INSTANTIATE_TEST_SUITE_P(
    Popup, Overlap,
    testing::Values(
        OverlapCase{"show a few frames into a hide",
                    {{0, Call::Show}, {kOpen, Call::Hide}, {5, Call::Show}},
                    true},
        OverlapCase{"show on the last frame of a hide",
                    {{0, Call::Show}, {kOpen, Call::Hide}, {kNearEnd, Call::Show}},
                    true},
        OverlapCase{"show in the frame of the hide",
                    {{0, Call::Show}, {kOpen, Call::Hide}, {0, Call::Show}},
                    true},
        OverlapCase{"hide a few frames into a show", {{0, Call::Show}, {5, Call::Hide}}, false},
        OverlapCase{"hide into a show into a hide",
                    {{0, Call::Show}, {kOpen, Call::Hide}, {5, Call::Show}, {5, Call::Hide}},
                    false},
        OverlapCase{
            "several in one frame, ending on show",
            {{0, Call::Show}, {0, Call::Hide}, {0, Call::Show}, {0, Call::Hide}, {0, Call::Show}},
            true},
        OverlapCase{"several in one frame, ending on hide",
                    {{0, Call::Show}, {kOpen, Call::Hide}, {0, Call::Show}, {0, Call::Hide}},
                    false},
        OverlapCase{"show right after a reset that cut a hide short",
                    {{0, Call::Show}, {kOpen, Call::Hide}, {5, Call::Reset}, {0, Call::Show}},
                    true},
        OverlapCase{"reset in the middle of a show", {{0, Call::Show}, {5, Call::Reset}}, false}),
    [](const testing::TestParamInfo<OverlapCase>& param) {
        // Test names may hold letters, digits and underscores, so the descriptions with their
        // spaces and commas cannot serve. The index gives Case0, Case1 and so on.
        return "Case" + std::to_string(param.index);
    });

TEST_F(Popup, WithoutABackdropThePanelShowsAndHidesAlone) {
    // The constructor's Reset had already switched the backdrop off, so finding it inactive after
    // the show means that the popup left it alone.
    popup->background = nullptr;
    popup->Show();
    RunFrames(kAnimFrames);
    EXPECT_EQ(panel->GetTransform().LocalScale(), Vector3::One());
    EXPECT_FALSE(BackdropObject().ActiveSelf()) << "no longer the popup's";
    popup->Hide();
    RunFrames(kAnimFrames);
    EXPECT_FALSE(PanelObject().ActiveSelf());
    EXPECT_THAT(journal, ElementsAre("Pause:show", "Pause:hide"));
}

TEST_F(Popup, ADestroyedBackdropIsSkipped) {
    GetScene().Destroy(BackdropObject());
    // Destruction takes effect at the end of a frame, so one is run before the popup meets the
    // dead reference. The background field is not cleared here; the popup itself has to notice.
    RunFrames(1);
    popup->Show();
    RunFrames(kAnimFrames);
    popup->Hide();
    // Comes straight after the hide began: the panel must be off at once, and the journal must not
    // gain a second hide.
    popup->Reset();
    EXPECT_FALSE(PanelObject().ActiveSelf());
    EXPECT_THAT(journal, ElementsAre("Pause:show", "Pause:hide"));
}

// ---- the manager ----

class PopupA : public RecordingPopup {
    using RecordingPopup::RecordingPopup;
};
// Derives from PopupA so that a lookup by PopupA matches it too.
class PopupB : public PopupA {
    using PopupA::PopupA;
};
// Sits on two objects, Deep and Later, so the search order decides which one answers.
class PopupC : public RecordingPopup {
    using RecordingPopup::RecordingPopup;
};
class PopupD : public RecordingPopup {
    using RecordingPopup::RecordingPopup;
};

// The popup type is a template argument fixed at compile time, so each row wraps its own call in a
// function. The expected list is the whole journal afterwards, and an empty one means that no hook
// ran.
struct ManagerCase {
    const char* what;
    std::function<void(VPopupManager&)> call;
    std::vector<std::string> expected;
};

std::ostream& operator<<(std::ostream& out, const ManagerCase& c) {
    return out << c.what;
}

// Popups    [manager, PopupB]
//   First   [PopupA]
//     Deep  [PopupC]
//   Later   [PopupC]
//   Asleep  [PopupD]  (inactive when the manager is created)
class Managed : public testing_support::EngineFixture {
protected:
    Managed() {
        GetEngine().LoadScene([this](engine::Scene& scene) {
            SceneObject& root = scene.CreateObject("Popups");
            root.AddComponent<VPopupManager>();
            // These popups get neither panel nor backdrop, and Show and Hide must still run their
            // hooks.
            root.AddComponent<PopupB>(journal);
            SceneObject& first = scene.CreateObject("First", &root);
            first.AddComponent<PopupA>(journal);
            scene.CreateObject("Deep", &first).AddComponent<PopupC>(journal);
            scene.CreateObject("Later", &root).AddComponent<PopupC>(journal);
            asleep = &scene.CreateObject("Asleep", &root);
            asleep->AddComponent<PopupD>(journal);
            // Done while the scene is being built, ahead of the manager's collecting, which leaves
            // inactive objects out.
            asleep->SetActive(false);
        });
        RunFrames(1);
    }
    ~Managed() override { engine_.reset(); }

    std::vector<std::string> journal;
    SceneObject* asleep = nullptr;
};

class Manager : public Managed, public testing::WithParamInterface<ManagerCase> {};

TEST_P(Manager, OpensOrClosesOnlyTheFirstMatchInHierarchyOrder) {
    const ManagerCase& c = GetParam();
    asleep->SetActive(true);  // too late: the list is made once
    c.call(VPopupManager::Instance());
    // Comparing the whole journal makes a second match that also answered fail the test. The hide
    // rows work on popups that were never shown: Hide runs its hook all the same.
    EXPECT_THAT(journal, ElementsAreArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Popups, Manager,
    testing::Values(ManagerCase{"the manager's own object comes first, and a derived type matches",
                                [](VPopupManager& m) { m.Show<PopupA>(); },
                                {"Popups:show"}},
                    ManagerCase{"depth first: a grandchild before a later child",
                                [](VPopupManager& m) { m.Show<PopupC>(); },
                                {"Deep:show"}},
                    ManagerCase{"hide goes to the same first match",
                                [](VPopupManager& m) { m.Hide<PopupC>(); },
                                {"Deep:hide"}},
                    ManagerCase{"every popup is a VPopupBase",
                                [](VPopupManager& m) { m.Hide<VPopupBase>(); },
                                {"Popups:hide"}},
                    ManagerCase{"a popup inactive at creation was never collected",
                                [](VPopupManager& m) { m.Show<PopupD>(); },
                                {}},
                    ManagerCase{"hide with no match does nothing",
                                [](VPopupManager& m) { m.Hide<PopupD>(); },
                                {}}),
    [](const testing::TestParamInfo<ManagerCase>& param) {
        return "Case" + std::to_string(param.index);
    });

TEST_F(Managed, ADestroyedPopupIsPassedOverForTheNextMatch) {
    // The list was made while Deep still lived, so the lookup has to step over its dead entry and
    // reach Later.
    GetScene().Destroy(*GetScene().Find("Deep"));
    RunFrames(1);
    VPopupManager::Instance().Show<PopupC>();
    EXPECT_THAT(journal, ElementsAre("Later:show"));
}

}  // namespace
