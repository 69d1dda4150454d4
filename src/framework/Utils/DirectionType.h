/*
 * Names four directions with fixed 32-bit values from 0 to 3.
 */
#pragma once

#include <cstdint>

namespace VT::ENUM {

enum class DirectionType : std::int32_t { Left = 0, Right = 1, Up = 2, Down = 3 };

}  // namespace VT::ENUM
