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

/// A shape that touches other shapes. It moves with the Rigidbody on its own object or its
/// nearest ancestor; without one it is fixed in place (a static body that follows its object
/// when game code moves it). A trigger (isTrigger) is a zone: it reports what enters, stays
/// in and leaves it instead of pushing it. Fields are read at every physics step. A disabled
/// collider, an inactive object or a body that is not simulated takes no part; taking part
/// again starts every touch afresh.
class Collider : public Component {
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
    Collider() = default;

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
    void Refresh();
    // The body under the fixture went away; the fixture went with it.
    void ForgetBody();
    Rigidbody* FindRigidbody() const;
    ColliderShape PlacedShape(const Rigidbody* body) const;
    void WriteShape(const ColliderShape& shape);
    void ApplyMaterial();
    b2Body* Body() const;

    PhysicsWorld* world_ = nullptr;
    b2Fixture* fixture_ = nullptr;
    b2Body* ownBody_ = nullptr;
    Ref<Rigidbody> rigidbody_;
    ColliderShape shape_;
    bool appliedTrigger_ = false;
    float appliedFriction_ = 0.0f;
    float appliedBounciness_ = 0.0f;
    float appliedDensity_ = 0.0f;
    Vector3 ownPosition_;
    Quaternion ownRotation_;
    // The transform's chain version when the own body's pose and the placed shape were last
    // worked out: while it holds, only the collider's own fields can have changed them.
    std::uint64_t ownVersion_ = 0;
    std::uint64_t placedVersion_ = 0;
    bool placedKnown_ = false;
    Vector3 placedScale_;
    Vector2 placedOffset_;
    ColliderShape placedLocal_;
    int registryIndex_ = -1;
    bool pending_ = false;
};

}  // namespace engine
