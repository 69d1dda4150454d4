#pragma once

#include <cstdint>

namespace engine {

/// The standard easing curves. Back curves overshoot by 1.70158; every curve starts at 0
/// and ends at 1 exactly.
enum class Ease : std::uint8_t {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

/// One past the last curve, to walk them all.
inline constexpr int kEaseCount = static_cast<int>(Ease::InOutBounce) + 1;

}  // namespace engine
