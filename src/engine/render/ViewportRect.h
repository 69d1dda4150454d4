#pragma once

namespace engine {

/// The part of the screen a camera draws into, as fractions of the screen from its
/// bottom-left corner: the whole screen is {0, 0, 1, 1}.
struct ViewportRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;

    constexpr bool operator==(const ViewportRect&) const = default;
};

}  // namespace engine
