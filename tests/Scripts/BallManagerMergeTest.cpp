/*
 * Tests the merging of two balls of equal cost: which one glides, where and when the new ball
 * appears, and what it scores. The fixture loads a game with a chosen glide, stops its spawning
 * and clears the board, so a test has just the balls it places. Contacts come from the running
 * physics, and the tests advance frames until a pair reports that it is merging. A long, slow
 * glide is used to look into the middle of a merge, and a zero delay to finish it in the contact
 * step. Later tests cut a glide short by pause, game over or restart.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "Scripts/BallManager.h"
#include "Scripts/GameConfig.h"
#include "engine/core/Time.h"
#include "engine/render/SpriteRenderer.h"
#include "support/MergePlayFixture.h"

namespace {

using merge_testing::MergePlayFixture;
using merge_testing::PlaySettings;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

class Merging : public MergePlayFixture {
protected:
    /// Loads with the given glide and stops the game's own balls: the tests place theirs.
    void LoadBoard(float mergeDelay, float mergeSpeed = 40.0f) {
        PlaySettings settings;
        settings.mergeDelay = mergeDelay;
        settings.mergeSpeed = mergeSpeed;
        LoadAndStart(settings);
        // Spawning stops before the balls go back, so that no new one appears on the emptied
        // board.
        Manager().StopSpawn();
        for (BallPrefab* ball : ActiveBalls())
            Manager().ReturnBall(*ball);
        // Drops the sounds made so far; a test then reads its own alone.
        TakeSounds();
    }

    // The radius grows by 0.25 per cost, so a ball of cost 4 has radius 1.
    static float Radius(int cost) { return 0.25f * static_cast<float>(cost); }

    /// Two balls of `cost` at one height, just overlapping, the left one centred at `leftX`.
    std::pair<BallPrefab*, BallPrefab*> PlacePair(int cost, float leftX, float y = 0.0f) {
        // The centres are 2% closer than touching: for cost 4 they are 1.96 apart instead of 2, so
        // the contact comes in the first physics step.
        const float gap = 2.0f * Radius(cost) * 0.98f;
        BallPrefab& left = Place(cost, {leftX, y, 0.0f});
        BallPrefab& right = Place(cost, {leftX + gap, y, 0.0f});
        return {&left, &right};
    }

    // Runs up to limit frames and tells whether the ball is merging. A ball that already merges
    // costs no frame. The default of 180 is three seconds at 60 frames a second.
    bool RunUntilMerging(BallPrefab& ball, int limit = 180) {
        for (int i = 0; i < limit && !ball.IsMerging(); ++i)
            RunFrames(1);
        return ball.IsMerging();
    }

    static bool Flashed(BallPrefab& ball) {
        return ball.imgFlash->GetSceneObject().ActiveSelf() &&
               !ball.txtCost->GetSceneObject().ActiveSelf();
    }
};

struct DropCase {
    const char* what;
    bool restingTakenFirst;
};

std::ostream& operator<<(std::ostream& out, const DropCase& c) {
    return out << c.what;
}

class UpperGlides : public Merging, public testing::WithParamInterface<DropCase> {};

TEST_P(UpperGlides, TheUpperBallGlidesOntoTheLowerAndOneBallOfTheNextCostTakesTheirPlace) {
    LoadBoard(0.1f);
    // The centre height at which a ball of cost 3, with radius 0.75, rests on the floor.
    const float floorY = kFloorTop + Radius(3);
    BallPrefab* lower = nullptr;
    BallPrefab* upper = nullptr;
    if (GetParam().restingTakenFirst) {
        lower = &Place(3, {1.0f, floorY, 0.0f});
        // Three units higher but just 0.2 to the side, well within the touching distance of 1.5,
        // so it falls onto the resting ball and their heights clearly differ.
        upper = &Place(3, {1.2f, floorY + 3.0f, 0.0f});
    } else {
        upper = &Place(3, {1.2f, floorY + 3.0f, 0.0f});
        lower = &Place(3, {1.0f, floorY, 0.0f});
    }
    ASSERT_TRUE(RunUntilMerging(*lower));
    EXPECT_TRUE(upper->IsMerging());
    EXPECT_FALSE(Simulated(*upper)) << "the gliding ball leaves the physics";
    EXPECT_TRUE(Simulated(*lower));
    EXPECT_TRUE(Flashed(*upper));
    EXPECT_TRUE(Flashed(*lower));
    EXPECT_THAT(ActiveCosts(), UnorderedElementsAre(3, 3)) << "the glide takes its time";

    engine::Vector3 target = lower->GetTransform().Position();
    for (int i = 0; i < 12 && ActiveBalls().size() == 2; ++i) {
        // Read before each frame, because the lower ball leaves the board in the frame that
        // completes the merge. The last value is its place just before that.
        target = lower->GetTransform().Position();
        RunFrames(1);
    }
    ASSERT_THAT(ActiveCosts(), ElementsAre(4));
    BallPrefab& merged = *ActiveBalls().front();
    EXPECT_NEAR(merged.GetTransform().Position().x, target.x, 0.05f) << "where the lower ball was";
    EXPECT_NEAR(merged.GetTransform().Position().y, target.y, 0.05f);
    EXPECT_TRUE(Simulated(merged));
    EXPECT_FALSE(merged.IsMerging());
    // A merge scores the square of the cost: 3 * 3 = 9.
    EXPECT_EQ(Game().CurrnetScore(), 9);
    EXPECT_THAT(TakeSounds(), ElementsAre("merge"));
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, UpperGlides,
                         testing::Values(DropCase{"the resting ball taken first", true},
                                         DropCase{"the falling ball taken first", false}));

// At one height the first ball's side of x = 0 decides: it glides when right of 0, else the
// other does. So whichever ball raised it, a pair across 0 (or touching it from the right)
// always has its right ball glide. Taking the balls from the pool in either order varies which
// one's contact hook comes first.
struct PairCase {
    // With cost 4, -0.98 puts the centres at -0.98 and 0.98, and 0 puts them at 0 and 1.96. In the
    // second case a left ball that comes first is not right of 0, so the other glides; a right
    // ball that comes first is, so it glides itself.
    float leftX;
    bool rightTakenFirst;
};

std::ostream& operator<<(std::ostream& out, const PairCase& c) {
    return out << "left at " << c.leftX << (c.rightTakenFirst ? ", right taken first" : "");
}

class EqualHeights : public Merging, public testing::WithParamInterface<PairCase> {};

TEST_P(EqualHeights, ThePairAcrossTheMiddleHasItsRightBallGlide) {
    const PairCase& c = GetParam();
    // Half a second at low speed, so after a single frame the pair is still gliding and can be
    // inspected.
    LoadBoard(0.5f, 0.5f);
    const float rightX = c.leftX + 2.0f * Radius(4) * 0.98f;
    BallPrefab* left = nullptr;
    BallPrefab* right = nullptr;
    // Only the order of taking differs between the branches; the positions are the same.
    if (c.rightTakenFirst) right = &Place(4, {rightX, 0.0f, 0.0f});
    left = &Place(4, {c.leftX, 0.0f, 0.0f});
    if (!c.rightTakenFirst) right = &Place(4, {rightX, 0.0f, 0.0f});
    RunFrames(1);
    ASSERT_TRUE(left->IsMerging());
    ASSERT_TRUE(right->IsMerging());
    EXPECT_FALSE(Simulated(*right));
    EXPECT_TRUE(Simulated(*left));
}

INSTANTIATE_TEST_SUITE_P(Pairs, EqualHeights,
                         testing::Values(PairCase{-0.98f, false}, PairCase{-0.98f, true},
                                         PairCase{0.0f, false}, PairCase{0.0f, true}));

// The score is the square of the cost up to 9, as 9 gives 81. Cost 10, which makes the top-level
// ball, gives 1100, that is 1000 above its square, and a sound of its own.
struct ScoreCase {
    int cost;
    int score;
    const char* sound;
};

std::ostream& operator<<(std::ostream& out, const ScoreCase& c) {
    return out << "cost " << c.cost;
}

class MergeScore : public Merging, public testing::WithParamInterface<ScoreCase> {};

TEST_P(MergeScore, WithNoGlideTheNewBallComesInTheContactStepAtTheMovingBall) {
    const ScoreCase& c = GetParam();
    LoadBoard(0.0f);
    // The pair lies evenly about 0, with its centres at -0.98 and +0.98 radii, so the right ball
    // is the moving one.
    auto [left, right] = PlacePair(c.cost, -0.98f * Radius(c.cost), 4.0f);
    (void)left;
    RunFrames(1);
    ASSERT_THAT(ActiveCosts(), ElementsAre(c.cost + 1));
    BallPrefab& merged = *ActiveBalls().front();
    // The step's contact solving spreads the pair a little before the hooks run.
    EXPECT_NEAR(merged.GetTransform().Position().x, 0.98f * Radius(c.cost), 0.05f)
        << "where the right (moving) ball was: with no glide it did not move";
    EXPECT_EQ(Game().CurrnetScore(), c.score);
    EXPECT_THAT(TakeSounds(), ElementsAre(c.sound));
    EXPECT_EQ(Combo().CurrentCombo(), 0) << "every merge counts toward a combo";
    (void)right;
}

INSTANTIATE_TEST_SUITE_P(Costs, MergeScore,
                         testing::Values(ScoreCase{1, 1, "merge"}, ScoreCase{5, 25, "merge"},
                                         ScoreCase{9, 81, "merge"},
                                         ScoreCase{10, 1100, "maxMerge"}));

TEST_F(Merging, TheTopLevelBallLeavesPlayAndNeverMerges) {
    LoadBoard(0.0f);
    // A radius of 2.5 times 0.98 is 2.45, so this pair too is centred on 0. Its merge yields a
    // ball of cost 11, the top level.
    PlacePair(10, -2.45f, 4.0f);
    RunFrames(1);
    ASSERT_THAT(ActiveCosts(), ElementsAre(GameConfig::MaxBallLevel));
    BallPrefab& top = *ActiveBalls().front();
    EXPECT_FALSE(Simulated(top));
    EXPECT_FALSE(top.GetSceneObject().GetComponent<engine::SpriteRenderer>()->Enabled());
    // Placed exactly on the first one, so a missing contact cannot be blamed on distance.
    Place(11, top.GetTransform().Position());
    RunFrames(2);
    EXPECT_THAT(ActiveCosts(), ElementsAre(11, 11)) << "two top-level balls overlap and stay apart";
    // The top-level balls leave by themselves within this time, and the unchanged score below
    // shows that leaving earns nothing.
    RunSeconds(3.1);
    EXPECT_TRUE(ActiveBalls().empty()) << "both went back to the pool";
    EXPECT_EQ(Game().CurrnetScore(), 1100);
}

TEST_F(Merging, AThirdBallTouchingAMergingPairIsLeftOut) {
    LoadBoard(0.1f);
    // The middle ball sits lowest, so it stays while the left one glides onto it, and the
    // right one's contact with it (both in the physics) reaches the ball manager too.
    Place(2, {-0.9f, 0.3f, 0.0f});
    Place(2, {0.0f, 0.0f, 0.0f});
    Place(2, {0.9f, 0.3f, 0.0f});
    RunSeconds(0.5);
    // One merge took place: 2 * 2 = 4 points and a ball of cost 3. The third ball is left as it
    // was.
    EXPECT_THAT(ActiveCosts(), UnorderedElementsAre(2, 3));
    EXPECT_EQ(Game().CurrnetScore(), 4);
    EXPECT_THAT(TakeSounds(), ElementsAre("merge"));
}

TEST_F(Merging, AGlideStandsStillWhileTheGameIsPaused) {
    LoadBoard(1.0f, 0.3f);
    auto [left, right] = PlacePair(4, -0.98f, kFloorTop + 1.0f);
    ASSERT_TRUE(RunUntilMerging(*right));
    RunFrames(10);
    Game().PauseGame();
    // One frame passes before the position is read, so the comparison covers frames that lie
    // wholly within the pause.
    RunFrames(1);
    const engine::Vector3 paused = right->GetTransform().Position();
    // Two seconds at 60 frames a second, twice the whole glide; a glide that counted them would be
    // over.
    RunFrames(120);
    EXPECT_EQ(right->GetTransform().Position(), paused);
    EXPECT_THAT(ActiveCosts(), UnorderedElementsAre(4, 4));

    Game().ResumeGame();
    // Ten frames before the pause and this half second make about 0.67 s of the 1 s glide. The
    // next half second takes it to about 1.17 s, past the end.
    RunSeconds(0.5);
    EXPECT_THAT(ActiveCosts(), UnorderedElementsAre(4, 4)) << "the paused time did not count";
    RunSeconds(0.5);
    EXPECT_THAT(ActiveCosts(), ElementsAre(5));
    (void)left;
}

TEST_F(Merging, AGameOverFreezesAGlideAndTheNextGameClearsIt) {
    LoadBoard(0.5f, 0.5f);
    auto [left, right] = PlacePair(3, -0.74f, kFloorTop + 0.75f);
    ASSERT_TRUE(RunUntilMerging(*right));
    Game().GameOver();
    engine::Time::SetTimeScale(1.0f);  // time runs, yet the stopped merge does not go on
    // Twice the glide's 0.5 s, so a merge still running would have produced its ball by now.
    RunSeconds(1.0);
    EXPECT_THAT(ActiveCosts(), UnorderedElementsAre(3, 3));
    EXPECT_TRUE(left->IsMerging());
    EXPECT_TRUE(right->IsMerging());
    EXPECT_TRUE(Flashed(*left));
    EXPECT_TRUE(Flashed(*right));
    EXPECT_FALSE(Simulated(*right));

    Game().Restart();
    EXPECT_TRUE(ActiveBalls().empty());
    // Waits for the new game's first ball, then runs longer than the old glide needed; a merge
    // left over from the last game would add a second ball.
    ASSERT_TRUE(RunUntilHeld(40));
    RunSeconds(1.0);
    EXPECT_EQ(ActiveBalls().size(), 1u) << "only the new held ball";
}

TEST_F(Merging, ANewGameMidGlideEmptiesTheBoardAndEndsTheMerge) {
    LoadBoard(0.5f, 0.5f);
    auto [left, right] = PlacePair(3, -0.74f, kFloorTop + 0.75f);
    ASSERT_TRUE(RunUntilMerging(*right));
    // Restarted with no game over in between, so the restart itself has to end the running merge.
    Game().Restart();
    EXPECT_TRUE(ActiveBalls().empty());
    RunSeconds(1.0);
    EXPECT_EQ(ActiveBalls().size(), 1u) << "the held ball, and no merged ball";
    EXPECT_EQ(Game().CurrnetScore(), 0);
    (void)left;
}

TEST_F(Merging, MergesInQuickSuccessionAddTheComboBonus) {
    LoadBoard(0.0f);
    // The pairs are 5 units apart and each is about 2 wide, so they merge separately, all within
    // one frame.
    for (float x : {-6.0f, -1.0f, 4.0f})
        PlacePair(2, x, 2.0f);
    RunFrames(1);
    EXPECT_THAT(ActiveCosts(), ElementsAre(3, 3, 3));
    // Three merges of cost 2 give 4 each. The second adds 10 and the third 20, which makes 42; the
    // first merge has no bonus.
    EXPECT_EQ(Game().CurrnetScore(), 3 * 4 + 10 + 20);
    // The first merge starts the count without a combo sound. From the second on, the merge sound
    // is followed by that of the combo reached.
    EXPECT_THAT(TakeSounds(), ElementsAre("merge", "merge", "combo1", "merge", "combo2"));
    EXPECT_TRUE(ComboLabel().ActiveSelf());
    EXPECT_EQ(ComboText().text, "combo\n<size=40>x2</size>");
}

}  // namespace
