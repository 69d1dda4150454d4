#pragma once

#include <cmath>

#include "engine/core/Vector2.h"
#include "engine/ui/Rectangle.h"

namespace engine {

/// Where a UI rect sits on the screen: its own units (unscaled, origin at its bottom-left)
/// map to screen pixels as `origin + local * scale`. The canvas is the frame of the whole
/// screen at scale 1.
struct RectFrame {
    Vector2 origin;
    Vector2 scale{1.0f, 1.0f};
    /// The rect's size in its own units.
    Vector2 size;
    /// The rect's pivot in its own units: children's local positions are measured from it.
    Vector2 pivot;

    /// A point in the rect's own units, in screen pixels.
    constexpr Vector2 ToScreen(Vector2 local) const {
        return {origin.x + local.x * scale.x, origin.y + local.y * scale.y};
    }
    /// The covered screen area; a negative scale or size flips it but never makes it negative.
    Rectangle Screen() const {
        Vector2 a = origin;
        Vector2 b = ToScreen(size);
        return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fabs(b.x - a.x),
                std::fabs(b.y - a.y)};
    }
};

}  // namespace engine
