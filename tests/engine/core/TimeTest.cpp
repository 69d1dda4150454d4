/*
 * Checks the engine's clock, its fixed-step counter and its random numbers. Time and Random keep
 * static state, so the clock is reset before and after each clock test, and the random test sets a
 * seed before it draws. The stepper is a local object that carries leftover time from one Advance
 * call to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/core/FixedStepper.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"

using engine::Time;

namespace {

class TimeTest : public testing::Test {
protected:
    void SetUp() override { Time::Reset(); }
    void TearDown() override { Time::Reset(); }
};

TEST_F(TimeTest, ScaledAndRealFrameTimeWithACapOnALongFrame) {
    Time::BeginFrame(0.02);
    EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.02f);
    EXPECT_EQ(Time::FrameCount(), 1u);

    Time::SetTimeScale(0.5f);
    Time::BeginFrame(0.02);
    EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.01f);
    EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), 0.02f);

    Time::SetTimeScale(0.0f);
    Time::BeginFrame(5.0);  // a hitch
    EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.0f);
    EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), Time::MaximumDeltaTime());
    // Scaled time sums 0.02 + 0.01 + 0, while real time below sums 0.02 + 0.02 + 5.0: the cap
    // applies to the delta only.
    EXPECT_DOUBLE_EQ(Time::ScaledTime(), 0.03);
    EXPECT_DOUBLE_EQ(Time::UnscaledTime(), 5.04) << "real time follows the clock through it";

    Time::BeginFrame(std::nan(""));
    Time::BeginFrame(-1.0);
    EXPECT_DOUBLE_EQ(Time::UnscaledTime(), 5.04) << "no time, never time backwards";
    EXPECT_EQ(Time::UnscaledDeltaTime(), 0.0f);

    Time::SetTimeScale(-1.0f);
    EXPECT_EQ(Time::TimeScale(), 0.0f);
}

TEST(FixedStepper, CarriesTheRestAndBoundsTheStepsOfOneFrame) {
    struct Case {
        double frame;
        int steps;
    };
    engine::FixedStepper stepper(8);
    const double step = 1.0 / 60.0;
    // Exactly one step per frame, half steps adding up, a stall capped at 8.
    for (Case c : {Case{step, 1}, Case{step, 1}, Case{step / 2, 0}, Case{step / 2, 1}, Case{0.0, 0},
                   Case{1.0, 8}, Case{step, 1}}) {
        // One second holds 60 steps, yet only 8 come back and the next frame gives 1, so the
        // surplus is dropped rather than carried over.
        EXPECT_EQ(stepper.Advance(c.frame, step), c.steps) << "frame of " << c.frame;
    }
}

TEST(Random, RangeIsUniformOverItsHalfOpenIntervalAndRepeatsForASeed) {
    engine::Random::InitState(42);
    int counts[5] = {};
    for (int i = 0; i < 50000; ++i) {
        int value = engine::Random::Range(0, 5);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 5);
        ++counts[value];
    }
    // 50000 draws over 5 values average 10000 each with a standard deviation of about 89, so 500
    // leaves wide room.
    for (int count : counts)
        EXPECT_NEAR(count, 10000, 500);

    engine::Random::InitState(7);
    int first = engine::Random::Range(-1000, 1000);
    engine::Random::InitState(7);
    EXPECT_EQ(engine::Random::Range(-1000, 1000), first);
    EXPECT_EQ(engine::Random::Range(3, 3), 3) << "an empty range gives its minimum";
    EXPECT_EQ(engine::Random::Range(3, 1), 3);
}

}  // namespace
