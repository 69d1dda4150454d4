#pragma once

#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Ref.h"
#include "engine/core/Vector2.h"
#include "engine/core/Vector3.h"
#include "engine/physics/ColliderShape.h"

class b2Body;
class b2Fixture;

namespace engine {

class PhysicsWorld;
class Rigidbody;
class Transform;

/// A shape that touches other shapes. It moves with the Rigidbody on its own object or its
/// nearest ancestor; without one it is fixed in place (a static body that follows its object
/// when game code moves it). A trigger (isTrigger) is a zone: it reports what enters, stays
/// in and leaves it instead of pushing it. Fields are read at every physics step. A disabled
/// collider, an inactive object or a body that is not simulated takes no part; taking part
/// again starts every touch afresh.
class Collider : public Component {
    // Declared first, so that the fields a step reads (the public ones, the snapshot of
    // them below and a derived class's shape fields) lie together at the end.
    PhysicsWorld* world_ = nullptr;
    b2Body* ownBody_ = nullptr;
    Ref<Rigidbody> rigidbody_;
    ColliderShape shape_;
    Vector3 ownPosition_;
    Quaternion ownRotation_;
    int registryIndex_ = -1;
    bool pending_ = false;

public:
    bool isTrigger = false;
    float friction = 0.4f;
    /// Restitution: 0 stops dead, 1 bounces back at full speed.
    float bounciness = 0.0f;
    /// kg per square metre; gives the body its mass only with Rigidbody::useAutoMass.
    float density = 1.0f;
    /// The shape's centre in the object's own units.
    Vector2 offset;

    ~Collider() override;

    /// The body this collider moves with, or nullptr when it is static on its own.
    Rigidbody* AttachedRigidbody() const;
    /// In the simulation right now: active, enabled, and on a simulated body.
    bool IsSimulated() const;

protected:
    /// `shapeFields`: the derived class's fields that size its shape (`count` floats, at most
    /// 2), watched at every step beside the common ones.
    Collider(const float* shapeFields, int count) : shapeFields_(shapeFields), shapeCount_(count) {}

    /// The shape around the object's origin at this world scale (offset not applied).
    virtual ColliderShape LocalShape(Vector3 lossyScale) const = 0;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class PhysicsWorld;
    friend class Rigidbody;

    // Brings the fixture in line with the component: made, dropped or rebuilt.
    void Sync();
    void Attach();
    void Detach();
    // Once per step: shape, material and (for a static collider) pose follow the fields.
    void Refresh() {
        if (fixture_ != nullptr && !Changed()) return;
        RefreshChanged();
    }
    // Whether any field or the transform chain differs from what was last applied.
    bool Changed() const;
    // Whether the offset or a shape field differs from what the placed shape was made from.
    bool SizingChanged() const;
    void RefreshChanged();
    // The body under the fixture went away; the fixture went with it.
    void ForgetBody();
    Rigidbody* FindRigidbody() const;
    ColliderShape PlacedShape(const Rigidbody* body) const;
    void WriteShape(const ColliderShape& shape);
    void ApplyMaterial();
    b2Body* Body() const;

    // Read at every step.
    Transform* transform_ = nullptr;
    b2Fixture* fixture_ = nullptr;
    bool appliedTrigger_ = false;
    bool placedKnown_ = false;
    float appliedFriction_ = 0.0f;
    float appliedBounciness_ = 0.0f;
    float appliedDensity_ = 0.0f;
    // The offset, the shape fields and the transform's chain version when the placed shape
    // (and the own body's pose) were last worked out.
    Vector2 placedOffset_;
    float placedFields_[2] = {0.0f, 0.0f};
    std::uint64_t placedVersion_ = 0;
    const float* shapeFields_;
    int shapeCount_;
};

}  // namespace engine
