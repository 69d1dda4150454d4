#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/ui/RectTransform.h"
#include "framework/Movement2D/VGridMovement2D.h"
#include "scene/ExtrasScene.h"
#include "support/EngineFixture.h"

namespace {

using engine::Input;
using engine::KeyCode;

// The extras demo as a person uses it: keys and the on-screen pad move the character a cell,
// the wheel zooms the camera within its limits.
class ExtrasSceneTest : public testing_support::EngineFixture {
protected:
    ExtrasSceneTest() {
        GetEngine().LoadScene(scene::ExtrasScene::Build);
        RunFrames(2);
    }
    engine::Vector3 Character() { return Find("Character").GetTransform().Position(); }
    void Tap(const char* button, bool down) {
        const auto center =
            Find(button).GetComponent<engine::RectTransform>()->ScreenRect().Center();
        Input::FeedPointerButton(0, down, center);
    }
};

TEST_F(ExtrasSceneTest, KeysAndThePadMoveTheCharacterCellByCell) {
    // Held a little longer than the pause between moves, shorter than a move.
    Input::FeedKey(KeyCode::RightArrow, true);
    RunFrames(6);
    Input::FeedKey(KeyCode::RightArrow, false);
    RunSeconds(1.0);
    EXPECT_NEAR(Character().x, 1.0f, 0.051f);
    EXPECT_NEAR(Character().y, 0.0f, 1e-5f);

    Tap("Up Button", true);
    RunFrames(6);
    Tap("Up Button", false);
    RunSeconds(1.0);
    EXPECT_NEAR(Character().y, 1.0f, 0.051f) << "the on-screen pad counts as a held key";
}

TEST_F(ExtrasSceneTest, TheWheelZoomsTheFittedCameraWithinItsLimits) {
    engine::Camera& camera = *engine::Camera::Main();
    EXPECT_LT(camera.rect.height, 1.0f) << "a portrait screen gets bars above and below 16:9";
    const float start = camera.orthographicSize;
    for (int notch = 0; notch < 40; ++notch) {
        Input::FeedScroll(1.0f);
        RunFrames(1);
    }
    RunSeconds(2.0);
    EXPECT_LT(camera.orthographicSize, start);
    EXPECT_GE(camera.orthographicSize, 2.0f - 1e-3f) << "held at the closest zoom";
}

}  // namespace
