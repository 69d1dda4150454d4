#include "engine/physics/Collider.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

namespace {

constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
// Box2D cannot make a fixture of no size; this is far below anything a game shows.
constexpr float kSmallestExtent = 0.001f;

float ZRadians(const Quaternion& rotation) {
    return rotation.EulerAngles().z * kRadiansPerDegree;
}

// Box2D rounds every polygon by a skin of b2_polygonRadius, so a box made at its full size
// collides that far outside where it is drawn: a ball dropped flush against a wall would overlap
// it and catch on its corner. The shape is shrunk by the skin so the rounded box touches where
// the collider's size says.
void SetBox(b2PolygonShape& box, const ColliderShape& shape) {
    const float halfX = std::max(shape.extentX - b2_polygonRadius, kSmallestExtent);
    const float halfY = std::max(shape.extentY - b2_polygonRadius, kSmallestExtent);
    box.SetAsBox(halfX, halfY, {shape.centerX, shape.centerY}, shape.angle);
}

}  // namespace

Collider::~Collider() {
    Detach();
    if (world_ != nullptr) {
        world_->Unregister(*this);
        world_->Unqueue(*this);
    }
}

Rigidbody* Collider::AttachedRigidbody() const {
    return rigidbody_.Get();
}

bool Collider::IsSimulated() const {
    if (fixture_ == nullptr || !IsActiveAndEnabled()) return false;
    return fixture_->GetBody()->IsEnabled();
}

void Collider::OnEnable() {
    if (world_ == nullptr) world_ = &Engine::Current().Physics();
    transform_ = &GetTransform();
    world_->Register(*this);
    Sync();
}

void Collider::OnDisable() {
    world_->Unregister(*this);
    Sync();
}

void Collider::OnDestroy() {
    Detach();
    world_->Unqueue(*this);
}

void Collider::Sync() {
    if (world_->IsLocked()) {
        world_->QueueAttach(*this);
        return;
    }
    if (!IsActiveAndEnabled()) {
        Detach();
        world_->Unqueue(*this);
        return;
    }
    if (fixture_ == nullptr) Attach();
}

void Collider::Attach() {
    Rigidbody* rigidbody = FindRigidbody();
    b2Body* body = nullptr;
    if (rigidbody != nullptr) {
        body = rigidbody->EnsureBody();
    } else {
        Transform& transform = GetTransform();
        ownPosition_ = transform.Position();
        ownRotation_ = transform.Rotation();
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position.Set(ownPosition_.x, ownPosition_.y);
        def.angle = ZRadians(ownRotation_);
        ownBody_ = world_->World().CreateBody(&def);
        body = ownBody_;
    }
    if (body == nullptr) {
        world_->QueueAttach(*this);
        return;
    }
    rigidbody_ = rigidbody;
    placedKnown_ = false;
    shape_ = PlacedShape(rigidbody);
    b2CircleShape circle;
    b2PolygonShape box;
    b2FixtureDef def;
    if (shape_.kind == ShapeKind::Circle) {
        circle.m_radius = shape_.extentX;
        circle.m_p.Set(shape_.centerX, shape_.centerY);
        def.shape = &circle;
    } else {
        SetBox(box, shape_);
        def.shape = &box;
    }
    def.isSensor = isTrigger;
    def.friction = friction;
    def.restitution = bounciness;
    def.density = density;
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    fixture_ = body->CreateFixture(&def);
    appliedTrigger_ = isTrigger;
    appliedFriction_ = friction;
    appliedBounciness_ = bounciness;
    appliedDensity_ = density;
    world_->Unqueue(*this);
    if (rigidbody != nullptr) rigidbody->ApplyMass();
}

void Collider::Detach() {
    if (fixture_ != nullptr) {
        // Ends its touches now, so zones hear of it at the next delivery.
        b2Body* body = fixture_->GetBody();
        body->DestroyFixture(fixture_);
        fixture_ = nullptr;
        if (Rigidbody* rigidbody = rigidbody_.Get(); rigidbody && body != ownBody_)
            rigidbody->ApplyMass();
    }
    if (ownBody_ != nullptr) {
        world_->World().DestroyBody(ownBody_);
        ownBody_ = nullptr;
    }
    rigidbody_.Reset();
}

void Collider::ForgetBody() {
    fixture_ = nullptr;
    rigidbody_.Reset();
    if (IsActiveAndEnabled()) world_->QueueAttach(*this);
}

Rigidbody* Collider::FindRigidbody() const {
    for (SceneObject* object = &GetSceneObject(); object; object = object->Parent()) {
        Rigidbody* rigidbody = object->GetComponent<Rigidbody>();
        if (rigidbody && !rigidbody->dying_) return rigidbody;
    }
    return nullptr;
}

ColliderShape Collider::PlacedShape(const Rigidbody* body) const {
    Vector3 scale = GetTransform().LossyScale();
    ColliderShape shape = LocalShape(scale);
    shape.extentX = std::max(shape.extentX, kSmallestExtent);
    shape.extentY = std::max(shape.extentY, kSmallestExtent);
    if (body == nullptr || &body->GetSceneObject() == &GetSceneObject()) {
        // On the body's own object: only the scale places the offset.
        shape.centerX = offset.x * scale.x;
        shape.centerY = offset.y * scale.y;
        return shape;
    }
    // Under the body's object: walk the local poses up to it, which the body never changes.
    Vector3 point(offset);
    float angle = 0.0f;
    const SceneObject* bodyObject = &body->GetSceneObject();
    for (const SceneObject* object = &GetSceneObject(); object && object != bodyObject;
         object = object->Parent()) {
        const Transform& local = object->GetTransform();
        point = local.LocalPosition() +
                local.LocalRotation() * Vector3::Scale(local.LocalScale(), point);
        angle += ZRadians(local.LocalRotation());
    }
    Vector3 bodyScale = body->GetTransform().LossyScale();
    shape.centerX = point.x * bodyScale.x;
    shape.centerY = point.y * bodyScale.y;
    shape.angle = angle;
    return shape;
}

void Collider::WriteShape(const ColliderShape& shape) {
    // Changed in place, so touches carry on instead of ending and beginning again.
    b2Shape* native = fixture_->GetShape();
    if (shape.kind == ShapeKind::Circle) {
        auto* circle = static_cast<b2CircleShape*>(native);
        circle->m_radius = shape.extentX;
        circle->m_p.Set(shape.centerX, shape.centerY);
    } else {
        SetBox(*static_cast<b2PolygonShape*>(native), shape);
    }
    shape_ = shape;
    b2Body* body = fixture_->GetBody();
    // Re-fits the broad-phase box around the new shape and looks for new touches.
    body->SetTransform(body->GetPosition(), body->GetAngle());
    world_->Wake(*body);
    if (Rigidbody* rigidbody = rigidbody_.Get()) rigidbody->ApplyMass();
}

void Collider::ApplyMaterial() {
    bool mixed = false;
    if (friction != appliedFriction_) {
        appliedFriction_ = friction;
        fixture_->SetFriction(friction);
        mixed = true;
    }
    if (bounciness != appliedBounciness_) {
        appliedBounciness_ = bounciness;
        fixture_->SetRestitution(bounciness);
        mixed = true;
    }
    if (density != appliedDensity_) {
        appliedDensity_ = density;
        fixture_->SetDensity(density);
        if (Rigidbody* rigidbody = rigidbody_.Get()) rigidbody->ApplyMass();
    }
    if (!mixed) return;
    // Touches under way mix the two materials once, when they begin.
    for (b2ContactEdge* edge = fixture_->GetBody()->GetContactList(); edge; edge = edge->next) {
        b2Contact* contact = edge->contact;
        if (contact->GetFixtureA() != fixture_ && contact->GetFixtureB() != fixture_) continue;
        contact->ResetFriction();
        contact->ResetRestitution();
    }
}

bool Collider::SizingChanged() const {
    if (offset != placedOffset_) return true;
    for (int i = 0; i < shapeCount_; ++i) {
        if (shapeFields_[i] != placedFields_[i]) return true;
    }
    return false;
}

bool Collider::Changed() const {
    return isTrigger != appliedTrigger_ || friction != appliedFriction_ ||
           bounciness != appliedBounciness_ || density != appliedDensity_ || !placedKnown_ ||
           SizingChanged() || transform_->ChainVersion() != placedVersion_;
}

void Collider::RefreshChanged() {
    if (fixture_ == nullptr) return;
    if (isTrigger != appliedTrigger_) {
        // A touch becomes a zone visit or back: end it and let it begin as the new kind.
        Detach();
        Attach();
        return;
    }
    Transform& transform = GetTransform();
    const std::uint64_t version = transform.ChainVersion();
    const bool moved = !placedKnown_ || version != placedVersion_;
    if (moved || SizingChanged()) {
        if (ownBody_ != nullptr && moved) {
            Vector3 position = transform.Position();
            Quaternion rotation = transform.Rotation();
            if (position != ownPosition_ || rotation != ownRotation_) {
                ownPosition_ = position;
                ownRotation_ = rotation;
                ownBody_->SetTransform({position.x, position.y}, ZRadians(rotation));
                // Sleeping bodies resting on it would not notice it went.
                for (b2ContactEdge* edge = ownBody_->GetContactList(); edge; edge = edge->next)
                    world_->Wake(*edge->other);
            }
        }
        placedKnown_ = true;
        placedVersion_ = version;
        placedOffset_ = offset;
        for (int i = 0; i < shapeCount_; ++i)
            placedFields_[i] = shapeFields_[i];
        ColliderShape shape = PlacedShape(rigidbody_.Get());
        if (!(shape == shape_)) WriteShape(shape);
    }
    ApplyMaterial();
}

}  // namespace engine
