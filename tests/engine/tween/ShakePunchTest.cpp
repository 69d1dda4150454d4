/*
 * Checks shakes and punches, which swing a value about its start and must bring it back exactly. A
 * table of settings drives one parameterized test that steps through the 30 frames of a
 * half-second tween, measures the offset from the start on each frame and compares its extremes
 * with the setting's limits. Two further tests cover a kill in mid-swing and a shake that follows
 * a move. Shakes act on position and punches on scale, so one measuring loop serves both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/tween/TransformTweens.h"
#include "engine/tween/TweenFixture.h"

using engine::Ease;
using engine::ShakeRandomnessMode;
using engine::Tween;
using engine::Vector3;

namespace {

// One row of settings for either kind. `punch` picks the call, and the fields that the other kind
// uses are then ignored.
struct Oscillating {
    const char* name;
    bool punch;
    Vector3 amount;  // shake strength or punch
    int vibrato;
    float randomness;  // shake only
    bool snapping;
    bool fadeOut;
    ShakeRandomnessMode mode;
    float elasticity;  // punch only
    Ease ease;
};

// Off the whole numbers in x and y, so that snapping the position instead of the offset would
// show. These values are exact in floats, as the exact comparisons need.
constexpr Vector3 kStart{1.25f, -0.5f, 2.0f};
constexpr float kDuration = 0.5f;

const Oscillating kCases[] = {
    {"ShakeFull",
     false,
     {0.5f, 0.5f, 0.0f},
     10,
     90.0f,
     false,
     true,
     ShakeRandomnessMode::Full,
     0.0f,
     Ease::OutQuad},
    {"ShakeHarmonic",
     false,
     {0.5f, 0.5f, 0.0f},
     10,
     90.0f,
     false,
     true,
     ShakeRandomnessMode::Harmonic,
     0.0f,
     Ease::Linear},
    {"ShakeNoFadeNoRandomness",
     false,
     {0.3f, 0.8f, 0.0f},
     20,
     0.0f,
     false,
     false,
     ShakeRandomnessMode::Full,
     0.0f,
     Ease::Linear},
    {"ShakeSnapping",
     false,
     {3.0f, 3.0f, 1.0f},
     10,
     90.0f,
     true,
     true,
     ShakeRandomnessMode::Full,
     0.0f,
     Ease::Linear},
    {"ShakeSlowVibrato",
     false,
     {0.5f, 0.5f, 0.5f},
     1,
     180.0f,
     false,
     false,
     ShakeRandomnessMode::Full,
     0.0f,
     Ease::InOutBack},
    {"PunchElastic",
     true,
     {0.4f, 0.4f, 0.0f},
     10,
     0.0f,
     false,
     false,
     ShakeRandomnessMode::Full,
     1.0f,
     Ease::OutQuad},
    {"PunchStiff",
     true,
     {0.4f, -0.2f, 0.0f},
     10,
     0.0f,
     false,
     false,
     ShakeRandomnessMode::Full,
     0.0f,
     Ease::Linear},
    {"PunchOneSwing",
     true,
     {1.0f, 1.0f, 1.0f},
     1,
     0.0f,
     false,
     false,
     ShakeRandomnessMode::Full,
     0.5f,
     Ease::Linear},
};

// Takes WithParamInterface rather than TestWithParam because the fixture already brings gtest's
// Test base, and a second one would be ambiguous.
class ShakeAndPunch : public tween_testing::TweenFixture,
                      public testing::WithParamInterface<Oscillating> {
protected:
    // The property that the current row animates; the other one has to stay at kStart.
    Vector3 Value() const {
        const engine::Transform& t = object->GetTransform();
        return GetParam().punch ? t.LocalScale() : t.LocalPosition();
    }
};

TEST_P(ShakeAndPunch, MovesWithinItsReachAndEndsExactlyWhereItStarted) {
    const Oscillating& c = GetParam();
    Target().SetLocalPosition(kStart);
    Target().SetLocalScale(kStart);
    int completions = 0;
    Tween tween = c.punch ? DOPunchScale(Target(), c.amount, kDuration, c.vibrato, c.elasticity)
                          : DOShakePosition(Target(), kDuration, c.amount, c.vibrato, c.randomness,
                                            c.snapping, c.fadeOut, c.mode);
    tween.SetEase(c.ease).OnComplete([&completions] { ++completions; });

    float farthest = 0.0f;
    float mostAgainstPunch = 0.0f;  // how far it swung back past the start
    // Stops at frame 29, one short of the end, so that every check in the loop sees a running
    // tween.
    for (int frame = 1; frame < 30; ++frame) {
        RunFrames(1);
        const Vector3 offset = Value() - kStart;
        farthest = std::max(farthest, offset.Length());
        if (c.punch) {
            // Along the punch, the first frames go toward it.
            const float along = Vector3::Dot(offset, c.amount) / Vector3::Dot(c.amount, c.amount);
            if (frame <= 2) {
                EXPECT_GT(along, 0.0f) << "frame " << frame;
            }
            // `along` is the share of the punch reached: for a punch of {0.4, -0.2, 0}, an offset
            // of {0.2, -0.1, 0} gives 0.1 / 0.2 = 0.5. It is 1 at full reach and negative behind
            // the start.
            EXPECT_LE(along, 1.0f + 1e-4f) << "frame " << frame;
            // Begins at 0 and grows only when `along` is negative, so a punch that never swings
            // back leaves exactly 0.
            mostAgainstPunch = std::max(mostAgainstPunch, -along);
        } else {
            // Each axis has its own limit, so an axis of zero strength must hold still. Strengths
            // in the table must not be negative, as they are compared with absolute offsets. The
            // limit also holds under InOutBack, a curve that itself overshoots.
            for (float reach : {std::abs(offset.x) - c.amount.x, std::abs(offset.y) - c.amount.y,
                                std::abs(offset.z) - c.amount.z})
                EXPECT_LE(reach, 1e-4f) << "frame " << frame;
            if (c.snapping) {
                EXPECT_EQ(offset.x, std::round(offset.x));
                EXPECT_EQ(offset.y, std::round(offset.y));
            }
        }
        // The other property is left alone.
        const engine::Transform& t = object->GetTransform();
        EXPECT_EQ(c.punch ? t.LocalPosition() : t.LocalScale(), kStart);
    }
    // Without this, a tween that did nothing would pass the limits above. ShakeFull has to move
    // more than 0.2 * 0.707, about 0.14.
    EXPECT_GT(farthest, 0.2f * c.amount.Length()) << "it hardly moved";
    if (c.punch) {
        if (c.elasticity == 0.0f) {
            EXPECT_EQ(mostAgainstPunch, 0.0f) << "a stiff punch never swings past the start";
        } else if (c.vibrato > 2) {
            // Not asked of a punch with a vibrato of 1, which may have no swing left to go back
            // with.
            EXPECT_GT(mostAgainstPunch, 0.05f) << "an elastic punch swings back past the start";
        }
    }
    EXPECT_TRUE(tween.IsActive());
    EXPECT_EQ(completions, 0);

    RunFrames(1);
    // Compared without tolerance: leftover error would make an object drift a little with each
    // shake.
    EXPECT_EQ(Value(), kStart);
    EXPECT_FALSE(tween.IsActive());
    EXPECT_EQ(completions, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShakeAndPunch, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Oscillating>& row) {
                             return std::string(row.param.name);
                         });

class Shaking : public tween_testing::TweenFixture {};

TEST_F(Shaking, KilledMidwayWithCompleteReturnsToTheStart) {
    Target().SetLocalPosition(kStart);
    Tween shake = DOShakePosition(Target(), 1.0f, 2.0f);
    Tween punch = DOPunchScale(Target(), {1.0f, 1.0f, 0.0f}, 1.0f);
    RunFrames(7);
    // Stops the test here if nothing has moved, since the return to the start would then prove
    // nothing.
    ASSERT_NE(Target().LocalPosition(), kStart);
    ASSERT_NE(Target().LocalScale(), Vector3::One());
    EXPECT_EQ(Tweens().KillTarget(Target(), true), 2);
    EXPECT_EQ(Target().LocalPosition(), kStart);
    EXPECT_EQ(Target().LocalScale(), Vector3::One());
    EXPECT_FALSE(shake.IsActive());
    EXPECT_FALSE(punch.IsActive());
}

TEST_F(Shaking, ShakeStartsFromWhereTheObjectIsWhenItStarts) {
    // Chained after a move: the shake must settle at the moved-to place, not the old one.
    Target().SetLocalPosition({});
    DOLocalMove(Target(), kStart, 0.25f);
    // The delay matches the move's 15 frames, so the shake takes its start as the move arrives.
    // Frame 20 is 5 frames into it and frame 30 is its end. A start read at creation would bring
    // the object back to the origin.
    DOShakePosition(Target(), 0.25f, 0.5f).SetDelay(0.25f);
    RunFrames(20);
    EXPECT_NE(Target().LocalPosition(), kStart);
    RunFrames(10);
    EXPECT_EQ(Target().LocalPosition(), kStart);
}

}  // namespace
