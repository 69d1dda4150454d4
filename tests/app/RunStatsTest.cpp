#include "app/RunStats.h"

#include <gtest/gtest.h>

#include "Scripts/GameManager.h"
#include "engine/core/Scene.h"
#include "support/EngineFixture.h"

namespace {

class RunStatsLife : public testing_support::EngineFixture {};

// The game manager goes first when the scene is torn down; the figures must not make a bare
// new one just to unsubscribe from it.
TEST_F(RunStatsLife, OutlivingTheGameManagerMakesNoNewOne) {
    engine::Scene& scene = GetScene();
    engine::SceneObject& game = scene.CreateObject("Game");
    game.AddComponent<GameManager>();
    engine::SceneObject& stats = scene.CreateObject("Run Stats");
    stats.AddComponent<app::RunStats>();
    RunFrames(1);

    scene.Destroy(game);
    RunFrames(1);
    ASSERT_EQ(scene.FindFirst<GameManager>(), nullptr);
    scene.Destroy(stats);
    RunFrames(1);
    EXPECT_EQ(scene.FindFirst<GameManager>(), nullptr);
}

}  // namespace
