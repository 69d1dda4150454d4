#pragma once

#include "engine/core/Vector2.h"
#include "engine/physics/Collider.h"

namespace engine {

/// A rectangle of `size` metres (full width and height) around `offset`, in the object's own
/// units: each side follows the object's world scale on its axis.
class BoxCollider final : public Collider {
public:
    // size is not built yet: take its address only, not that of its member. x comes first in
    // a Vector2, so the two addresses are the same.
    BoxCollider() : Collider(reinterpret_cast<const float*>(&size), 2) {}

    Vector2 size{1.0f, 1.0f};

protected:
    ColliderShape LocalShape(Vector3 lossyScale) const override;
};

}  // namespace engine
