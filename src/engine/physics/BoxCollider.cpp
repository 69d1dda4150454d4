/*
 * Sizes a box by half extents from its full size: width 2 at scale -3 gives 3.
 */
#include "engine/physics/BoxCollider.h"

#include <cmath>

namespace engine {

ColliderShape BoxCollider::LocalShape(Vector3 lossyScale) const {
    float halfX = 0.5f * std::fabs(size.x * lossyScale.x);
    float halfY = 0.5f * std::fabs(size.y * lossyScale.y);
    return {ShapeKind::Box, halfX, halfY, 0.0f, 0.0f, 0.0f};
}

}  // namespace engine
