/*
 * Scales a radius into a circle shape, which WorldRadius reads back through LocalShape.
 */
#include "engine/physics/CircleCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"

namespace engine {

float CircleCollider::WorldRadius() const {
    return LocalShape(GetTransform().LossyScale()).extentX;
}

ColliderShape CircleCollider::LocalShape(Vector3 lossyScale) const {
    // The larger axis wins: radius 0.5 at scale (2, -3) gives 1.5.
    float scale = std::max(std::fabs(lossyScale.x), std::fabs(lossyScale.y));
    float scaled = std::fabs(radius) * scale;
    return {ShapeKind::Circle, scaled, scaled, 0.0f, 0.0f, 0.0f};
}

}  // namespace engine
