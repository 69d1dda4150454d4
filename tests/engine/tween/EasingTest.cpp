/*
 * Checks the easing curves through Easing::Evaluate, which turns progress into an eased value. A
 * table holds the value each curve should have at half way, and a parameterized test runs once per
 * row to pin down the start, the middle, the end and the clamping beyond them. A second test
 * samples curves at one percent steps, to catch faults between the pinned points that the table
 * cannot show.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/tween/Easing.h"

using engine::Ease;
using engine::Easing;

namespace {

struct Midpoint {
    Ease ease;
    const char* name;
    // Each in/out pair adds up to 1, because the out form mirrors the in form: InBounce 0.234375 +
    // OutBounce 0.765625. The in-out curves cross at 0.5.
    float atHalf;
};

// Values of the standard curves at half way.
constexpr Midpoint kMidpoints[] = {
    {Ease::Linear, "Linear", 0.5f},
    {Ease::InSine, "InSine", 0.2928932f},
    {Ease::OutSine, "OutSine", 0.7071068f},
    {Ease::InOutSine, "InOutSine", 0.5f},
    {Ease::InQuad, "InQuad", 0.25f},
    {Ease::OutQuad, "OutQuad", 0.75f},
    {Ease::InOutQuad, "InOutQuad", 0.5f},
    {Ease::InCubic, "InCubic", 0.125f},
    {Ease::OutCubic, "OutCubic", 0.875f},
    {Ease::InOutCubic, "InOutCubic", 0.5f},
    {Ease::InQuart, "InQuart", 0.0625f},
    {Ease::OutQuart, "OutQuart", 0.9375f},
    {Ease::InOutQuart, "InOutQuart", 0.5f},
    {Ease::InQuint, "InQuint", 0.03125f},
    {Ease::OutQuint, "OutQuint", 0.96875f},
    {Ease::InOutQuint, "InOutQuint", 0.5f},
    {Ease::InExpo, "InExpo", 0.03125f},
    {Ease::OutExpo, "OutExpo", 0.96875f},
    {Ease::InOutExpo, "InOutExpo", 0.5f},
    {Ease::InCirc, "InCirc", 0.1339746f},
    {Ease::OutCirc, "OutCirc", 0.8660254f},
    {Ease::InOutCirc, "InOutCirc", 0.5f},
    {Ease::InElastic, "InElastic", -0.015625f},
    {Ease::OutElastic, "OutElastic", 1.015625f},
    {Ease::InOutElastic, "InOutElastic", 0.5f},
    {Ease::InBack, "InBack", -0.0876975f},
    {Ease::OutBack, "OutBack", 1.0876975f},
    {Ease::InOutBack, "InOutBack", 0.5f},
    {Ease::InBounce, "InBounce", 0.234375f},
    {Ease::OutBounce, "OutBounce", 0.765625f},
    {Ease::InOutBounce, "InOutBounce", 0.5f},
};

// Raising kEaseCount for a new curve stops the build until the table gets a row for it.
static_assert(std::size(kMidpoints) == engine::kEaseCount, "every curve has a row");

class EasingCurve : public testing::TestWithParam<Midpoint> {};

TEST_P(EasingCurve, StartsAtZeroPassesItsMidpointAndEndsAtOneExactly) {
    const Midpoint& curve = GetParam();
    // The ends are compared exactly. A plain exponential 2^(10t - 10) gives about 0.00098 at t =
    // 0, so such a curve passes only if its ends are pinned. The middle gets a tolerance for float
    // rounding.
    EXPECT_EQ(Easing::Evaluate(curve.ease, 0.0f), 0.0f);
    EXPECT_NEAR(Easing::Evaluate(curve.ease, 0.5f), curve.atHalf, 1e-5f);
    EXPECT_EQ(Easing::Evaluate(curve.ease, 1.0f), 1.0f);
    // Progress outside [0, 1] (a rounded frame step) clamps instead of running off the curve.
    EXPECT_EQ(Easing::Evaluate(curve.ease, -0.01f), 0.0f);
    EXPECT_EQ(Easing::Evaluate(curve.ease, 1.01f), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Curves, EasingCurve, testing::ValuesIn(kMidpoints),
                         [](const testing::TestParamInfo<Midpoint>& row) {
                             // gtest appends this to the test's name, so it must be unique in the
                             // table and hold only letters, digits and underscores.
                             return std::string(row.param.name);
                         });

TEST(Easing, BackCurvesOvershootAndTheSmoothOnesRiseSteadilyWithinRange) {
    EXPECT_GT(Easing::Evaluate(Ease::OutBack, 0.5f), 1.0f);
    EXPECT_LT(Easing::Evaluate(Ease::InBack, 0.5f), 0.0f);

    // A sign slip in one branch of an in-out curve shows as a step down somewhere.
    const Ease smooth[] = {Ease::Linear,     Ease::InSine,     Ease::OutSine,   Ease::InOutSine,
                           Ease::InQuad,     Ease::OutQuad,    Ease::InOutQuad, Ease::InCubic,
                           Ease::OutCubic,   Ease::InOutCubic, Ease::InQuart,   Ease::OutQuart,
                           Ease::InOutQuart, Ease::InQuint,    Ease::OutQuint,  Ease::InOutQuint,
                           Ease::InExpo,     Ease::OutExpo,    Ease::InOutExpo, Ease::InCirc,
                           Ease::OutCirc,    Ease::InOutCirc};
    for (Ease ease : smooth) {
        SCOPED_TRACE(static_cast<int>(ease));
        float previous = 0.0f;
        for (int step = 1; step <= 100; ++step) {
            float value = Easing::Evaluate(ease, static_cast<float>(step) / 100.0f);
            // The slack absorbs rounding between neighbouring samples where a curve is nearly
            // flat; a real step down is far larger.
            EXPECT_GE(value, previous - 1e-6f) << "at " << step << "%";
            EXPECT_LE(value, 1.0f);
            previous = value;
        }
    }
    // Bounces stay inside [0, 1] though they are not monotonic.
    for (Ease ease : {Ease::InBounce, Ease::OutBounce, Ease::InOutBounce}) {
        // Starts at 0, unlike the loop above, since there is no previous sample to compare with.
        for (int step = 0; step <= 100; ++step) {
            float value = Easing::Evaluate(ease, static_cast<float>(step) / 100.0f);
            EXPECT_GE(value, -1e-6f);
            EXPECT_LE(value, 1.0f + 1e-6f);
        }
    }
}

}  // namespace
