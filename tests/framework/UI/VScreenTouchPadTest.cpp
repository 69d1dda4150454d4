/*
 * Drives a VScreenTouchPad with fed pointer input and checks which of its listeners run and what
 * isPressed() says. The fixture builds a canvas with a full-screen pad. Play then turns a list of
 * steps into changes of the enable flag, pointer input and frames. Listen makes each listener
 * append a letter to calls_, so a whole press becomes a short string that the table cases compare.
 * The last two tests leave Listen out and work with no listeners or with their own.
 */
#include "framework/UI/VScreenTouchPad.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "support/EngineFixture.h"

namespace {

// Presses and releases share this point, so the pointer never moves and onDrag has to come from
// holding alone.
constexpr engine::Vector2 kOnPad{540.0f, 900.0f};

// What a player or the pad's owner does, one at a time; presses and releases take a frame.
enum class Step { On, Off, Down, Up, Frame };

// A transparent pad over the whole screen, reached through the real pointer path.
class TouchPad : public testing_support::EngineFixture {
protected:
    TouchPad() {
        engine::Scene& scene = GetScene();
        engine::SceneObject& canvas = scene.CreateObject("Canvas");
        canvas.AddComponent<engine::Canvas>();
        engine::SceneObject& surface = scene.CreateObject("Pad", &canvas);
        auto& rect = surface.AddComponent<engine::RectTransform>();
        rect.anchorMin = {0.0f, 0.0f};
        rect.anchorMax = {1.0f, 1.0f};
        // Alpha 0 makes the image invisible, yet the tests need the pad to catch the pointer.
        surface.AddComponent<engine::Image>().color = {1.0f, 1.0f, 1.0f, 0.0f};
        pad_ = &surface.AddComponent<VScreenTouchPad>();
        RunFrames(1);
    }

    void Listen() {
        pad_->onPointerDown = [this] { calls_ += 'D'; };
        pad_->onDrag = [this] { calls_ += 'd'; };
        pad_->onPointerUp = [this] { calls_ += 'U'; };
    }

    void Play(const std::vector<Step>& steps) {
        for (Step step : steps) {
            switch (step) {
                case Step::On:
                    // Takes no frame itself, so the next step that runs a frame is the first to
                    // see the new value.
                    pad_->enable = true;
                    break;
                case Step::Off:
                    pad_->enable = false;
                    break;
                case Step::Down:
                    // Fed before the frame runs, so the calls it causes are in calls_ when this
                    // step ends.
                    engine::Input::FeedPointerButton(0, true, kOnPad);
                    RunFrames(1);
                    break;
                case Step::Up:
                    engine::Input::FeedPointerButton(0, false, kOnPad);
                    RunFrames(1);
                    break;
                case Step::Frame:
                    RunFrames(1);
                    break;
            }
        }
    }

    VScreenTouchPad* pad_ = nullptr;
    std::string calls_;
};

struct PadCase {
    const char* what;
    std::vector<Step> steps;
    // D: onPointerDown, d: onDrag, U: onPointerUp, in call order.
    const char* calls;
    bool pressedAfter;
};

// gtest finds this operator through the namespace of PadCase and prints the description of a
// failing case instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const PadCase& c) {
    return out << c.what;
}

class TouchPadCases : public TouchPad, public testing::WithParamInterface<PadCase> {};

TEST_P(TouchPadCases, ReportsExactlyWhatTheGateLetsThrough) {
    const PadCase& c = GetParam();
    Listen();
    Play(c.steps);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(pad_->isPressed(), c.pressedAfter);
}

using S = Step;
// A reported press gives "Dd" in its own frame and "d" in each later frame while it is held and
// the pad is on. In the fourth case On and Down give "Dd", Off silences the Up and the Frame after
// it, and the two frames after the second On add "dd". The release went unseen, so the pad still
// counts as pressed.
INSTANTIATE_TEST_SUITE_P(
    Presses, TouchPadCases,
    testing::Values(
        // The press frame already drags (pointer hooks come before the per-frame hooks); the
        // release frame does not; holding still drags every frame.
        PadCase{"a press held for two frames",
                {S::On, S::Down, S::Frame, S::Frame, S::Up},
                "DdddU",
                false},
        PadCase{"the pad starts switched off", {S::Down, S::Frame, S::Up}, "", false},
        PadCase{"a press begun while off stays unreported after switching on",
                {S::Down, S::On, S::Frame, S::Up, S::Frame},
                "",
                false},
        PadCase{"released while off: the press goes on and drags at once when back on",
                {S::On, S::Down, S::Off, S::Up, S::Frame, S::On, S::Frame, S::Frame},
                "Dddd",
                true},
        // The second press is not reported (its frame only drags); its release ends the first.
        PadCase{"the next release after that ends the press",
                {S::On, S::Down, S::Off, S::Up, S::On, S::Frame, S::Down, S::Up},
                "DdddU",
                false},
        PadCase{"switching off and on again keeps the press",
                {S::On, S::Down, S::Off, S::Frame, S::On, S::Frame, S::Up},
                "DddU",
                false}),
    [](const testing::TestParamInfo<PadCase>& param) {
        // gtest allows only letters, digits and underscores in test names, so the index is used
        // rather than the text in what.
        return "Case" + std::to_string(param.index);
    });

TEST_F(TouchPad, WithoutListenersPressesStillMoveIsPressed) {
    pad_->enable = true;
    Play({Step::Down});
    EXPECT_TRUE(pad_->isPressed());
    Play({Step::Frame, Step::Up});
    EXPECT_FALSE(pad_->isPressed());
}

// One press is reported once, so fresh ends at 1; if both listeners were kept, old would be 1 as
// well.
TEST_F(TouchPad, AssigningAListenerReplacesTheOldOne) {
    int old = 0;
    int fresh = 0;
    pad_->enable = true;
    pad_->onPointerDown = [&old] { ++old; };
    pad_->onPointerDown = [&fresh] { ++fresh; };
    Play({Step::Down, Step::Up});
    EXPECT_EQ(old, 0);
    EXPECT_EQ(fresh, 1);
}

}  // namespace
