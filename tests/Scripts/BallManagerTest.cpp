#include "Scripts/BallManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "Scripts/GameConfig.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "support/AllocationCounter.h"
#include "support/MergePlayFixture.h"

namespace {

using merge_testing::MergePlayFixture;
using merge_testing::PlaySettings;

class Aiming : public MergePlayFixture {
protected:
    /// Replaces the previewed ball so that the next held ball has `cost`.
    void NextHeldCost(int cost) { Manager().nextBall = &EntryOfCost(cost); }

    /// Drops the held ball and waits for a ball of `cost` to be held.
    void HoldBallOfCost(int cost) {
        // The preview must be replaced before the drop: the ball that comes after the wait is the
        // one nextBall points to, while the ball now in hand keeps its cost and falls.
        NextHeldCost(cost);
        Press(0.0f);
        Release(0.0f);
        // A failed ASSERT returns from this helper only, so the calling test carries on after it.
        ASSERT_TRUE(RunUntilHeld());
        ASSERT_EQ(Manager().currnentBall->Cost(), cost);
    }

    // Call this only while a ball is held. Between a release and the next spawn currnentBall is
    // empty and there is nothing to read a position from.
    engine::Vector3 HeldPosition() { return Manager().currnentBall->GetTransform().Position(); }
};

TEST_F(Aiming, ThePreviewShowsTheNextHeldBallAndAFreshDraw) {
    // A fixed seed, set before the game draws anything, gives the same series of balls on each
    // run.
    engine::Random::InitState(7);
    LoadAndStart();
    for (int drop = 0; drop < 12; ++drop) {
        // Remembered before the drop, because nextBall already points to a fresh draw by the time
        // this entry's ball is held.
        const BallEntry* previewed = Manager().nextBall;
        ASSERT_NE(previewed, nullptr);
        EXPECT_EQ(previewCost_->text, std::to_string(previewed->cost));
        EXPECT_EQ(previewBall_->color, previewed->color);
        engine::Color frame = previewed->color;
        frame.a = 0.6f;
        EXPECT_EQ(previewFrame_->color, frame) << "the frame keeps alpha 0.6, not the entry's 0.3";
        EXPECT_GE(previewed->cost, 1);
        EXPECT_LE(previewed->cost, GameConfig::MaxSpawnLevel);

        Press(0.0f);
        Release(0.0f);
        ASSERT_TRUE(RunUntilHeld());
        BallPrefab& held = *Manager().currnentBall;
        EXPECT_EQ(held.Entry, previewed) << "the held ball is the entry the preview showed";
        EXPECT_EQ(held.GetTransform().Position(), (engine::Vector3{0.0f, 10.0f, 0.0f}));
        // A held ball stays out of the physics; otherwise it would sink from y 10 before the
        // player lets go.
        EXPECT_FALSE(Simulated(held));
    }
}

// One pointer position and the x the ball should end at. The limit is 8.2 minus the radius, so the
// ball's edge stops at the container rather than its centre: 8.2 - 1 = 7.2 for cost 4 and 8.2 -
// 0.25 = 7.95 for cost 1. A pointer inside the limit, such as 7.1 for cost 4, passes through
// unchanged.
struct ClampCase {
    int cost;
    float pointerX;
    float expectedX;
};

std::ostream& operator<<(std::ostream& out, const ClampCase& c) {
    return out << "cost " << c.cost << " at " << c.pointerX;
}

class AimingClamp : public Aiming, public testing::WithParamInterface<ClampCase> {};

TEST_P(AimingClamp, TheHeldBallFollowsThePointerWithinTheContainer) {
    const ClampCase& c = GetParam();
    LoadAndStart();
    HoldBallOfCost(c.cost);
    // The press has to come first, since a pointer that moves without one drags nothing.
    Press(0.0f);
    MoveTo(c.pointerX);
    EXPECT_NEAR(HeldPosition().x, c.expectedX, 1e-4f);
    EXPECT_FLOAT_EQ(HeldPosition().y, 10.0f) << "only x follows the pointer";
    EXPECT_NEAR(GuideLine().GetTransform().Position().x, c.expectedX, 1e-4f);
    EXPECT_FLOAT_EQ(GuideLine().GetTransform().Position().y, 0.0f);
}

// Radius = scale x 0.5: cost 4 has r = 1 (limit 7.2), cost 1 has r = 0.25 (limit 7.95).
INSTANTIATE_TEST_SUITE_P(Limits, AimingClamp,
                         testing::Values(ClampCase{4, -20.0f, -7.2f}, ClampCase{4, 20.0f, 7.2f},
                                         ClampCase{4, 7.1f, 7.1f}, ClampCase{4, -3.0f, -3.0f},
                                         ClampCase{1, 20.0f, 7.95f}, ClampCase{1, -8.0f, -7.95f}));

TEST_F(Aiming, TheGuideLineShowsWhilePressedAtTheHeldBallsWidth) {
    LoadAndStart();
    HoldBallOfCost(4);
    EXPECT_FALSE(GuideLine().ActiveSelf());
    Press(0.0f);
    EXPECT_TRUE(GuideLine().ActiveSelf());
    EXPECT_EQ(GuideLine().GetTransform().LocalScale(), (engine::Vector3{5.0f, 20.0f, 1.0f}))
        << "2.5 x the ball's scale of 2; y and z kept";
    Release(0.0f);
    EXPECT_FALSE(GuideLine().ActiveSelf());
}

TEST_F(Aiming, EachDragFrameClosesTheGapByDeltaTimeTimesTheLerpSpeed) {
    PlaySettings settings;
    settings.dragLerpSpeed = 30.0f;  // x 1/60 s: half the gap per frame
    LoadAndStart(settings);
    engine::Input::FeedPointerMove(ScreenAt(4.0f));
    RunFrames(1);
    EXPECT_FLOAT_EQ(HeldPosition().x, 0.0f) << "the pointer moving without a press moves nothing";
    Press(4.0f);
    // Each drag frame covers 30 x 1/60 = 0.5 of the remaining gap to the pointer at 4: 0 + 0.5 x 4
    // = 2 here, then 2 + 0.5 x 2 = 3 on the next frame.
    EXPECT_NEAR(HeldPosition().x, 2.0f, 1e-4f) << "the press frame already drags";
    RunFrames(1);
    EXPECT_NEAR(HeldPosition().x, 3.0f, 1e-4f) << "a held pointer drags every frame";
    // Taken before the release, which empties currnentBall and would leave HeldPosition without a
    // ball.
    BallPrefab& held = *Manager().currnentBall;
    Release(4.0f);
    // Within the release's invisible nudge; a drag would have closed half the gap (to 3.5).
    EXPECT_NEAR(held.GetTransform().Position().x, 3.0f, 0.005f)
        << "the release frame does not drag";
}

TEST_F(Aiming, WithNoLerpSpeedTheHeldBallNeverMoves) {
    PlaySettings settings;
    // The share of the gap closed per frame is speed times delta time, so speed 0 closes none of
    // it however many frames run.
    settings.dragLerpSpeed = 0.0f;
    LoadAndStart(settings);
    Press(5.0f);
    RunFrames(10);
    EXPECT_FLOAT_EQ(HeldPosition().x, 0.0f);
}

TEST_F(Aiming, ReleasingDropsTheBallAndTheNextComesHalfASecondLater) {
    LoadAndStart();
    BallPrefab* dropped = Manager().currnentBall.Get();
    const BallEntry* previewed = Manager().nextBall;
    Press(3.0f);
    Release(3.0f);
    // One release does three things together: the manager lets go of the ball, the pad is switched
    // off for the wait, and the ball joins the physics.
    EXPECT_FALSE(Manager().currnentBall);
    EXPECT_FALSE(Pad().enable);
    EXPECT_TRUE(Simulated(*dropped));
    RunFrames(5);
    EXPECT_LT(dropped->GetTransform().Position().y, 10.0f) << "it falls";
    EXPECT_NEAR(dropped->GetTransform().Position().x, 3.0f, 0.01f);

    // The five frames above and these 0.4 s make about 0.48 s, just short of the 0.5 s wait; the
    // further 0.1 s below goes past it.
    RunSeconds(0.4);
    EXPECT_FALSE(Manager().currnentBall) << "not before 0.5 s";
    RunSeconds(0.1);
    ASSERT_TRUE(Manager().currnentBall) << "by 0.5 s";
    EXPECT_EQ(Manager().currnentBall->Entry, previewed);
    EXPECT_NE(Manager().currnentBall.Get(), dropped);
    EXPECT_TRUE(Pad().enable);
}

TEST_F(Aiming, APressDuringTheWaitIsNeverReported) {
    LoadAndStart();
    Press(0.0f);
    Release(0.0f);
    Press(-4.0f);  // held through the wait
    ASSERT_TRUE(RunUntilHeld());
    RunFrames(3);
    // The pad was off when this press began, so switching it on again does not turn the pointer
    // that is still down into a press.
    EXPECT_FALSE(Pad().isPressed());
    EXPECT_FALSE(GuideLine().ActiveSelf());
    EXPECT_FLOAT_EQ(HeldPosition().x, 0.0f) << "the held pointer does not drag";
    Release(-4.0f);
    ASSERT_TRUE(Manager().currnentBall) << "its release drops nothing";
    EXPECT_FALSE(Simulated(*Manager().currnentBall));

    Press(-4.0f);
    EXPECT_TRUE(GuideLine().ActiveSelf()) << "a new press is";
    EXPECT_NEAR(HeldPosition().x, -4.0f, 1e-4f);
}

TEST_F(Aiming, GameOverWhileAimingLeavesTheBallInTheAirAndANewGameClearsIt) {
    LoadAndStart();
    // Game over empties currnentBall, so the ball is kept here to show that it stays visible where
    // it was, without physics.
    BallPrefab* held = Manager().currnentBall.Get();
    Press(2.0f);
    Game().GameOver();
    RunFrames(30);
    EXPECT_FALSE(Manager().currnentBall);
    EXPECT_FALSE(Pad().enable);
    EXPECT_FALSE(GuideLine().ActiveSelf());
    EXPECT_FALSE(Simulated(*held));
    EXPECT_TRUE(held->GetSceneObject().ActiveSelf());
    EXPECT_NEAR(held->GetTransform().Position().x, 2.0f, 1e-4f);
    Release(2.0f);

    Game().Restart();
    EXPECT_TRUE(ActiveBalls().empty()) << "the board is empty at once";
    // A new game also waits before its first ball, as after a drop.
    RunSeconds(0.4);
    EXPECT_TRUE(ActiveBalls().empty());
    ASSERT_TRUE(RunUntilHeld(12));
    EXPECT_EQ(ActiveBalls().size(), 1u);
}

TEST_F(Aiming, AStopBeforeTheBallComesCancelsTheSpawn) {
    LoadAndStart();
    Press(0.0f);
    Release(0.0f);
    Manager().StopSpawn();
    // Twice the usual wait, so a spawn that was merely delayed would show up. The pad stays off
    // because it comes back on with the next ball.
    RunSeconds(1.0);
    EXPECT_FALSE(Manager().currnentBall);
    EXPECT_FALSE(Pad().enable);
    EXPECT_EQ(ActiveBalls().size(), 1u) << "only the dropped ball";
}

TEST_F(Aiming, APositionOutsideTheCatalogueIsLoggedAndMakesNoBall) {
    LoadAndStart();
    engine::LogCapture log;
    const std::size_t before = ActiveBalls().size();
    // Valid positions run from 0 to 10, so 11 is the first past the end and -2 lies before the
    // start. Each lookup logs one error, hence the count of two.
    EXPECT_EQ(Manager().GetBall(11, {0.0f, 0.0f, 0.0f}, true), nullptr);
    EXPECT_EQ(Manager().GetBallEntry(-2), nullptr);
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 2u);
    EXPECT_EQ(ActiveBalls().size(), before) << "no ball was taken from the pool";
}

TEST_F(Aiming, ABallTakenAgainFromThePoolStartsAtRest) {
    LoadAndStart();
    BallPrefab& falling = Place(6, {-5.0f, 5.0f, 0.0f});
    RunFrames(20);
    // Makes sure there is a speed to carry over; with a slow ball the final check would pass even
    // if nothing were reset.
    ASSERT_LT(falling.GetSceneObject().GetComponent<engine::Rigidbody>()->LinearVelocity().y,
              -3.0f);
    Manager().ReturnBall(falling);
    BallPrefab& again = Place(6, {5.0f, 5.0f, 0.0f});
    ASSERT_EQ(&again, &falling) << "the pool hands the same ball out again";
    RunFrames(1);
    EXPECT_GT(again.GetSceneObject().GetComponent<engine::Rigidbody>()->LinearVelocity().y, -1.0f)
        << "one frame of gravity, not the speed of its last fall";
}

TEST_F(Aiming, SteadyAimingAllocatesNothing) {
    LoadAndStart();
    Press(0.0f);
    MoveTo(3.0f);
    RunFrames(30);  // every pool, list and string has reached its size
    const long before = testing_support::AllocationCount();
    // The target swaps sides on each step, so the ball is really dragged in the measured frames
    // and does not just rest at the pointer.
    for (int i = 0; i < 30; ++i)
        MoveTo(i % 2 == 0 ? -2.0f : 2.0f);
    EXPECT_EQ(testing_support::AllocationCount(), before);
}

// The pad and the pooled balls outlive a ball manager whose object is destroyed: their
// callbacks must find it gone rather than call into freed memory (caught under the sanitizers).
TEST_F(Aiming, PadAndBallsOutlivingTheManagerCallNothing) {
    LoadAndStart();
    BallPrefab& lower = Place(3, {0.0f, kFloorTop + 0.75f, 0.0f});
    BallPrefab& upper = Place(3, {0.0f, kFloorTop + 4.0f, 0.0f});
    // The balls were placed while the manager existed, so they still hold whatever callback it
    // gave them when it goes away.
    GetScene().Destroy(Manager().GetSceneObject());
    RunFrames(1);
    ASSERT_EQ(BallManager::Instance(), nullptr);
    Press(1.0f);
    MoveTo(2.0f);
    Release(2.0f);
    RunFrames(90);  // the upper ball falls onto the lower one of its cost
    EXPECT_FALSE(lower.IsMerging());
    EXPECT_FALSE(upper.IsMerging());
}

// A pinch or a second finger on the held ball calls the aim off: the ball stays up, undropped,
// and the next press aims it again.
TEST_F(Aiming, APressCalledOffDropsNothingAndTheBallWaitsForTheNext) {
    LoadAndStart();
    BallPrefab* held = Manager().currnentBall.Get();
    ASSERT_NE(held, nullptr);
    Press(3.0f);
    EXPECT_TRUE(GuideLine().ActiveSelf());
    engine::Input::FeedPointerCancel(ScreenAt(3.0f));
    RunFrames(1);
    EXPECT_EQ(Manager().currnentBall.Get(), held) << "dropped by a pinch";
    EXPECT_FALSE(Simulated(*held));
    EXPECT_FALSE(GuideLine().ActiveSelf());
    EXPECT_TRUE(Pad().enable);
    EXPECT_FALSE(Pad().isPressed());
    RunSeconds(1.0);
    EXPECT_EQ(Manager().currnentBall.Get(), held) << "a ball came in its place";
    Press(-2.0f);
    Release(-2.0f);
    EXPECT_TRUE(Simulated(*held)) << "the next press and release drop it";
}

// Balls dropped at one x would land dead centre on one another and balance in a column: each
// release nudges the ball sideways, either way, by half to all of 1/600 m (a tenth of a
// pixel), never nothing and never enough to see.
TEST_F(Aiming, AReleaseNudgesTheBallATenthOfAPixelAtMostAndNeverNothing) {
    PlaySettings settings;
    settings.dragLerpSpeed = 0.0f;  // the held ball stays where it came, at x = 0
    LoadAndStart(settings);
    int left = 0;
    int right = 0;
    for (int drop = 0; drop < 30; ++drop) {
        SCOPED_TRACE(drop);
        ASSERT_TRUE(RunUntilHeld());
        BallPrefab& held = *Manager().currnentBall;
        ASSERT_FLOAT_EQ(held.GetTransform().Position().x, 0.0f);
        Press(0.0f);
        Release(0.0f);
        const float nudge = held.GetTransform().Position().x;
        EXPECT_GE(std::abs(nudge), 1.0f / 1200.0f - 1e-6f);
        EXPECT_LE(std::abs(nudge), 1.0f / 600.0f + 1e-6f);
        (nudge < 0.0f ? left : right) += 1;
        // Off the board, so that no pile under the next one pushes it.
        Manager().ReturnBall(held);
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

}  // namespace
