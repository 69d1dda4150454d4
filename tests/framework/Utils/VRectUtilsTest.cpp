/*
 * Checks the anchor presets, the show and hide animations and the resets of VRectUtils, and the
 * listener swap of VEventUtils. The fixture puts a panel with a RectTransform and a CanvasGroup on
 * a canvas. The animation tests count frames of 1/60 s, so a 0.3 s animation ends in its 18th
 * frame, and they read the panel's scale, the group's alpha and the active flag. The last test
 * needs no engine and works on a bare UIEvent.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Time.h"
#include "engine/tween/TransformTweens.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectTransform.h"
#include "framework/Utils/VEventUtils.h"
#include "framework/Utils/VRectUtils.h"
#include "support/EngineFixture.h"

using engine::Vector2;
using VT::ENUM::AnchoreType;
using VT::UTILS::VRectUtils;

namespace {

class VRectUtilsTest : public testing_support::EngineFixture {
protected:
    VRectUtilsTest() {
        engine::SceneObject& canvas = GetScene().CreateObject("canvas");
        canvas.AddComponent<engine::Canvas>();
        panel = &GetScene().CreateObject("panel", &canvas);
        rect = &panel->AddComponent<engine::RectTransform>();
        group = &panel->AddComponent<engine::CanvasGroup>();
    }
    // These three point to objects owned by the scene and are set once in the constructor.
    engine::SceneObject* panel;
    engine::RectTransform* rect;
    engine::CanvasGroup* group;
};

TEST_F(VRectUtilsTest, EveryPresetSetsItsAnchorsAndIsRecognised) {
    // The row for preset n is at index n - 1, as minimum and maximum anchor with y pointing up.
    // Nine single points come first, from top left to bottom right. Then come the whole parent and
    // its top, bottom, left and right halves: preset 11 runs from {0, 0.5} to {1, 1}, the top
    // half.
    const Vector2 expectedMinMax[][2] = {
        {{0, 1}, {0, 1}},       {{0.5f, 1}, {0.5f, 1}},       {{1, 1}, {1, 1}},
        {{0, 0.5f}, {0, 0.5f}}, {{0.5f, 0.5f}, {0.5f, 0.5f}}, {{1, 0.5f}, {1, 0.5f}},
        {{0, 0}, {0, 0}},       {{0.5f, 0}, {0.5f, 0}},       {{1, 0}, {1, 0}},
        {{0, 0}, {1, 1}},       {{0, 0.5f}, {1, 1}},          {{0, 0}, {1, 0.5f}},
        {{0, 0}, {0.5f, 1}},    {{0.5f, 0}, {1, 1}},
    };
    for (int preset = 1; preset <= 14; ++preset) {
        VRectUtils::SetAnchore(*rect, static_cast<AnchoreType>(preset));
        EXPECT_EQ(rect->anchorMin, expectedMinMax[preset - 1][0]) << preset;
        EXPECT_EQ(rect->anchorMax, expectedMinMax[preset - 1][1]) << preset;
        EXPECT_EQ(VRectUtils::GetAnchoreType(*rect), static_cast<AnchoreType>(preset));
    }
}

TEST_F(VRectUtilsTest, ClassificationToleratesTinyDifferencesOnly) {
    rect->anchorMin = {0.2f, 0.3f};
    rect->anchorMax = {0.2f, 0.3f};
    EXPECT_EQ(VRectUtils::GetAnchoreType(*rect), AnchoreType::None);
    // 0 and 15 style values outside the presets 1 to 14 have no anchors to set, so the odd ones
    // from above must survive.
    for (AnchoreType ignored : {AnchoreType::None, static_cast<AnchoreType>(15)}) {
        VRectUtils::SetAnchore(*rect, ignored);
        EXPECT_EQ(rect->anchorMin, (Vector2{0.2f, 0.3f}));
    }
    // Off by a millionth still matches, while 0.51 below is off by a hundredth and does not; the
    // tolerance has to lie between the two.
    rect->anchorMin = {0.0f, 0.5f + 1e-6f};
    rect->anchorMax = {1.0f, 1.0f};
    EXPECT_EQ(VRectUtils::GetAnchoreType(*rect), AnchoreType::ExpendTop);
    rect->anchorMin = {0.0f, 0.51f};
    EXPECT_EQ(VRectUtils::GetAnchoreType(*rect), AnchoreType::None);
}

TEST_F(VRectUtilsTest, ShowRunsInRealTimeWhileTheGameIsFrozen) {
    panel->SetActive(false);
    engine::Time::SetTimeScale(0.0f);
    VRectUtils::ShowWithAnim(*rect, 0.3f);
    EXPECT_TRUE(panel->ActiveSelf()) << "active at once";
    EXPECT_EQ(panel->GetTransform().LocalScale(), engine::Vector3::Zero());
    EXPECT_EQ(group->alpha, 0.0f);
    // Half of the 18 frames, so the fade must be strictly between its ends.
    RunFrames(9);
    EXPECT_GT(group->alpha, 0.0f);
    EXPECT_LT(group->alpha, 1.0f);
    RunFrames(9);  // 0.3 s of real time
    EXPECT_EQ(panel->GetTransform().LocalScale(), engine::Vector3::One());
    EXPECT_EQ(group->alpha, 1.0f);
}

TEST_F(VRectUtilsTest, HideKeepsTheElementActiveUntilTheShrinkEnds) {
    engine::Time::SetTimeScale(0.0f);
    VRectUtils::HideWithAnim(*rect, 0.3f);
    // One frame short of the end: the panel must still be active and not yet fully faded.
    RunFrames(17);
    EXPECT_TRUE(panel->ActiveSelf());
    EXPECT_GT(group->alpha, 0.0f);
    RunFrames(1);
    EXPECT_FALSE(panel->ActiveSelf());
    EXPECT_EQ(group->alpha, 0.0f) << "the fade ends with the shrink";
    EXPECT_EQ(panel->GetTransform().LocalScale(), engine::Vector3::Zero());
}

// The show takes over from the hide (its deactivation included) and nothing else: a move of
// the same element plays on.
TEST_F(VRectUtilsTest, AShowDuringAHideWinsAndLeavesOtherTweensOfTheElementRunning) {
    VRectUtils::HideWithAnim(*rect, 0.3f);
    // The hide has 8 of its 18 frames left, so its deactivation would fall within the 30 frames
    // run below if the show did not stop it.
    RunFrames(10);
    // Lasts 30 frames, longer than the show's 18, so it also has to survive the end of the show.
    engine::DOLocalMove(panel->GetTransform(), {100.0f, 0.0f, 0.0f}, 0.5f);
    VRectUtils::ShowWithAnim(*rect, 0.3f);
    RunFrames(30);
    EXPECT_TRUE(panel->ActiveSelf());
    EXPECT_EQ(panel->GetTransform().LocalScale(), engine::Vector3::One());
    EXPECT_EQ(group->alpha, 1.0f);
    EXPECT_EQ(panel->GetTransform().LocalPosition().x, 100.0f);
}

TEST_F(VRectUtilsTest, ResetsPutPositionRotationAndScaleBack) {
    engine::Transform& t = panel->GetTransform();
    t.SetLocalPosition({5, 6, 7});
    t.SetLocalEulerAngles({0, 0, 30});
    t.SetLocalScale({2, 2, 2});
    VRectUtils::ResetAll(*rect);
    EXPECT_EQ(t.LocalPosition(), engine::Vector3::Zero());
    EXPECT_EQ(t.LocalRotation(), engine::Quaternion::Identity());
    EXPECT_EQ(t.LocalScale(), engine::Vector3::One());
}

TEST(VEventUtils, RepeatedCallsLeaveOneRunTimeListenerAndTheAuthoredOnes) {
    engine::UIEvent click;
    std::string calls;
    click.AddPersistentListener([&] { calls += "scene "; });
    // The first call below removes this listener and the second removes "first", which leaves
    // "second". The persistent one is untouched and runs before it.
    click.AddListener([&] { calls += "old "; });
    VEventUtils::RemoveAndAddListener(click, [&] { calls += "first "; });
    VEventUtils::RemoveAndAddListener(click, [&] { calls += "second "; });
    click.Invoke();
    EXPECT_EQ(calls, "scene second ");
}

}  // namespace
