#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/PointerRecorder.h"
#include "engine/ui/UIFixture.h"

using engine::EventTriggerType;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using testing::Contains;
using ui_testing::PointerRecorder;

namespace {

// Layout and the hit under the pointer are worked out again only for what changed. Whatever
// changes an element's place (its parent, its activation, a tween of its anchored position or
// scale), the element comes under a pointer that never moved, takes the next press there, and
// its Transform is laid out at every frame from where its rect was at the end of the last.
constexpr Vector2 kPointer{650, 250};

class LayoutFollow : public ui_testing::UIFixture {
public:
    void PressAt(Vector2 at) { Press(at); }
    void MoveTo(Vector2 at) { MovePointer(at); }

    std::vector<std::string> journal;

protected:
    LayoutFollow()
        : canvas(MakeCanvas()),
          back(MakeImage(canvas, "Back", 0, 0, 1080, 1920).GetSceneObject()),
          parent(MakeRect(canvas, "Parent", 0, 0, 400, 400)),
          child(MakeRect(parent.GetSceneObject(), "Child", 0, 0, 100, 100)) {
        back.AddComponent<PointerRecorder>(journal);
        SceneObject& object = child.GetSceneObject();
        object.AddComponent<engine::Image>();
        object.AddComponent<PointerRecorder>(journal);
        object.AddComponent<engine::EventTrigger>().AddEntry(
            EventTriggerType::PointerEnter,
            [this](const engine::PointerEvent&) { journal.push_back("Child:Enter"); });
    }

    SceneObject& canvas;
    SceneObject& back;
    RectTransform& parent;
    RectTransform& child;
};

struct FollowCase {
    const char* what;
    // Runs with the pointer resting at kPointer, outside the child.
    std::function<void(LayoutFollow& test, RectTransform& parent, RectTransform& child)> change;
};

class LayoutFollows : public LayoutFollow, public testing::WithParamInterface<FollowCase> {};

TEST_P(LayoutFollows, UnderAStillPointer) {
    MovePointer(kPointer);
    ASSERT_FALSE(child.ScreenRect().Contains(kPointer));
    journal.clear();
    GetParam().change(*this, parent, child);
    // A second and a bit: every change below is over by then.
    Vector2 lastRect = child.ScreenRect().Min();
    bool wasLaidOut = child.GetSceneObject().ActiveInHierarchy();
    for (int frame = 0; frame < 70; ++frame) {
        RunFrames(1);
        const bool laidOut = child.GetSceneObject().ActiveInHierarchy();
        if (wasLaidOut && laidOut) {
            Vector2 at = child.GetTransform().Position().XY();
            ASSERT_EQ(at, lastRect) << "frame " << frame << ": the Transform was not laid out";
        }
        lastRect = child.ScreenRect().Min();
        wasLaidOut = laidOut;
    }
    ASSERT_TRUE(child.ScreenRect().Contains(kPointer));
    EXPECT_THAT(journal, Contains("Child:Enter")) << "the hover did not follow";
    engine::Input::FeedPointerButton(0, false, kPointer);
    RunFrames(1);
    journal.clear();
    Press(kPointer);
    EXPECT_THAT(journal, testing::ElementsAre("Child:Down"));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LayoutFollows,
    testing::Values(
        FollowCase{"ItsParentMoves",
                   [](LayoutFollow&, RectTransform& parent, RectTransform&) {
                       parent.SetAnchoredPosition({600, 200});
                   }},
        // Pressed on the background and dragged back to the pointer's spot first.
        FollowCase{"ItIsActivatedMidDrag",
                   [](LayoutFollow& test, RectTransform& parent, RectTransform& child) {
                       child.GetSceneObject().SetActive(false);
                       parent.SetAnchoredPosition({600, 200});
                       test.PressAt(kPointer);
                       test.MoveTo(Vector2{kPointer.x - 60, kPointer.y});
                       test.MoveTo(kPointer);
                       ASSERT_THAT(test.journal, testing::ElementsAre("Back:Down"));
                       child.GetSceneObject().SetActive(true);
                   }},
        FollowCase{"ATweenMovesItEveryFrame",
                   [](LayoutFollow&, RectTransform&, RectTransform& child) {
                       engine::Engine::Current()
                           .Tweens()
                           .To(
                               child, [](RectTransform& r) { return r.anchoredPosition; },
                               [](RectTransform& r, Vector2 v) { r.SetAnchoredPosition(v); },
                               Vector2{600, 200}, 1.0f)
                           .SetEase(engine::Ease::Linear);
                   }},
        // Scaled about its bottom-left corner, it grows over the pointer.
        FollowCase{
            "ATweenScalesItEveryFrame",
            [](LayoutFollow&, RectTransform&, RectTransform& child) {
                child.SetAnchoredPosition({560, 160});
                child.GetTransform().SetLocalScale({0.2f, 0.2f, 1.0f});
                engine::DOScale(child.GetTransform(), 1.5f, 1.0f).SetEase(engine::Ease::Linear);
            }}),
    [](const testing::TestParamInfo<FollowCase>& tested) {
        return std::string(tested.param.what);
    });

}  // namespace
