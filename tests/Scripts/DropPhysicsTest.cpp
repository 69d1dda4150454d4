#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Random.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "framework/Object/VObjectPooler.h"
#include "scene/MainScene.h"
#include "support/EngineFixture.h"

namespace {

// Two pixels of the 60 px a metre view.
constexpr float kTwoPixels = 2.0f / 60.0f;
// The opening ends after a second and the first ball comes half a second later.
constexpr int kFramesToFirstBall = 92;

// Drops through the authored main scene: real physics, the pad fed through the pointer path.
class DropPhysicsTest : public testing_support::EngineFixture {
protected:
    DropPhysicsTest() {
        UserPrefs::GuideShowed(true);
        engine::Random::InitState(3);
        GetEngine().LoadScene(scene::MainScene::Build);
    }

    static BallManager& Manager() { return *BallManager::Instance(); }
    static BallPrefab* Held() { return Manager().currnentBall.Get(); }
    static engine::Vector2 ScreenOf(float worldX) {
        return {engine::Camera::Main()->WorldToScreenPoint({worldX, 0, 0}).x, 800.0f};
    }
    static float RadiusOf(BallPrefab& ball) {
        return ball.GetTransform().LocalScale().x * ball.Radios();
    }
    static std::vector<BallPrefab*> BallsInPlay() {
        std::vector<BallPrefab*> balls;
        for (engine::SceneObject* object : Manager().ballPooler->GetSceneObject().Children()) {
            if (!object->ActiveInHierarchy()) continue;
            BallPrefab* ball = object->GetComponent<BallPrefab>();
            if (ball != nullptr && ball != Held()) balls.push_back(ball);
        }
        return balls;
    }
    // Waits for the next held ball (at most a second) and taps the pad at `worldX`.
    void TapAt(float worldX) {
        for (int i = 0; i < 60 && Held() == nullptr; ++i)
            RunFrames(1);
        ASSERT_NE(Held(), nullptr) << "no ball to drop";
        engine::Input::FeedPointerButton(0, true, ScreenOf(worldX));
        RunFrames(1);
        engine::Input::FeedPointerButton(0, false, ScreenOf(worldX));
        RunFrames(1);
    }
};

TEST_F(DropPhysicsTest, BallsTappedAtOneSpotDoNotBalanceInAColumn) {
    RunFrames(kFramesToFirstBall);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE("tap " + std::to_string(i + 1));
        TapAt(0.0f);
        if (HasFatalFailure()) return;
    }
    RunSeconds(3.0);
    ASSERT_EQ(Manager().DropCount(), 15);
    EXPECT_FALSE(GameManager::Instance().IsGameOver()) << "15 balls filled the box";

    const std::vector<BallPrefab*> balls = BallsInPlay();
    ASSERT_GE(balls.size(), 3u);
    float low = balls.front()->GetTransform().Position().x;
    float high = low;
    float largestRadius = 0.0f;
    for (BallPrefab* ball : balls) {
        const float x = ball->GetTransform().Position().x;
        low = std::min(low, x);
        high = std::max(high, x);
        largestRadius = std::max(largestRadius, RadiusOf(*ball));
    }
    EXPECT_GT(high - low, largestRadius)
        << balls.size() << " balls rest between x = " << low << " and x = " << high;
}

TEST_F(DropPhysicsTest, ATapLeavesNoVisibleTraceOnTheDrop) {
    RunFrames(kFramesToFirstBall);
    BallPrefab* ball = Held();
    ASSERT_NE(ball, nullptr);
    TapAt(0.0f);
    RunFrames(10);
    EXPECT_LT(std::abs(ball->GetTransform().Position().x), 0.25f / 60.0f)
        << "the release moved the ball by a visible amount";
}

struct WallCase {
    int cost;
    float side;  // -1 the left wall, +1 the right one
};

class DropAtWallTest : public DropPhysicsTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(DropAtWallTest, ABallAimedFlushAgainstAWallFallsStraightAndLandsWhereAimed) {
    const WallCase& param = GetParam();
    RunFrames(kFramesToFirstBall - 12);
    ASSERT_EQ(Held(), nullptr);
    Manager().nextBall = Manager().GetBallEntry(param.cost - 1);
    RunFrames(12);
    BallPrefab* ball = Held();
    ASSERT_NE(ball, nullptr);
    ASSERT_EQ(ball->Cost(), param.cost);

    engine::Input::FeedPointerButton(0, true, ScreenOf(0.0f));
    RunFrames(1);
    engine::Input::FeedPointerMove(ScreenOf(param.side * 100.0f));  // well past the wall
    RunFrames(40);
    const float aimed = ball->GetTransform().Position().x;
    ASSERT_NEAR(aimed, param.side * (GameConfig::DragLimitPos - RadiusOf(*ball)), 1e-3f)
        << "the ball is not held flush against the wall";
    engine::Input::FeedPointerButton(0, false, ScreenOf(param.side * 100.0f));

    float worst = 0.0f;
    for (int frame = 0; frame < 150; ++frame) {
        RunFrames(1);
        worst = std::max(worst, std::abs(ball->GetTransform().Position().x - aimed));
    }
    EXPECT_LT(ball->GetTransform().Position().y, -12.0f + RadiusOf(*ball) + 0.05f)
        << "not on the floor";
    EXPECT_NEAR(ball->GetTransform().Position().x, aimed, kTwoPixels) << "landed off the aim";
    EXPECT_LT(worst, kTwoPixels) << "strayed from the aim on the way down";
}

INSTANTIATE_TEST_SUITE_P(EveryHeldSizeAtBothWalls, DropAtWallTest,
                         ::testing::Values(WallCase{1, -1}, WallCase{2, -1}, WallCase{3, -1},
                                           WallCase{4, -1}, WallCase{5, -1}, WallCase{1, 1},
                                           WallCase{2, 1}, WallCase{3, 1}, WallCase{4, 1},
                                           WallCase{5, 1}),
                         [](const ::testing::TestParamInfo<WallCase>& test) {
                             return std::string(test.param.side < 0 ? "Left" : "Right") + "Cost" +
                                    std::to_string(test.param.cost);
                         });

}  // namespace
