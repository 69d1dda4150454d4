/*
 * Feeds raw pointer, key, scroll and finger events to the static input state and checks what the
 * queries answer after BeginFrame. Events gather between frames and are published together by
 * BeginFrame, which also ends the edges, deltas and scroll of the frame before. The last test
 * stands apart and compares key values with SDL's. Since the state is static, the fixture resets
 * it before and after each test that uses it.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/input/Input.h"

using engine::Input;
using engine::KeyCode;
using engine::TouchPhase;

namespace {

class InputTest : public testing::Test {
protected:
    void SetUp() override { Input::Reset(); }
    void TearDown() override { Input::Reset(); }
};

TEST_F(InputTest, WhatIsFedShowsFromTheNextFrame) {
    Input::FeedPointerButton(0, true, {100, 200});
    EXPECT_FALSE(Input::GetMouseButton(0)) << "not before the frame begins";
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0)) << "a press fed between frames keeps its edge";
    EXPECT_EQ(Input::MousePosition(), (engine::Vector2{100, 200}));
}

TEST_F(InputTest, TheMouseIsOneTouchThroughItsWholePress) {
    Input::FeedPointerButton(0, true, {100, 200});
    Input::BeginFrame();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);

    // No event was fed, so this frame keeps the press but clears its edge.
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));

    // Both moves land in one frame: the delta runs from (100, 200) to (120, 180), giving (20,
    // -20), not just the last move's (10, -10).
    Input::FeedPointerMove({110, 190});
    Input::FeedPointerMove({120, 180});
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, (engine::Vector2{20, -20}));

    Input::FeedPointerButton(0, false, {120, 180});
    Input::BeginFrame();
    // The touch stays listed for the frame in which it ends, so that Ended can be read; the count
    // drops to 0 one frame later.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    Input::BeginFrame();
    EXPECT_EQ(Input::TouchCount(), 0);
}

// A touch that begins and ends between two frames has one frame to show itself; Ended wins over
// Began, while both button edges are reported.
TEST_F(InputTest, APressAndReleaseInOneFrameIsStillSeenAsEnded) {
    Input::FeedPointerButton(0, true, {1, 1});
    Input::FeedPointerButton(0, false, {1, 1});
    Input::BeginFrame();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
}

TEST_F(InputTest, KeysEdgesAndTheScrollAxisLastOneFrame) {
    Input::FeedKey(KeyCode::LeftShift, true);
    Input::FeedKey(KeyCode::LeftShift, true);  // a repeat is not a new press
    // Scrolls fed within one frame add up: 1.5 - 0.5 = 1.0.
    Input::FeedScroll(1.5f);
    Input::FeedScroll(-0.5f);
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::LeftShift));
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 1.0f);
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), 0.0f);

    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKey(KeyCode::LeftShift));
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::LeftShift));
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0.0f);
    Input::FeedKey(KeyCode::LeftShift, false);
    Input::BeginFrame();
    EXPECT_FALSE(Input::GetKey(KeyCode::LeftShift));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::LeftShift));
}

// The finger is fed first, so the mouse at index 0 shows that the order does not follow arrival.
TEST_F(InputTest, ASecondFingerFollowsTheMouse) {
    Input::FeedFinger(7, TouchPhase::Began, {500, 500});
    Input::FeedPointerButton(0, true, {100, 100});
    Input::BeginFrame();
    ASSERT_EQ(Input::TouchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).position, (engine::Vector2{100, 100})) << "the mouse comes first";
    EXPECT_EQ(Input::GetTouch(1).fingerId, 7);
}

// The window backend casts SDL's key code straight to KeyCode, so every named key must carry
// SDL's value or it would never be seen as held.
TEST(KeyCodeTest, NamedKeysCarrySdlKeyCodes) {
    const struct {
        KeyCode key;
        SDL_Keycode sdl;
    } cases[] = {
        {KeyCode::A, SDLK_a},
        {KeyCode::D, SDLK_d},
        {KeyCode::E, SDLK_e},
        {KeyCode::Q, SDLK_q},
        {KeyCode::S, SDLK_s},
        {KeyCode::W, SDLK_w},
        {KeyCode::UpArrow, SDLK_UP},
        {KeyCode::DownArrow, SDLK_DOWN},
        {KeyCode::LeftArrow, SDLK_LEFT},
        {KeyCode::RightArrow, SDLK_RIGHT},
        {KeyCode::LeftShift, SDLK_LSHIFT},
        {KeyCode::RightShift, SDLK_RSHIFT},
        {KeyCode::LeftControl, SDLK_LCTRL},
        {KeyCode::RightControl, SDLK_RCTRL},
        {KeyCode::AndroidBack, SDLK_AC_BACK},
    };
    // EXPECT rather than ASSERT lets the loop go on and report each key that differs.
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<SDL_Keycode>(c.key), c.sdl) << "SDL key code " << c.sdl;
}

}  // namespace
