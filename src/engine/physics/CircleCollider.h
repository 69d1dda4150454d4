#pragma once

#include "engine/physics/Collider.h"

namespace engine {

/// A disc of `radius` metres around `offset`, both in the object's own units: the world
/// radius is radius × max(|scale.x|, |scale.y|) of the object's world scale.
class CircleCollider final : public Collider {
public:
    CircleCollider() : Collider(&radius, 1) {}

    float radius = 0.5f;

    /// The radius in world units after scaling.
    float WorldRadius() const;

protected:
    ColliderShape LocalShape(Vector3 lossyScale) const override;
};

}  // namespace engine
