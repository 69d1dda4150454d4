#pragma once

#include <cstdint>
#include <random>

namespace engine {

/// The engine's random generator. The mapping to a range is our own, so a seed draws the same
/// numbers with every standard library.
class Random {
public:
    static void InitState(std::uint32_t seed) { Generator().seed(seed); }
    /// A uniform integer from `minInclusive` up to but excluding `maxExclusive`;
    /// `minInclusive` when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    /// A uniform float in [0, 1).
    static float Value();

private:
    static std::mt19937& Generator();
};

}  // namespace engine
