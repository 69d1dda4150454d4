#pragma once

namespace engine {

enum class ShapeKind { Circle, Box };

/// A collider's shape in its body's frame, in metres and radians: a circle uses extentX as
/// its radius, a box its half extents. Two equal shapes need no change to the fixture.
struct ColliderShape {
    ShapeKind kind = ShapeKind::Circle;
    float extentX = 0.0f;
    float extentY = 0.0f;
    float centerX = 0.0f;
    float centerY = 0.0f;
    float angle = 0.0f;

    bool operator==(const ColliderShape&) const = default;
};

}  // namespace engine
