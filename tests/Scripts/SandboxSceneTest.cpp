/*
 * Loads the sandbox scene and taps it at screen positions, as a player would, then lets frames run
 * and looks at the outcome. One test follows the panel through hiding and showing again, the other
 * a disc from the tap to its resting place. Each tap takes two frames, one for the press and one
 * for the release.
 */
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/input/Input.h"
#include "engine/ui/RectTransform.h"
#include "scene/SandboxScene.h"
#include "support/EngineFixture.h"

namespace {

// The sandbox through the real pointer path: input, UI routing, physics, tweens.
class SandboxSceneTest : public testing_support::EngineFixture {
protected:
    SandboxSceneTest() { GetEngine().LoadScene(scene::SandboxScene::Build); }

    void Tap(engine::Vector2 at) {
        engine::Input::FeedPointerButton(0, true, at);
        RunFrames(1);
        engine::Input::FeedPointerButton(0, false, at);
        RunFrames(1);
    }
    engine::Vector2 CentreOf(const char* name) {
        engine::SceneObject* object = GetScene().Find(name);
        EXPECT_NE(object, nullptr) << name;
        engine::Rectangle rect = object->GetComponent<engine::RectTransform>()->ScreenRect();
        return {rect.x + rect.width / 2, rect.y + rect.height / 2};
    }
};

TEST_F(SandboxSceneTest, PanelButtonHidesAndShowsThePanel) {
    RunFrames(2);
    engine::SceneObject* panel = GetScene().Find("Panel");
    ASSERT_NE(panel, nullptr);
    Tap(CentreOf("Panel Button"));
    // Twenty frames are a third of a second, enough for the shrink to finish and deactivate the
    // panel.
    RunFrames(20);
    EXPECT_FALSE(panel->ActiveSelf()) << "hidden once the shrink is over";
    Tap(CentreOf("Panel Button"));
    RunFrames(20);
    EXPECT_TRUE(panel->ActiveSelf());
    EXPECT_EQ(panel->GetTransform().LocalScale(), engine::Vector3::One());
}

TEST_F(SandboxSceneTest, TappingTheBoxDropsADiscThatComesToRest) {
    RunFrames(2);
    engine::SceneObject* discs = GetScene().Find("Discs");
    ASSERT_NE(discs, nullptr);
    // Counted beforehand so that the check does not depend on how many discs the scene starts
    // with.
    std::size_t before = discs->ChildCount();
    Tap({540.0f, 700.0f});
    EXPECT_EQ(discs->ChildCount(), before + 1);
    RunFrames(300);
    // The new disc is taken to be the last child, after 300 frames (5 s) of falling and settling.
    engine::Vector3 resting = discs->Children().back()->GetTransform().Position();
    EXPECT_LT(resting.y, 0.0f) << "it fell into the box";
    EXPECT_GT(resting.y, -6.0f) << "and stayed above the floor";
}

}  // namespace
