#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Scripts/BallEntry.h"
#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/BallSO.h"
#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "Scripts/MergeCombo.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Color32.h"
#include "engine/render/RenderFixture.h"
#include "engine/render/SpriteRenderer.h"
#include "framework/Object/VObjectPooler.h"
#include "scene/MainScene.h"

namespace {

// The drawn main scene: what a player sees of the balls, with the HUD over the world.
class HudLayoutTest : public render_testing::RenderFixture {
protected:
    HudLayoutTest() {
        UserPrefs::GuideShowed(true);
        GetEngine().LoadScene(scene::MainScene::Build);
        RunFrames(92);  // the opening and the first ball
    }

    static engine::Color32 ToColor32(engine::Color color) {
        auto channel = [](float value) {
            return static_cast<std::uint8_t>(std::lround(value * 255));
        };
        return {channel(color.r), channel(color.g), channel(color.b), 255};
    }

    // Share of sample points on rings around the ball's centre (clear of its number) that show
    // the colour: anything drawn over the ball shows up as a miss.
    double ShareShowing(const BallPrefab& ball, engine::Color32 color) {
        const engine::Vector3 centre = ball.GetTransform().Position();
        const float radius = ball.GetTransform().LocalScale().x * ball.Radios();
        int hits = 0;
        int samples = 0;
        for (float ring : {0.6f, 0.75f, 0.88f}) {
            for (int step = 0; step < 48; ++step) {
                const float angle = static_cast<float>(step) * 6.2831853f / 48.0f;
                const engine::Vector3 at{centre.x + ring * radius * std::cos(angle),
                                         centre.y + ring * radius * std::sin(angle), 0.0f};
                ++samples;
                if (render_testing::Near(WorldPixel(at), color, 6)) ++hits;
            }
        }
        return static_cast<double>(hits) / samples;
    }
};

TEST_F(HudLayoutTest, TheHeldBallStaysInSightWhereverItIsAimed) {
    BallManager& balls = *BallManager::Instance();
    ASSERT_NE(balls.currnentBall.Get(), nullptr);
    const float spawnY = balls.currnentBall->GetTransform().Position().y;
    // Every size a player can hold, at both walls and between.
    for (int cost = 0; cost < GameConfig::MaxSpawnLevel; ++cost) {
        BallPrefab* held = balls.currnentBall.Get();
        ASSERT_NE(held, nullptr);
        held->SetBall(*balls.GetBallEntry(cost), nullptr);
        const float radius = held->GetTransform().LocalScale().x * held->Radios();
        const float limit = GameConfig::DragLimitPos - radius;
        for (float x : {-limit, -limit / 2, 0.0f, limit / 2, limit}) {
            held->GetTransform().SetPosition({x, spawnY, 0.0f});
            RunFrames(1);
            EXPECT_GE(ShareShowing(*held, ToColor32(balls.GetBallEntry(cost)->color)), 0.97)
                << "a " << cost + 1 << " held at x = " << x << " is hidden";
        }
    }
}

TEST_F(HudLayoutTest, TheBallThatEndsTheGameIsInSightWhileACombosLabelShows) {
    // A run of merges has its label up when a landed ball reaches the deadline.
    MergeCombo* combo = GetScene().FindFirst<MergeCombo>();
    ASSERT_NE(combo, nullptr);
    combo->SetCombo();
    combo->SetCombo();
    ASSERT_TRUE(combo->txtCombo->GetSceneObject().ActiveSelf());

    BallManager& balls = *BallManager::Instance();
    const float deadlineY = 7.6f;
    for (float x : {0.0f, 3.0f}) {
        BallPrefab* ball = balls.GetBall(4, {x, deadlineY - 0.6f, 0.0f}, true);
        ASSERT_NE(ball, nullptr);
        ball->SetIsCanDead(true);
    }
    RunFrames(1);
    ASSERT_TRUE(GameManager::Instance().IsGameOver());
    RunSeconds(0.7);  // past the camera's shake, before the game-over screen

    int red = 0;
    for (engine::SceneObject* object : balls.ballPooler->GetSceneObject().Children()) {
        auto* ball = object->GetComponent<BallPrefab>();
        auto* body = object->GetComponent<engine::SpriteRenderer>();
        if (!object->ActiveInHierarchy() || ball == nullptr || body == nullptr) continue;
        if (body->color != ball->warningColor) continue;
        ++red;
        EXPECT_GE(ShareShowing(*ball, ToColor32(ball->warningColor)), 0.97)
            << "the red ball is covered";
    }
    EXPECT_EQ(red, 1) << "one ball shows the warning colour";
}

}  // namespace
