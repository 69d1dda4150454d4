#include "engine/core/Random.h"

namespace engine {

std::mt19937& Random::Generator() {
    static std::mt19937 generator(5489u);
    return generator;
}

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    // Reject the top partial bucket so every value is equally likely.
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % span + 1) % span;
    std::uint32_t draw;
    do {
        draw = static_cast<std::uint32_t>(Generator()());
    } while (draw > limit);
    return static_cast<int>(static_cast<std::int64_t>(minInclusive) + draw % span);
}

float Random::Value() {
    // 24 random bits: every value is exactly representable and below 1.
    return static_cast<float>(Generator()() >> 8) * (1.0f / 16777216.0f);
}

}  // namespace engine
