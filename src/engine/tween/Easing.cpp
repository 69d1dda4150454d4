/*
 * Turns linear progress into eased progress with one closed formula for each curve, keeping no
 * state between calls. Evaluate settles both ends first, so the formulas see only values strictly
 * between 0 and 1. The power and bounce families share helpers, while the rest are written out in
 * the switch. In-out curves squeeze an in shape into the first half and an out shape into the
 * second, meeting at 0.5.
 */
#include "engine/tween/Easing.h"

#include <cmath>
#include <numbers>

namespace engine {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBack = 1.70158f;
// Each half of InOutBack is drawn at half height, which would halve the overshoot as well. The
// larger factor, about 2.595, makes up for it: both InBack and InOutBack dip to about -0.1.
constexpr float kBackInOut = kBack * 1.525f;

// Four parabolas that meet at 1, with low points at 0, 0.75, 0.9375 and 0.984375. Since n is d
// squared, n * (x / d)^2 is simply x^2: at t = 2 / d the second arc gives 0.5^2 + 0.75 = 1, and
// the third gives 0.25^2 + 0.9375 = 1. Changing one constant alone breaks these joints.
float OutBounce(float t) {
    constexpr float n = 7.5625f;
    constexpr float d = 2.75f;
    if (t < 1.0f / d) return n * t * t;
    if (t < 2.0f / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// The three shapes of each power curve: in, out, and in-out glued at the half.
float PowerIn(float t, int power) {
    return std::pow(t, static_cast<float>(power));
}
float PowerOut(float t, int power) {
    return 1.0f - std::pow(1.0f - t, static_cast<float>(power));
}
// The factor 2^(p-1) makes the first half reach 0.5 at the middle: for p = 3, 4 * 0.125 = 0.5. The
// second half starts there with 1 - 1/2.
float PowerInOut(float t, int power) {
    float p = static_cast<float>(power);
    return t < 0.5f ? std::pow(2.0f, p - 1.0f) * std::pow(t, p)
                    : 1.0f - std::pow(-2.0f * t + 2.0f, p) / 2.0f;
}

}  // namespace

// Progress that is NaN fails the first test below and gives 0, so it never reaches a formula.
float Easing::Evaluate(Ease ease, float t) {
    // Exact ends, whatever rounding the curve's formula does there.
    if (!(t > 0.0f)) return 0.0f;
    if (t >= 1.0f) return 1.0f;

    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1.0f - std::cos(t * kPi / 2.0f);
        case Ease::OutSine:
            return std::sin(t * kPi / 2.0f);
        case Ease::InOutSine:
            return -(std::cos(kPi * t) - 1.0f) / 2.0f;
        case Ease::InQuad:
            return PowerIn(t, 2);
        case Ease::OutQuad:
            return PowerOut(t, 2);
        case Ease::InOutQuad:
            return PowerInOut(t, 2);
        case Ease::InCubic:
            return PowerIn(t, 3);
        case Ease::OutCubic:
            return PowerOut(t, 3);
        case Ease::InOutCubic:
            return PowerInOut(t, 3);
        case Ease::InQuart:
            return PowerIn(t, 4);
        case Ease::OutQuart:
            return PowerOut(t, 4);
        case Ease::InOutQuart:
            return PowerInOut(t, 4);
        case Ease::InQuint:
            return PowerIn(t, 5);
        case Ease::OutQuint:
            return PowerOut(t, 5);
        case Ease::InOutQuint:
            return PowerInOut(t, 5);
        // The exponentials only come near their ends: this one starts at 2^-10, about 0.001, and
        // OutExpo stops as far short of 1. The early returns close those gaps.
        case Ease::InExpo:
            return std::pow(2.0f, 10.0f * t - 10.0f);
        case Ease::OutExpo:
            return 1.0f - std::pow(2.0f, -10.0f * t);
        case Ease::InOutExpo:
            return t < 0.5f ? std::pow(2.0f, 20.0f * t - 10.0f) / 2.0f
                            : (2.0f - std::pow(2.0f, -20.0f * t + 10.0f)) / 2.0f;
        case Ease::InCirc:
            return 1.0f - std::sqrt(1.0f - t * t);
        case Ease::OutCirc:
            return std::sqrt(1.0f - (t - 1.0f) * (t - 1.0f));
        case Ease::InOutCirc:
            return t < 0.5f ? (1.0f - std::sqrt(1.0f - 4.0f * t * t)) / 2.0f
                            : (std::sqrt(1.0f - std::pow(-2.0f * t + 2.0f, 2.0f)) + 1.0f) / 2.0f;
        // The phase shift of 10.75 puts the sine at -1 when t = 1, since -0.75 * 2 * pi / 3 is -pi
        // / 2, so the swing lands on 1.
        case Ease::InElastic: {
            constexpr float c = 2.0f * kPi / 3.0f;
            return -std::pow(2.0f, 10.0f * t - 10.0f) * std::sin((t * 10.0f - 10.75f) * c);
        }
        case Ease::OutElastic: {
            constexpr float c = 2.0f * kPi / 3.0f;
            return std::pow(2.0f, -10.0f * t) * std::sin((t * 10.0f - 0.75f) * c) + 1.0f;
        }
        // At the middle the sine's argument is -1.125 * c = -pi / 2, so s is -1 and both halves
        // give 0.5.
        case Ease::InOutElastic: {
            constexpr float c = 2.0f * kPi / 4.5f;
            float s = std::sin((20.0f * t - 11.125f) * c);
            return t < 0.5f ? -(std::pow(2.0f, 20.0f * t - 10.0f) * s) / 2.0f
                            : std::pow(2.0f, -20.0f * t + 10.0f) * s / 2.0f + 1.0f;
        }
        case Ease::InBack:
            return (kBack + 1.0f) * t * t * t - kBack * t * t;
        case Ease::OutBack: {
            float u = t - 1.0f;
            return 1.0f + (kBack + 1.0f) * u * u * u + kBack * u * u;
        }
        case Ease::InOutBack: {
            float u = 2.0f * t;
            return t < 0.5f ? u * u * ((kBackInOut + 1.0f) * u - kBackInOut) / 2.0f
                            : ((u - 2.0f) * (u - 2.0f) *
                                   ((kBackInOut + 1.0f) * (u - 2.0f) + kBackInOut) +
                               2.0f) /
                                  2.0f;
        }
        case Ease::InBounce:
            return 1.0f - OutBounce(1.0f - t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            return t < 0.5f ? (1.0f - OutBounce(1.0f - 2.0f * t)) / 2.0f
                            : (1.0f + OutBounce(2.0f * t - 1.0f)) / 2.0f;
    }
    // Reached only by a value outside the enumerators, such as a bad cast from an integer; it then
    // plays as Linear.
    return t;
}

}  // namespace engine
