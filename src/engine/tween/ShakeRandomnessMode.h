#pragma once

#include <cstdint>

namespace engine {

/// How a shake picks its directions.
enum class ShakeRandomnessMode : std::uint8_t {
    /// Random turns and random reach within the strength.
    Full,
    /// Smaller random turns and a reach that follows the fade exactly: an even back-and-forth.
    Harmonic,
};

}  // namespace engine
