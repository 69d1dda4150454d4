/*
 * Plays drops through the main scene and measures how the balls fall, settle, sleep, wake and
 * merge. The fixture seeds the random generator and loads the scene; each test then runs a set
 * number of frames to reach the first held ball, or stops just short of it to choose that ball's
 * cost. Taps press and release the pointer over a world x, and the released ball passes from the
 * held slot to the balls in play, whose positions the tests compare. Nothing moves between calls
 * that run frames, so the frame counts are part of each test's logic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameConfig.h"
#include "Scripts/GameManager.h"
#include "Scripts/UserPrefs.h"
#include "engine/core/Random.h"
#include "engine/input/Input.h"
#include "engine/physics/Rigidbody.h"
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
    // The seed is set before the scene is built, so random draws made during or after loading
    // repeat from run to run.
    DropPhysicsTest() {
        UserPrefs::GuideShowed(true);
        engine::Random::InitState(3);
        GetEngine().LoadScene(scene::MainScene::Build);
    }

    static BallManager& Manager() { return *BallManager::Instance(); }
    static BallPrefab* Held() { return Manager().currnentBall.Get(); }
    // Only x is converted through the camera; the screen y stays at 800 for each tap, since these
    // tests aim sideways alone.
    static engine::Vector2 ScreenOf(float worldX) {
        return {engine::Camera::Main()->WorldToScreenPoint({worldX, 0, 0}).x, 800.0f};
    }
    // Uses the local scale, so the result is a world radius only while the ball's parents are
    // unscaled.
    static float RadiusOf(BallPrefab& ball) {
        return ball.GetTransform().LocalScale().x * ball.Radios();
    }
    // Skips inactive pool objects and the ball still in hand. The result follows the pool's child
    // order, which the index-by-index position comparison further down relies on.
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
        // Up to 60 frames go by before the failure. Press and release each get a frame of their
        // own, so the game sees both.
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
        // A failed ASSERT inside TapAt returns from TapAt alone, so the loop has to stop itself.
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
    // In a balanced column the centres would share nearly one x and the spread would be close to
    // 0; here it must exceed the largest ball's radius.
    EXPECT_GT(high - low, largestRadius)
        << balls.size() << " balls rest between x = " << low << " and x = " << high;
}

TEST_F(DropPhysicsTest, ATapLeavesNoVisibleTraceOnTheDrop) {
    RunFrames(kFramesToFirstBall);
    // Kept before the tap, because after the release Held() no longer gives this ball.
    BallPrefab* ball = Held();
    ASSERT_NE(ball, nullptr);
    TapAt(0.0f);
    RunFrames(10);
    EXPECT_LT(std::abs(ball->GetTransform().Position().x), 0.25f / 60.0f)
        << "the release moved the ball by a visible amount";
}

// A board that has come to rest stops costing solver time, and a ball dropped on it still
// wakes it and merges. Costs are chosen through the preview, so the pile is the same each run.
TEST_F(DropPhysicsTest, ABoardAtRestFallsAsleepAndADroppedBallWakesItAndMerges) {
    // Stops at frame 80, after the opening but before the first ball, so that nextBall can still
    // decide what comes into the hand.
    RunFrames(kFramesToFirstBall - 12);
    // Two dozen small balls in layers, then a 5 on top.
    constexpr int kDrops = 25;
    const float xs[] = {-6.0f, -2.0f, 2.0f, 6.0f, -4.0f, 0.0f, 4.0f};
    for (int i = 0; i < kDrops; ++i) {
        ASSERT_EQ(Held(), nullptr);
        // The costs cycle 1, 4, 3, 2 for i = 0 to 3 and start again; i = 24 gives the 5. Entries
        // count from 0, hence cost - 1.
        const int cost = i + 1 == kDrops ? 5 : 1 + (i * 3) % 4;
        Manager().nextBall = Manager().GetBallEntry(cost - 1);
        TapAt(i + 1 == kDrops ? 0.0f : xs[i % 7]);
        if (HasFatalFailure()) return;
        // Lets the released ball leave the hand, so the next round starts with an empty one and
        // sets nextBall before the next ball appears.
        for (int frame = 0; frame < 10 && Held() != nullptr; ++frame)
            RunFrames(1);
    }
    // The next held ball is a 5, for the 5 that went down last.
    Manager().nextBall = Manager().GetBallEntry(4);
    auto pose = [] {
        std::vector<engine::Vector3> at;
        for (BallPrefab* ball : BallsInPlay())
            at.push_back(ball->GetTransform().Position());
        return at;
    };
    // A different number of balls means a merge or a new arrival, so it counts as a huge move; it
    // also keeps the index within both lists.
    auto moved = [](const std::vector<engine::Vector3>& a, const std::vector<engine::Vector3>& b) {
        if (a.size() != b.size()) return 1e9f;
        float most = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i)
            most = std::max(most, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y));
        return most;
    };
    // At rest: half a second in which no ball goes 1 cm.
    bool rested = false;
    // At most 40 windows of 30 frames, which is the 20 s named in the failure message.
    for (int window = 0; window < 40 && !rested; ++window) {
        std::vector<engine::Vector3> before = pose();
        RunFrames(30);
        rested = moved(before, pose()) < 0.01f;
    }
    ASSERT_TRUE(rested) << "the board is still moving 20 s after the last drop";
    auto awake = [] {
        int count = 0;
        for (BallPrefab* ball : BallsInPlay())
            count += ball->GetSceneObject().GetComponent<engine::Rigidbody>()->IsAwake() ? 1 : 0;
        return count;
    };
    // Lying still comes before sleeping: bodies get up to 180 more frames to drop off, and the
    // loop ends as soon as none is awake.
    int frames = 0;
    for (; frames < 180 && awake() > 0; ++frames)
        RunFrames(1);
    ASSERT_EQ(awake(), 0) << "still awake 3 s after coming to rest";

    BallPrefab* target = nullptr;
    // Merges may have made further 5s, so the highest one is taken as the target.
    for (BallPrefab* ball : BallsInPlay()) {
        if (ball->Cost() == 5 && (target == nullptr || ball->GetTransform().Position().y >
                                                           target->GetTransform().Position().y))
            target = ball;
    }
    ASSERT_NE(target, nullptr);
    for (int frame = 0; frame < 60 && Held() == nullptr; ++frame)
        RunFrames(1);
    ASSERT_NE(Held(), nullptr);
    ASSERT_EQ(Held()->Cost(), 5);
    const int merges = Manager().MergeCount();
    const int score = GameManager::Instance().CurrnetScore();
    // Positions are saved before the drop and leave out the target, whose own merge would
    // otherwise pass for a neighbour being pushed.
    std::vector<std::pair<BallPrefab*, engine::Vector3>> resting;
    for (BallPrefab* ball : BallsInPlay()) {
        if (ball != target) resting.emplace_back(ball, ball->GetTransform().Position());
    }
    TapAt(target->GetTransform().Position().x);
    int mostAwake = 0;
    for (int frame = 0; frame < 120; ++frame) {
        RunFrames(1);
        mostAwake = std::max(mostAwake, awake());
    }
    // The dropped ball is awake itself and counts as one, so only a second awake ball shows that
    // the board was disturbed.
    EXPECT_GT(mostAwake, 1) << "the drop woke nothing on the board";
    // The 6 may go on to merge with another.
    EXPECT_GE(Manager().MergeCount(), merges + 1);
    EXPECT_GE(GameManager::Instance().CurrnetScore(), score + 25);
    // The 6 grows into its place and pushes its neighbours: woken, they move on screen too.
    float most = 0.0f;
    for (const auto& [ball, before] : resting) {
        engine::Vector3 shift = ball->GetTransform().Position() - before;
        most = std::max(most, std::hypot(shift.x, shift.y));
    }
    EXPECT_GT(most, 0.01f) << "no ball of the board moved";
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
    // Set at frame 80 with the hand empty; the 12 frames that follow bring this ball into it.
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
    // The pointer is far outside, so the aim is clamped to where the ball's edge, not its centre,
    // meets the limit.
    ASSERT_NEAR(aimed, param.side * (GameConfig::DragLimitPos - RadiusOf(*ball)), 1e-3f)
        << "the ball is not held flush against the wall";
    // Released at the same far point, so that letting go does not shift the aim.
    engine::Input::FeedPointerButton(0, false, ScreenOf(param.side * 100.0f));

    float worst = 0.0f;
    for (int frame = 0; frame < 150; ++frame) {
        RunFrames(1);
        // Tracked in each frame, since a ball could bounce off the wall and still come to rest on
        // its aim.
        worst = std::max(worst, std::abs(ball->GetTransform().Position().x - aimed));
    }
    // The floor is at y = -12, so a ball of radius 0.5 rests at -11.5 and passes below -11.45.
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
                             // Builds a distinct name for each case from letters and digits: cost
                             // 3 at side -1 becomes LeftCost3.
                             return std::string(test.param.side < 0 ? "Left" : "Right") + "Cost" +
                                    std::to_string(test.param.cost);
                         });

}  // namespace
