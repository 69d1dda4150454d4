#pragma once

#include <cstdint>

#include "engine/core/Vector3.h"
#include "engine/tween/ShakeRandomnessMode.h"

namespace engine {

/// The settings of a shake.
struct ShakeSettings {
    Vector3 strength;
    /// Direction changes per second.
    int vibrato = 10;
    /// Degrees, 0 to 180: how far each new direction may turn from a plain reversal.
    float randomness = 90.0f;
    /// Moves by whole units only.
    bool snapping = false;
    /// The reach falls to nothing by the end.
    bool fadeOut = true;
    ShakeRandomnessMode mode = ShakeRandomnessMode::Full;
    /// Picks the random path; the same seed repeats it.
    std::uint32_t seed = 0;
};

/// The offsets of shakes and punches as functions of progress. Both are computed, not stored,
/// so a tween needs no path buffer; both are exactly zero at progress 0 and 1.
class Oscillation {
public:
    /// The shake's offset from its start: a zigzag between random points whose count is
    /// vibrato times duration (at least 2 segments).
    static Vector3 Shake(const ShakeSettings& settings, float duration, float progress);
    /// The punch's offset from its start: a decaying wave that first goes toward `punch`;
    /// `elasticity` (0 to 1) scales the swings back past the start.
    static Vector3 Punch(Vector3 punch, float duration, int vibrato, float elasticity,
                         float progress);
};

}  // namespace engine
