#pragma once

#include <cstdint>

namespace VT::ENUM {

/// Anchor presets of a UI rectangle: nine points of the parent, and five stretches over it.
enum class AnchoreType : std::int32_t {
    None = 0,
    TopLeft = 1,
    TopCenter = 2,
    TopRight = 3,
    MiddleLeft = 4,
    MiddleCenter = 5,
    MiddleRight = 6,
    BottomLeft = 7,
    BottomCenter = 8,
    BottomRight = 9,
    ExpendAll = 10,
    ExpendTop = 11,
    ExpendBottom = 12,
    ExpendLeft = 13,
    ExpendRight = 14,
};

}  // namespace VT::ENUM
