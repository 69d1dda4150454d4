/*
 * Checks the second touch that a held key adds to a mouse press, so that one pointer can make
 * two-finger gestures. With the key down the extra touch mirrors the mouse through a midpoint;
 * with Shift as well, both move by the same delta and the midpoint goes along. As input is static
 * state, the fixture resets it around each test, and fed events count only after Frame.
 */
#include <gtest/gtest.h>

#include "engine/input/Input.h"

using engine::Input;
using engine::KeyCode;
using engine::TouchPhase;
using engine::Vector2;

namespace {

constexpr Vector2 kPress{500.0f, 800.0f};

class SecondFingerTest : public testing::Test {
protected:
    void SetUp() override { Input::Reset(); }
    void TearDown() override { Input::Reset(); }

    static void Frame() { Input::BeginFrame(); }
    // Key and button are fed before one shared Frame, so while Ctrl is the second-finger key both
    // touches begin together at kPress.
    static void PressWithCtrl() {
        Input::FeedKey(KeyCode::LeftControl, true);
        Input::FeedPointerButton(0, true, kPress);
        Frame();
    }
};

TEST_F(SecondFingerTest, CtrlDragSpreadsTwoFingersAroundWhereThePressBegan) {
    PressWithCtrl();
    ASSERT_EQ(Input::TouchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).position, kPress) << "the mouse stays the first finger";
    EXPECT_EQ(Input::GetTouch(1).position, kPress);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);

    Input::FeedPointerMove({550.0f, 800.0f});
    Input::FeedPointerMove({600.0f, 820.0f});
    Frame();
    ASSERT_EQ(Input::TouchCount(), 2);
    const engine::Touch mouse = Input::GetTouch(0);
    const engine::Touch mirror = Input::GetTouch(1);
    // Mirrored through (500, 800): 2 * 500 - 600 = 400 and 2 * 800 - 820 = 780.
    EXPECT_EQ(mirror.position, (Vector2{400.0f, 780.0f}));
    EXPECT_EQ(mirror.deltaPosition, -mouse.deltaPosition);
    EXPECT_EQ(mirror.phase, TouchPhase::Moved);
    EXPECT_EQ((mouse.position + mirror.position) / 2.0f, kPress) << "the midpoint holds still";

    Frame();
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
    EXPECT_EQ(Input::GetTouch(1).deltaPosition, (Vector2{}));
}

TEST_F(SecondFingerTest, CtrlPressedDuringAPressMirrorsAroundThePointerAtThatMoment) {
    Input::FeedPointerButton(0, true, kPress);
    Input::FeedPointerMove({600.0f, 800.0f});
    Frame();
    ASSERT_EQ(Input::TouchCount(), 1);

    Input::FeedKey(KeyCode::LeftControl, true);
    Input::FeedPointerMove({650.0f, 800.0f});
    Frame();
    ASSERT_EQ(Input::TouchCount(), 2);
    // The midpoint is where the pointer was when Ctrl went down, x = 600, so 2 * 600 - 650 = 550;
    // mirroring around the press at 500 would give 350.
    EXPECT_EQ(Input::GetTouch(1).position, (Vector2{550.0f, 800.0f}));
}

TEST_F(SecondFingerTest, WithShiftTooBothFingersDragTogether) {
    PressWithCtrl();
    Input::FeedPointerMove({600.0f, 800.0f});  // spread first: mirror at 400
    Frame();
    Input::FeedKey(KeyCode::LeftShift, true);
    Input::FeedPointerMove({610.0f, 830.0f});
    Frame();
    ASSERT_EQ(Input::TouchCount(), 2);
    // The mouse moved by (10, 30), and the mirror goes from (400, 800) to (410, 830) by the same
    // amount. That takes the midpoint to (510, 830).
    EXPECT_EQ(Input::GetTouch(1).position, (Vector2{410.0f, 830.0f}));
    EXPECT_EQ(Input::GetTouch(1).deltaPosition, Input::GetTouch(0).deltaPosition);

    Input::FeedKey(KeyCode::LeftShift, false);
    Input::FeedPointerMove({620.0f, 830.0f});
    Frame();
    // The new midpoint gives 2 * 510 - 620 = 400.
    EXPECT_EQ(Input::GetTouch(1).position, (Vector2{400.0f, 830.0f}))
        << "mirrors again around the moved midpoint";
}

struct LiftCase {
    const char* what;
    bool releaseButton;
    bool releaseCtrl;
    // Touches left once the ended one is gone: 1 when only Ctrl was lifted, as the mouse is still
    // pressed.
    int touchesAfter;
};

class SecondFingerLift : public SecondFingerTest, public testing::WithParamInterface<LiftCase> {};

TEST_P(SecondFingerLift, EndsForOneFrameThenIsGone) {
    const LiftCase& c = GetParam();
    PressWithCtrl();
    if (c.releaseCtrl) Input::FeedKey(KeyCode::LeftControl, false);
    if (c.releaseButton) Input::FeedPointerButton(0, false, kPress);
    Frame();
    ASSERT_EQ(Input::TouchCount(), 2) << c.what;
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended) << c.what;
    Frame();
    EXPECT_EQ(Input::TouchCount(), c.touchesAfter) << c.what;

    // Moving on after the lift leaves no finger behind.
    Input::FeedPointerMove({700.0f, 700.0f});
    Frame();
    EXPECT_EQ(Input::TouchCount(), c.touchesAfter) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Lifts, SecondFingerLift,
                         testing::Values(LiftCase{"button released", true, false, 0},
                                         LiftCase{"Ctrl released", false, true, 1},
                                         LiftCase{"both released", true, true, 0}));

TEST_F(SecondFingerTest, TheKeyCanBeChangedOrTurnedOffAndResetRestoresCtrl) {
    Input::SetSecondFingerKey(KeyCode::None);
    PressWithCtrl();
    EXPECT_EQ(Input::TouchCount(), 1) << "off";

    // Reset puts the key back to LeftControl as well as clearing what is held, so the new key must
    // be set after it.
    Input::Reset();
    Input::SetSecondFingerKey(KeyCode::Space);
    PressWithCtrl();
    EXPECT_EQ(Input::TouchCount(), 1) << "Ctrl no longer counts";
    Input::FeedKey(KeyCode::Space, true);
    Frame();
    EXPECT_EQ(Input::TouchCount(), 2) << "the chosen key does";

    Input::Reset();
    EXPECT_EQ(Input::SecondFingerKey(), KeyCode::LeftControl);
    PressWithCtrl();
    EXPECT_EQ(Input::TouchCount(), 2);
}

// Button 1 makes no touch of its own, so there is nothing for Ctrl to mirror.
TEST_F(SecondFingerTest, CtrlAloneOrWithAnotherButtonAddsNoFinger) {
    Input::FeedKey(KeyCode::LeftControl, true);
    Input::FeedPointerMove({600.0f, 600.0f});
    Input::FeedPointerButton(1, true, {600.0f, 600.0f});
    Frame();
    EXPECT_EQ(Input::TouchCount(), 0);
}

}  // namespace
