/*
 * Works the pause popup at the moments where one animation or press overlaps another: pausing
 * again during the hide, tapping a toggle during its punch, and closing the popup under a held
 * finger. Each test starts from a launched game, disturbs the popup, lets half a second pass and
 * then compares active state, scale or alpha with the resting values. Time scale is checked
 * straight after an input, since it changes before the animations end.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/CanvasGroup.h"
#include "framework/Button/VToggle.h"
#include "support/MainSceneFixture.h"

namespace {

using engine::Input;
using engine::SceneObject;
using engine::Time;
using engine::Vector3;

// Launched into the first game, then worked through the popups.
class PopupSeams : public main_scene_testing::MainSceneFixture {
protected:
    PopupSeams() { Launch(); }

    SceneObject& Panel() { return *Find("Pause Menu").FindChild("Panel"); }
    SceneObject& Backdrop() { return *Find("Pause Menu").FindChild("Backdrop"); }

    void Escape() { PressKey(engine::KeyCode::Escape); }
    // Returns void because the ASSERT macros leave the function they stand in with a plain return.
    // The half second outlasts the opening, so callers start from a popup at rest.
    void PauseAndWait() {
        Escape();
        RunSeconds(0.5);
        ASSERT_EQ(Time::TimeScale(), 0.0f);
        ASSERT_TRUE(Panel().ActiveSelf());
    }
};

// ---- pausing again while the pause popup is still closing ----

enum class Way { Escape, Button };

// The gap is counted on top of the frame the input itself takes: 8 frames between are 0.133 s, and
// with that frame 0.15 s.
struct RepauseCase {
    const char* what;
    Way resume;  // Escape, or RESUME on the popup
    int framesBetween;
    Way pause;  // Escape, or the II button
};

// GoogleTest prints a failing case's parameter through this operator, so the report shows the
// description.
std::ostream& operator<<(std::ostream& out, const RepauseCase& c) {
    return out << c.what;
}

class Repause : public PopupSeams, public testing::WithParamInterface<RepauseCase> {};

// Every case pauses again within the 0.3 s of the closing animation.
TEST_P(Repause, LeavesThePausePopupOpenAndUsable) {
    const RepauseCase& c = GetParam();
    PauseAndWait();
    c.resume == Way::Escape ? Escape() : Tap("Back Button");
    ASSERT_EQ(Time::TimeScale(), 1.0f);
    RunFrames(c.framesBetween);
    c.pause == Way::Escape ? Escape() : Tap("Pause Button");
    ASSERT_EQ(Time::TimeScale(), 0.0f);

    // By now both the interrupted hide and the new show would be over, so a hide still running to
    // its end would have left the panel small, faded or inactive.
    RunSeconds(0.5);
    EXPECT_TRUE(Panel().ActiveSelf());
    EXPECT_EQ(Panel().GetTransform().LocalScale(), Vector3::One());
    EXPECT_EQ(Panel().GetComponent<engine::CanvasGroup>()->alpha, 1.0f);
    EXPECT_TRUE(Backdrop().ActiveSelf());
    EXPECT_EQ(Backdrop().GetComponent<engine::CanvasGroup>()->alpha, 1.0f);

    Tap("Back Button");
    EXPECT_EQ(Time::TimeScale(), 1.0f) << "RESUME still works";
    RunSeconds(0.5);
    EXPECT_FALSE(Panel().ActiveSelf());
    EXPECT_FALSE(Backdrop().ActiveSelf());
}

// GoogleTest accepts only letters, digits and underscores in these names, so the index is used and
// the description is left to the printed parameter.
INSTANTIATE_TEST_SUITE_P(
    PopupSeams, Repause,
    testing::Values(
        RepauseCase{"RESUME, then Escape in the next frame", Way::Button, 0, Way::Escape},
        RepauseCase{"Escape twice, 0.15 s apart", Way::Escape, 8, Way::Escape},
        RepauseCase{"RESUME, then II near the end of the hide", Way::Button, 14, Way::Button},
        RepauseCase{"Escape, then II at once", Way::Escape, 0, Way::Button}),
    [](const testing::TestParamInfo<RepauseCase>& param) {
        return "Case" + std::to_string(param.index);
    });

// ---- tapping the toggles ----

struct TapCase {
    const char* what;
    const char* target;
    int taps;
    int framesHeld;   // 0: pressed and released within one frame
    int framesAfter;  // after each release, before the next press
};

std::ostream& operator<<(std::ostream& out, const TapCase& c) {
    return out << c.what;
}

class TogglePresses : public PopupSeams, public testing::WithParamInterface<TapCase> {};

TEST_P(TogglePresses, LeaveTheToggleAtItsAuthoredSize) {
    const TapCase& c = GetParam();
    PauseAndWait();
    SceneObject& target = Find(c.target);
    // Read before the first tap: a punch that took its start size from a toggle still in motion
    // would drift away from this value.
    const Vector3 authored = target.GetTransform().LocalScale();
    const bool wasOn = target.GetComponent<VToggle>()->IsOn();

    for (int i = 0; i < c.taps; ++i) {
        Input::FeedPointerButton(0, true, CentreOf(c.target));
        RunFrames(c.framesHeld);
        Up(c.target, c.framesAfter);
    }
    RunSeconds(0.5);
    // An odd number of taps must flip the toggle and an even number must not: starting on, 5 taps
    // expect off and 4 expect on.
    EXPECT_EQ(target.GetComponent<VToggle>()->IsOn(), wasOn != (c.taps % 2 == 1))
        << "every tap landed";
    EXPECT_EQ(target.GetTransform().LocalScale(), authored);
}

INSTANTIATE_TEST_SUITE_P(
    PopupSeams, TogglePresses,
    testing::Values(TapCase{"SOUND, taps a frame long, a frame apart", "Sound Toggle", 5, 1, 1},
                    TapCase{"SOUND, press and release in one frame", "Sound Toggle", 4, 0, 1},
                    TapCase{"SOUND, held half a second each time", "Sound Toggle", 3, 30, 1},
                    TapCase{"SOUND, tapped again during each punch", "Sound Toggle", 6, 1, 4},
                    TapCase{"AIM LINE, tapped after each punch", "Aim Line Toggle", 3, 2, 20}),
    [](const testing::TestParamInfo<TapCase>& param) {
        return "Case" + std::to_string(param.index);
    });

// The release never reaches a toggle whose popup closed under the finger.
TEST_F(PopupSeams, AToggleHeldWhileThePopupClosesIsBackToSizeWhenItReopens) {
    PauseAndWait();
    const Vector3 authored = Find("Sound Toggle").GetTransform().LocalScale();
    // The finger goes down and stays down while Escape closes the popup; the release comes after
    // the panel is inactive, so the size has to be restored without it.
    Down("Sound Toggle", 10);
    Escape();
    RunSeconds(0.5);
    ASSERT_FALSE(Panel().ActiveSelf());
    Up("Sound Toggle");
    PauseAndWait();
    EXPECT_EQ(Find("Sound Toggle").GetTransform().LocalScale(), authored);
}

}  // namespace
