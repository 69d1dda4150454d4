/*
 * Computes shake and punch offsets afresh from progress, with no state between calls. Both turn
 * vibrato and duration into a segment count. Shake then rebuilds its zigzag from seeded draws and
 * interpolates within the current segment, while Punch evaluates a fading sine.
 */
#include "engine/tween/Oscillation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A stateless random draw in [0, 1) for (seed, index): the shake recomputes its path every
// frame and must get the same points each time, without touching the game's generator.
float Hash01(std::uint32_t seed, std::uint32_t index) {
    std::uint32_t x = seed * 0x9E3779B9u ^ (index + 0x7F4A7C15u) * 0x85EBCA6Bu;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    // Dropping 8 bits leaves 24, which a float holds exactly, so the result cannot round up to 1.
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

// Rounds to the nearest count: vibrato 10 over 0.5 seconds gives 5. The upper bound also limits
// how many points Shake walks in one call.
int Segments(int vibrato, float duration, int minimum) {
    long count = std::lround(static_cast<float>(std::max(vibrato, 0)) * std::max(duration, 0.0f));
    return static_cast<int>(std::clamp(count, static_cast<long>(minimum), 10000L));
}

}  // namespace

Vector3 Oscillation::Shake(const ShakeSettings& s, float duration, float progress) {
    if (!(progress > 0.0f) || progress >= 1.0f) return Vector3::Zero();
    const int segments = Segments(s.vibrato, duration, 2);
    const float position = progress * static_cast<float>(segments);
    // With 5 segments, progress 0.5 gives position 2.5: segment 2, halfway along. The min covers a
    // product that rounds up to the full count.
    const int segment = std::min(static_cast<int>(position), segments - 1);
    const float within = position - static_cast<float>(segment);
    const bool harmonic = s.mode == ShakeRandomnessMode::Harmonic;
    const float turn = std::clamp(s.randomness, 0.0f, 180.0f) * (harmonic ? 0.25f : 1.0f);

    // Walks the path's points up to the end of the current segment; points 0 and
    // `segments` are the start itself.
    Vector3 previous = Vector3::Zero();
    Vector3 next = Vector3::Zero();
    float angle = 360.0f * Hash01(s.seed, 0);
    for (int point = 1; point <= segment + 1 && point < segments; ++point) {
        // Each point owns three draws: turn, reach and z. Index 0 is left for the starting angle,
        // which point 1 uses unturned. Angles accumulate, so a point cannot be found without
        // walking the earlier ones.
        auto index = static_cast<std::uint32_t>(point) * 3u;
        if (point > 1) angle += 180.0f + (Hash01(s.seed, index) * 2.0f - 1.0f) * turn;
        float fade =
            s.fadeOut ? static_cast<float>(segments - point) / static_cast<float>(segments) : 1.0f;
        float reach = harmonic ? fade : fade * (0.5f + 0.5f * Hash01(s.seed, index + 1));
        float radians = angle * kPi / 180.0f;
        Vector3 offset{std::cos(radians) * s.strength.x * reach,
                       std::sin(radians) * s.strength.y * reach,
                       (Hash01(s.seed, index + 2) * 2.0f - 1.0f) * s.strength.z * reach};
        previous = next;
        next = offset;
    }
    // In the last segment the loop stopped one point early, so the final shift back to zero
    // happens here.
    if (segment + 1 >= segments) {
        previous = next;
        next = Vector3::Zero();
    }
    Vector3 offset = Vector3::Lerp(previous, next, within);
    if (s.snapping) offset = {std::round(offset.x), std::round(offset.y), std::round(offset.z)};
    return offset;
}

Vector3 Oscillation::Punch(Vector3 punch, float duration, int vibrato, float elasticity,
                           float progress) {
    if (!(progress > 0.0f) || progress >= 1.0f) return Vector3::Zero();
    const int halfWaves = Segments(vibrato, duration, 1);
    float wave = std::sin(kPi * static_cast<float>(halfWaves) * progress);
    // Only the swings away from `punch` are negative. With 2 half waves and elasticity 0.5,
    // progress 0.75 gives -1 * 0.5 * 0.25 = -0.125 of the punch.
    if (wave < 0.0f) wave *= std::clamp(elasticity, 0.0f, 1.0f);
    return punch * ((1.0f - progress) * wave);
}

}  // namespace engine
