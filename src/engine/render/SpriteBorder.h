#pragma once

namespace engine {

/// Widths in pixels of a sprite's edges that a 9-sliced draw keeps at their own size: corners
/// are drawn as they are, edges stretch along one axis, the middle along both.
struct SpriteBorder {
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;

    constexpr bool operator==(const SpriteBorder&) const = default;
};

}  // namespace engine
