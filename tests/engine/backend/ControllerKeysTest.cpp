// How controllers and the keyboard become key events: the stick's dead zone and hysteresis,
// its four-way reading, keys held by two sources, and an unplugged controller letting go.

#include "engine/backend/ControllerKeys.h"

#include <gtest/gtest.h>

#include "engine/input/Input.h"

namespace {

using engine::ControllerKeys;
using engine::Input;
using engine::KeyCode;
using Button = ControllerKeys::Button;

class ControllerKeysTest : public testing::Test {
protected:
    ControllerKeysTest() {
        Input::Reset();
        keys.Add(7);
    }
    ~ControllerKeysTest() override { Input::Reset(); }
    // What the next frame sees.
    void Frame() { Input::BeginFrame(); }

    ControllerKeys keys;
};

TEST_F(ControllerKeysTest, TheStickPressesPastHalfLetsGoBelowAThirdAndReadsItsStrongerAxis) {
    struct Step {
        float x, y;
        KeyCode held;  // None: no arrow
    };
    const Step steps[] = {
        {-0.45f, 0.0f, KeyCode::None},       // inside the dead zone
        {-0.55f, 0.0f, KeyCode::LeftArrow},  // past it
        {-0.40f, 0.0f, KeyCode::LeftArrow},  // held above the release point
        {-0.30f, 0.0f, KeyCode::None},       // let go
        {0.6f, 0.55f, KeyCode::RightArrow},  // sideways wins over a drift down
        {0.3f, 0.8f, KeyCode::DownArrow},    // swung over to down
        {0.0f, 0.0f, KeyCode::None},
    };
    for (const Step& step : steps) {
        keys.SetStickAxis(7, true, step.x);
        keys.SetStickAxis(7, false, step.y);
        Frame();
        for (KeyCode arrow :
             {KeyCode::LeftArrow, KeyCode::RightArrow, KeyCode::UpArrow, KeyCode::DownArrow})
            EXPECT_EQ(Input::GetKey(arrow), arrow == step.held) << step.x << ", " << step.y;
    }
}

// A key goes up only when its last holder lets go: B and Start are both Escape, and the
// keyboard's Left and the d-pad's are one key.
TEST_F(ControllerKeysTest, AKeyHeldByTwoSourcesGoesUpWithTheLastOfThem) {
    keys.SetButton(7, Button::B, true);
    keys.SetButton(7, Button::Start, true);
    keys.SetKeyboardKey(KeyCode::LeftArrow, true);
    keys.SetButton(7, Button::DpadLeft, true);
    Frame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::LeftArrow));
    keys.SetButton(7, Button::B, false);
    keys.SetKeyboardKey(KeyCode::LeftArrow, false);
    Frame();
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::LeftArrow));
    keys.SetButton(7, Button::Start, false);
    keys.SetButton(7, Button::DpadLeft, false);
    Frame();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::LeftArrow));
}

TEST_F(ControllerKeysTest, AnUnpluggedControllerLetsGoOfItsKeysThenIsReportedOnce) {
    keys.SetButton(7, Button::A, true);
    keys.SetButton(7, Button::LeftShoulder, true);
    keys.SetStickAxis(7, true, 1.0f);
    keys.SetKeyboardKey(KeyCode::Space, true);  // not the controller's: stays
    Frame();
    ASSERT_TRUE(Input::GetKey(KeyCode::Return));
    ASSERT_TRUE(Input::GetKey(KeyCode::LeftShift));
    EXPECT_TRUE(keys.Remove(7));
    EXPECT_FALSE(keys.Remove(7));
    Frame();
    EXPECT_FALSE(Input::GetKey(KeyCode::Return));
    EXPECT_FALSE(Input::GetKey(KeyCode::LeftShift));
    EXPECT_FALSE(Input::GetKey(KeyCode::RightArrow));
    EXPECT_TRUE(Input::GetKey(KeyCode::Space));
    EXPECT_TRUE(Input::ControllerRemovedThisFrame());
    const auto& record = Input::RecordedEventsThisFrame();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back().kind, engine::InputRecord::Kind::ControllerRemoved);
    Frame();
    EXPECT_FALSE(Input::ControllerRemovedThisFrame());
    keys.SetButton(7, Button::A, true);  // a button of a controller that is gone
    Frame();
    EXPECT_FALSE(Input::GetKey(KeyCode::Return));
}

}  // namespace
