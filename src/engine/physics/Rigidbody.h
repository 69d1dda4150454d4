#pragma once

#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Transform.h"
#include "engine/core/Vector2.h"
#include "engine/core/Vector3.h"
#include "engine/physics/BodyType.h"

class b2Body;

namespace engine {

class PhysicsWorld;

/// A 2D rigid body: physics moves its object (world position and z rotation) after every
/// step, and a pose that game code sets between steps moves the body there (a teleport).
/// Colliders on its object and on descendants without a body of their own move with it.
/// Fields are read at every physics step. Velocity and spin survive deactivation and
/// SetSimulated(false).
class Rigidbody final : public Component {
    // Declared first, so that the fields a step reads (the public ones and the snapshot of
    // them below) lie together.
    PhysicsWorld* world_ = nullptr;
    b2Body* body_ = nullptr;
    bool simulated_ = true;
    bool dying_ = false;
    Vector3 seenPosition_;
    Quaternion seenRotation_;

public:
    BodyType bodyType = BodyType::Dynamic;
    /// Kilograms, whatever the colliders' size; ignored with useAutoMass.
    float mass = 1.0f;
    /// Mass from the colliders' area times their density instead of `mass`.
    bool useAutoMass = false;
    float gravityScale = 1.0f;
    /// Velocity damping, per second.
    float linearDrag = 0.0f;
    float angularDrag = 0.05f;
    bool freezeRotation = false;

    ~Rigidbody() override;

    /// Metres per second.
    Vector2 LinearVelocity() const;
    void SetLinearVelocity(Vector2 metresPerSecond);
    /// Degrees per second, counter-clockwise.
    float AngularVelocity() const;
    void SetAngularVelocity(float degreesPerSecond);
    /// A force at the centre of mass for the next step only.
    void AddForce(Vector2 newtons);
    /// An instant change of momentum at the centre of mass.
    void AddImpulse(Vector2 newtonSeconds);

    /// A body that is not simulated neither moves nor touches anything; its colliders' zones
    /// see it leave. Turning it back on starts its touches afresh.
    void SetSimulated(bool simulated);
    bool IsSimulated() const { return simulated_; }
    /// False while the body sleeps (at rest, skipped by the solver until something wakes it).
    bool IsAwake() const;
    void WakeUp();
    /// The mass the solver uses, in kilograms (0 until the body exists).
    float ResolvedMass() const;

protected:
    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Collider;
    friend class PhysicsWorld;

    b2Body* EnsureBody();
    void ReleaseBody();
    // Enabled in Box2D exactly while active, enabled and simulated.
    void SyncEnabled();
    // Brings Box2D in line with the fields and the object's pose, if either changed.
    void Refresh() {
        if (!SettingsChanged() && transform_->ChainVersion() == seenVersion_) return;
        ApplySettings();
        PushPose();
    }
    bool SettingsChanged() const {
        return bodyType != appliedType_ || mass != appliedMass_ ||
               useAutoMass != appliedAutoMass_ || gravityScale != appliedGravityScale_ ||
               linearDrag != appliedLinearDrag_ || angularDrag != appliedAngularDrag_ ||
               freezeRotation != appliedFreezeRotation_;
    }
    void ApplySettings();
    void ApplyMass();
    void AdoptColliders();
    void PushPose();
    void PullPose();
    void Settle(float dtSeconds, float distance, float angle);
    // Asleep: as calm as can be, at the pose it sleeps in.
    void Rest();

    // Read at every step: the settings last
    // handed to Box2D and the transform's chain version when the pose was last read (while
    // it holds, game code has not moved the object and there is nothing to push).
    Transform* transform_ = nullptr;
    std::uint64_t seenVersion_ = 0;
    BodyType appliedType_ = BodyType::Dynamic;
    float appliedMass_ = 0.0f;
    float appliedGravityScale_ = 1.0f;
    float appliedLinearDrag_ = 0.0f;
    float appliedAngularDrag_ = 0.0f;
    bool appliedAutoMass_ = false;
    bool appliedFreezeRotation_ = false;
    // body_->IsEnabled(), kept here so a step need not touch sleeping bodies' Box2D state.
    bool inWorld_ = false;
    // In the world's list of bodies that may be awake (see PhysicsWorld::Wake).
    bool listed_ = false;

    Vector2 bodyPosition_;
    float bodyAngle_ = 0.0f;
    // Settling: where the body has stayed, and for how long.
    Vector2 anchor_;
    float anchorAngle_ = 0.0f;
    float calmSeconds_ = 0.0f;
    std::uint32_t visit_ = 0;
    int registryIndex_ = -1;
};

}  // namespace engine
