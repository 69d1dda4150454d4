/*
 * Ties each Rigidbody component to one Box2D body and keeps pose, settings and enabled state in
 * agreement between the two. EnsureBody makes the body disabled, and SyncEnabled is what switches
 * it in or out of the simulation. PushPose carries a pose set by game code to the body and
 * PullPose carries a simulated pose back; both record what they synced, so neither mistakes the
 * other's write for a new change. Settings travel one way, from the public fields to Box2D, with
 * the applied copies showing what differs. Settle and Rest track how long a body has stayed near
 * one pose.
 */
#include "engine/physics/Rigidbody.h"

#include <box2d/box2d.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

namespace {

constexpr float kDegreesPerRadian = 180.0f / std::numbers::pi_v<float>;

b2BodyType ToBox2D(BodyType type) {
    switch (type) {
        case BodyType::Kinematic:
            return b2_kinematicBody;
        case BodyType::Static:
            return b2_staticBody;
        case BodyType::Dynamic:
            break;
    }
    return b2_dynamicBody;
}

// Undoes AboutZ, including past half a turn: for 1.5 pi, z is about 0.707 and w about -0.707,
// atan2 gives 0.75 pi, and doubling returns 1.5 pi rather than -0.5 pi.
float ZRadians(const Quaternion& rotation) {
    // A turn about z alone, as physics writes them, needs no full Euler decomposition.
    if (rotation.x == 0.0f && rotation.y == 0.0f) return 2.0f * std::atan2(rotation.z, rotation.w);
    // The Euler angles are in degrees, hence the division.
    return rotation.EulerAngles().z / kDegreesPerRadian;
}

Quaternion AboutZ(float radians) {
    return {0.0f, 0.0f, std::sin(0.5f * radians), std::cos(0.5f * radians)};
}

// Visits the colliders of `object` and of descendants that have no Rigidbody of their own.
template <class Visit>
void ForEachColliderUnder(SceneObject& object, const Rigidbody& owner, Visit&& visit) {
    // Walks by index and reads the size anew on each pass, because `visit` runs code that works on
    // the colliders.
    for (std::size_t i = 0; i < object.Components().size(); ++i) {
        if (auto* collider = dynamic_cast<Collider*>(object.Components()[i].get()))
            visit(*collider);
    }
    for (std::size_t i = 0; i < object.Children().size(); ++i) {
        SceneObject& child = *object.Children()[i];
        Rigidbody* own = child.GetComponent<Rigidbody>();
        if (own == nullptr || own == &owner) ForEachColliderUnder(child, owner, visit);
    }
}

}  // namespace

Rigidbody::~Rigidbody() {
    ReleaseBody();
}

Vector2 Rigidbody::LinearVelocity() const {
    if (body_ == nullptr) return {};
    b2Vec2 v = body_->GetLinearVelocity();
    return {v.x, v.y};
}

void Rigidbody::SetLinearVelocity(Vector2 metresPerSecond) {
    // With no body yet and the world locked, or once the component is dying, EnsureBody returns
    // null and the call has no effect.
    if (b2Body* body = EnsureBody()) {
        body->SetLinearVelocity({metresPerSecond.x, metresPerSecond.y});
        world_->Noticed(*this);
    }
}

float Rigidbody::AngularVelocity() const {
    return body_ ? body_->GetAngularVelocity() * kDegreesPerRadian : 0.0f;
}

void Rigidbody::SetAngularVelocity(float degreesPerSecond) {
    if (b2Body* body = EnsureBody()) {
        // Degrees outside, radians in Box2D: 180 degrees per second becomes about 3.14.
        body->SetAngularVelocity(degreesPerSecond / kDegreesPerRadian);
        world_->Noticed(*this);
    }
}

void Rigidbody::AddForce(Vector2 newtons) {
    if (b2Body* body = EnsureBody()) {
        body->ApplyForceToCenter({newtons.x, newtons.y}, true);
        world_->Noticed(*this);
    }
}

void Rigidbody::AddImpulse(Vector2 newtonSeconds) {
    if (b2Body* body = EnsureBody()) {
        body->ApplyLinearImpulseToCenter({newtonSeconds.x, newtonSeconds.y}, true);
        world_->Noticed(*this);
    }
}

void Rigidbody::SetSimulated(bool simulated) {
    if (simulated_ == simulated) return;
    simulated_ = simulated;
    SyncEnabled();
}

bool Rigidbody::IsAwake() const {
    return body_ != nullptr && body_->IsEnabled() && body_->IsAwake();
}

void Rigidbody::WakeUp() {
    if (body_ != nullptr) world_->Wake(*body_);
}

float Rigidbody::ResolvedMass() const {
    return body_ ? body_->GetMass() : 0.0f;
}

void Rigidbody::OnCreate() {
    // Also sets `world_`, even when the world is locked and no body can be made; OnEnable and
    // OnDisable use that pointer unchecked, so this has to run before them.
    EnsureBody();
    AdoptColliders();
}

void Rigidbody::OnEnable() {
    world_->Register(*this);
    SyncEnabled();
}

void Rigidbody::OnDisable() {
    world_->Unregister(*this);
    SyncEnabled();
}

void Rigidbody::OnDestroy() {
    ReleaseBody();
}

b2Body* Rigidbody::EnsureBody() {
    if (body_ != nullptr || dying_) return body_;
    if (world_ == nullptr) world_ = &Engine::Current().Physics();
    // Box2D cannot create bodies in the middle of a step. Returning null leaves `body_` unset, so
    // a later call tries again.
    if (world_->IsLocked()) return nullptr;
    Transform& transform = GetTransform();
    transform_ = &transform;
    seenPosition_ = transform.Position();
    seenRotation_ = transform.Rotation();
    seenVersion_ = transform.ChainVersion();
    b2BodyDef def;
    def.type = ToBox2D(bodyType);
    def.position.Set(seenPosition_.x, seenPosition_.y);
    def.angle = ZRadians(seenRotation_);
    // Starts outside the simulation; SyncEnabled at the end decides whether it enters, after
    // settings and mass are in place.
    def.enabled = false;
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    body_ = world_->World().CreateBody(&def);
    // Records the starting pose as already synced, so PullPose writes nothing until the simulation
    // moves the body.
    bodyPosition_ = {def.position.x, def.position.y};
    bodyAngle_ = def.angle;
    // The definition already carried the type, so ApplySettings need not set it again. The other
    // applied fields start at Box2D's own defaults, which lets it pass on just the differences.
    appliedType_ = bodyType;
    ApplySettings();
    ApplyMass();
    SyncEnabled();
    return body_;
}

// Reached from both OnDestroy and the destructor; the second call finds no body and returns.
// `dying_` keeps EnsureBody from making another one.
void Rigidbody::ReleaseBody() {
    if (body_ == nullptr) {
        dying_ = true;
        return;
    }
    dying_ = true;
    if (registryIndex_ >= 0) world_->Unregister(*this);
    // The colliders on it lose their fixtures with it; they look for another body later.
    for (b2Fixture* fixture = body_->GetFixtureList(); fixture; fixture = fixture->GetNext()) {
        if (auto* collider = reinterpret_cast<Collider*>(fixture->GetUserData().pointer))
            collider->ForgetBody();
    }
    // Frees the fixtures along with the body, so the colliders must have forgotten them by now.
    world_->World().DestroyBody(body_);
    body_ = nullptr;
    inWorld_ = false;
}

void Rigidbody::SyncEnabled() {
    if (body_ == nullptr) return;
    bool enable = simulated_ && IsActiveAndEnabled() && !dying_;
    if (body_->IsEnabled() == enable) return;
    // Box2D refuses to enable or disable a body during a step, so the change is queued with the
    // world.
    if (world_->IsLocked()) {
        world_->QueueBodySync(*this);
        return;
    }
    if (enable) {
        // Game code may have moved the object while the body was out of the simulation.
        ApplySettings();
        // Done before enabling, so that touches start from the object's present pose and not from
        // where the body was left.
        PushPose();
    }
    body_->SetEnabled(enable);
    inWorld_ = enable;
    if (enable) world_->Noticed(*this);
}

void Rigidbody::ApplySettings() {
    if (!SettingsChanged()) return;
    // A new type wakes the body; the others take effect once it moves.
    world_->Noticed(*this);
    // The type goes first because ApplyMass acts on dynamic bodies only. SetType and
    // SetFixedRotation both make Box2D recompute mass from the fixtures, so each is followed by
    // ApplyMass.
    if (bodyType != appliedType_) {
        appliedType_ = bodyType;
        body_->SetType(ToBox2D(bodyType));
        ApplyMass();
    }
    if (gravityScale != appliedGravityScale_) {
        appliedGravityScale_ = gravityScale;
        body_->SetGravityScale(gravityScale);
    }
    if (linearDrag != appliedLinearDrag_) {
        appliedLinearDrag_ = linearDrag;
        body_->SetLinearDamping(linearDrag);
    }
    if (angularDrag != appliedAngularDrag_) {
        appliedAngularDrag_ = angularDrag;
        body_->SetAngularDamping(angularDrag);
    }
    if (freezeRotation != appliedFreezeRotation_) {
        appliedFreezeRotation_ = freezeRotation;
        body_->SetFixedRotation(freezeRotation);
        ApplyMass();
    }
    if (mass != appliedMass_ || useAutoMass != appliedAutoMass_) ApplyMass();
}

void Rigidbody::ApplyMass() {
    appliedMass_ = mass;
    appliedAutoMass_ = useAutoMass;
    if (body_->GetType() != b2_dynamicBody) return;
    body_->ResetMassData();
    // A mass of zero or less falls back to the mass computed from the colliders.
    if (useAutoMass || mass <= 0.0f) return;
    // Keep the colliders' centre of mass and the shape of their inertia, at the mass asked.
    b2MassData data;
    body_->GetMassData(&data);
    float centre = b2Dot(data.center, data.center);
    bool hasShapes = body_->GetFixtureList() != nullptr && data.mass > 0.0f;
    // Box2D gives inertia about the body's origin, so the centre's share is taken off before
    // scaling and added back for the new mass. With mass 2, centre at (1, 0) and I = 5, the
    // inertia about the centre is 3; asking for mass 4 scales it to 6 and gives I = 6 + 4 = 10.
    // Without shapes it starts from 0.
    float inertia = hasShapes ? (data.I - data.mass * centre) * (mass / data.mass) : 0.0f;
    data.mass = mass;
    data.I = inertia + mass * centre;
    body_->SetMassData(&data);
}

void Rigidbody::AdoptColliders() {
    // Colliders made before this body (or static on their own) move over to it.
    ForEachColliderUnder(GetSceneObject(), *this, [this](Collider& collider) {
        // Skips colliders already on this body and those whose own search leads to a different
        // one.
        if (collider.IsActiveAndEnabled() && collider.AttachedRigidbody() != this &&
            collider.FindRigidbody() == this) {
            collider.Detach();
            collider.Sync();
        }
    });
}

void Rigidbody::PushPose() {
    Transform& transform = GetTransform();
    const std::uint64_t version = transform.ChainVersion();
    // A cheap way out for objects nobody moved, before the world pose is worked out.
    if (version == seenVersion_) return;
    seenVersion_ = version;
    Vector3 position = transform.Position();
    Quaternion rotation = transform.Rotation();
    // The version can change while the pose ends up the same; stopping here avoids a needless
    // teleport and wake-up.
    if (position == seenPosition_ && rotation == seenRotation_) return;
    seenPosition_ = position;
    seenRotation_ = rotation;
    bodyPosition_ = position.XY();
    bodyAngle_ = ZRadians(rotation);
    body_->SetTransform({position.x, position.y}, bodyAngle_);
    world_->Wake(*body_);
}

void Rigidbody::PullPose() {
    const b2Vec2& p = body_->GetPosition();
    float angle = body_->GetAngle();
    // Exact comparison is intended: a body that did not move leaves its Transform, and so its
    // chain version, untouched.
    if (p.x == bodyPosition_.x && p.y == bodyPosition_.y && angle == bodyAngle_) return;
    Transform& transform = GetTransform();
    if (p.x != bodyPosition_.x || p.y != bodyPosition_.y)
        transform.SetPosition({p.x, p.y, seenPosition_.z});
    // Replaces the whole rotation, so any tilt about x or y is lost once physics turns the body.
    // Position keeps the object's last seen z.
    if (angle != bodyAngle_) transform.SetRotation(AboutZ(angle));
    bodyPosition_ = {p.x, p.y};
    bodyAngle_ = angle;
    // Read back after the writes, so the version they caused counts as seen and the next PushPose
    // does not treat it as a move by game code.
    seenPosition_ = transform.Position();
    seenRotation_ = transform.Rotation();
    seenVersion_ = transform.ChainVersion();
}

void Rigidbody::Rest() {
    // A sleeping body woken by a touch keeps its group from sleeping again only once it moves.
    anchor_ = bodyPosition_;
    anchorAngle_ = bodyAngle_;
    // Infinity outlasts any finite settle time and stays infinite when Settle adds to it, until
    // the body leaves its anchor.
    calmSeconds_ = std::numeric_limits<float>::infinity();
}

void Rigidbody::Settle(float dtSeconds, float distance, float angle) {
    if (!body_->IsAwake()) {
        Rest();
        return;
    }
    Vector2 moved = bodyPosition_ - anchor_;
    // Measured from the anchor, not from the previous step, so slow creep adds up: at 0.003 m a
    // step with a distance of 0.02 m, six steps count as calm (0.018) and the seventh (0.021)
    // moves the anchor and restarts the clock.
    if (moved.x * moved.x + moved.y * moved.y > distance * distance ||
        std::fabs(bodyAngle_ - anchorAngle_) > angle) {
        anchor_ = bodyPosition_;
        anchorAngle_ = bodyAngle_;
        calmSeconds_ = 0.0f;
        return;
    }
    calmSeconds_ += dtSeconds;
}

}  // namespace engine
