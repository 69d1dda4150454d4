#include "engine/physics/PhysicsWorld.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/ComponentHooks.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

namespace {

using HookFn = void (*)(Component&, Collider&);

// A hook and the name a failure of it is logged under.
struct Hook {
    HookFn call;
    const char* name;
};

constexpr Hook kContactBegin{&ComponentHooks::ContactBegin, "OnContactBegin"};
constexpr Hook kZoneEnter{&ComponentHooks::ZoneEnter, "OnZoneEnter"};
constexpr Hook kZoneStay{&ComponentHooks::ZoneStay, "OnZoneStay"};
constexpr Hook kZoneExit{&ComponentHooks::ZoneExit, "OnZoneExit"};

// Every enabled component of `target`'s object hears of `other`, each only while the pair
// still takes part (for an exit, only `target` must). Both are looked up again before every
// component: a hook may take either out of the game, or unload the scene, halfway.
void Notify(const Ref<Collider>& target, const Ref<Collider>& other, Hook hook, bool exit) {
    for (std::size_t i = 0;; ++i) {
        Collider* self = target.Get();
        Collider* with = other.Get();
        if (self == nullptr || with == nullptr || !self->IsSimulated()) return;
        if (!exit && !with->IsSimulated()) return;
        SceneObject& object = self->GetSceneObject();
        if (i >= object.Components().size()) return;
        Component& component = *object.Components()[i];
        if (component.IsActiveAndEnabled())
            GuardedCall::Run(component.Id(), hook.name, [&] { hook.call(component, *with); });
    }
}

// Both sides of a pair, A first; each side is checked afresh, as the first side's hooks may
// have changed the second.
void NotifyPair(const Ref<Collider>& a, const Ref<Collider>& b, Hook hook, bool exit) {
    Notify(a, b, hook, exit);
    Notify(b, a, hook, exit);
}

// Deeper than this share of the smaller round shape's radius (of the skin for boxes), a
// touching pair is not at rest yet.
constexpr float kRestingOverlap = 0.015f;

float RoundRadius(const b2Fixture& fixture) {
    const b2Shape& shape = *fixture.GetShape();
    return shape.GetType() == b2Shape::e_circle ? shape.m_radius
                                                : std::numeric_limits<float>::infinity();
}

bool Overlaps(b2Contact& contact) {
    const float radius =
        std::min(RoundRadius(*contact.GetFixtureA()), RoundRadius(*contact.GetFixtureB()));
    if (!std::isfinite(radius)) return false;
    b2WorldManifold world;
    contact.GetWorldManifold(&world);
    const int points = contact.GetManifold()->pointCount;
    for (int i = 0; i < points; ++i) {
        if (-world.separations[i] > kRestingOverlap * radius) return true;
    }
    return false;
}

}  // namespace

PhysicsWorld::PhysicsWorld() : world_(std::make_unique<b2World>(b2Vec2(0.0f, -9.81f))) {
    world_->SetContactListener(&recorder_);
    world_->SetAllowSleeping(true);
    bodies_.reserve(512);
    awake_.reserve(512);
    colliders_.reserve(512);
    pendingColliders_.reserve(64);
    attaching_.reserve(64);
    pendingBodies_.reserve(64);
    delivering_.reserve(1024);
    stays_.reserve(256);
    settleStack_.reserve(512);
    settleGroup_.reserve(512);
}

bool PhysicsWorld::Reset() {
    if (!bodies_.empty() || !colliders_.empty() || !pendingColliders_.empty() ||
        !pendingBodies_.empty())
        return false;
    world_->SetContactListener(nullptr);
    world_ = std::make_unique<b2World>(b2Vec2(0.0f, -9.81f));
    // Touches that ended as the last scene went: nobody is left to hear of them.
    recorder_ = ContactRecorder();
    world_->SetContactListener(&recorder_);
    world_->SetAllowSleeping(true);
    awake_.clear();
    delivering_.clear();
    stays_.clear();
    settleStack_.clear();
    settleGroup_.clear();
    settleVisit_ = 0;
    // Groups are checked every tenth step of a world: counted from its start.
    stepCount_ = 0;
    SetSettleTolerance(kSettleDistance, kSettleAngle, kSettleSeconds);
    return true;
}

PhysicsWorld::~PhysicsWorld() {
    world_->SetContactListener(nullptr);
}

void PhysicsWorld::SetGravity(Vector2 metresPerSecondSquared) {
    world_->SetGravity({metresPerSecondSquared.x, metresPerSecondSquared.y});
}

Vector2 PhysicsWorld::Gravity() const {
    b2Vec2 g = world_->GetGravity();
    return {g.x, g.y};
}

void PhysicsWorld::SetAllowSleeping(bool allow) {
    world_->SetAllowSleeping(allow);
    // Box2D wakes every body when sleeping is turned off.
    if (!allow) {
        for (Rigidbody* body : bodies_)
            Noticed(*body);
    }
}

bool PhysicsWorld::AllowSleeping() const {
    return world_->GetAllowSleeping();
}

void PhysicsWorld::SetSettleTolerance(float metres, float radians, float seconds) {
    settleDistance_ = metres;
    settleAngle_ = radians;
    settleSeconds_ = seconds;
}

void PhysicsWorld::OnFixedStep() {
    Step(Time::FixedDeltaTime());
}

void PhysicsWorld::Step(float dtSeconds) {
    PrepareStep();
    world_->Step(dtSeconds, kVelocityIterations, kPositionIterations);
    ++stepCount_;
    FinishStep(dtSeconds);
    Deliver();
}

bool PhysicsWorld::IsLocked() const {
    return world_->IsLocked();
}

void PhysicsWorld::Register(Rigidbody& body) {
    if (body.registryIndex_ >= 0) return;
    body.registryIndex_ = static_cast<int>(bodies_.size());
    bodies_.push_back(&body);
    if (settleStack_.capacity() < bodies_.size()) {
        settleStack_.reserve(bodies_.capacity());
        settleGroup_.reserve(bodies_.capacity());
        awake_.reserve(bodies_.capacity());
    }
    Noticed(body);
}

void PhysicsWorld::Unregister(Rigidbody& body) {
    if (int index = body.registryIndex_; index >= 0) {
        Rigidbody* last = bodies_.back();
        bodies_[static_cast<std::size_t>(index)] = last;
        last->registryIndex_ = index;
        bodies_.pop_back();
        body.registryIndex_ = -1;
    }
    if (body.listed_) {
        body.listed_ = false;
        std::erase(awake_, &body);
    }
    std::erase(pendingBodies_, &body);
}

void PhysicsWorld::Register(Collider& collider) {
    if (collider.registryIndex_ >= 0) return;
    collider.registryIndex_ = static_cast<int>(colliders_.size());
    colliders_.push_back(&collider);
}

void PhysicsWorld::Unregister(Collider& collider) {
    if (int index = collider.registryIndex_; index >= 0) {
        Collider* last = colliders_.back();
        colliders_[static_cast<std::size_t>(index)] = last;
        last->registryIndex_ = index;
        colliders_.pop_back();
        collider.registryIndex_ = -1;
    }
}

void PhysicsWorld::QueueAttach(Collider& collider) {
    if (collider.pending_) return;
    collider.pending_ = true;
    pendingColliders_.push_back(&collider);
}

void PhysicsWorld::Unqueue(Collider& collider) {
    if (!collider.pending_) return;
    collider.pending_ = false;
    std::erase(pendingColliders_, &collider);
}

void PhysicsWorld::QueueBodySync(Rigidbody& body) {
    if (std::find(pendingBodies_.begin(), pendingBodies_.end(), &body) == pendingBodies_.end())
        pendingBodies_.push_back(&body);
}

void PhysicsWorld::Noticed(Rigidbody& body) {
    if (body.listed_ || body.registryIndex_ < 0) return;
    body.listed_ = true;
    awake_.push_back(&body);
}

void PhysicsWorld::Wake(b2Body& body) {
    body.SetAwake(true);
    if (auto* rigidbody = reinterpret_cast<Rigidbody*>(body.GetUserData().pointer))
        Noticed(*rigidbody);
}

void PhysicsWorld::FindWoken() {
    // The list grows while it is walked: a woken body may have woken the next one.
    for (std::size_t i = 0; i < awake_.size(); ++i) {
        b2Body* body = awake_[i]->body_;
        if (body == nullptr) continue;
        for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next) {
            b2Body* other = edge->other;
            if (!other->IsAwake() || other->GetType() == b2_staticBody) continue;
            if (auto* next = reinterpret_cast<Rigidbody*>(other->GetUserData().pointer))
                Noticed(*next);
        }
    }
}

void PhysicsWorld::PrepareStep() {
    // Changes that had to wait for an unlocked world, in the order they were asked for.
    for (std::size_t i = 0; i < pendingBodies_.size(); ++i)
        pendingBodies_[i]->SyncEnabled();
    pendingBodies_.clear();
    // A collider that still cannot attach queues itself again on the emptied list.
    attaching_.swap(pendingColliders_);
    for (Collider* collider : attaching_)
        collider->pending_ = false;
    for (Collider* collider : attaching_)
        collider->Sync();
    attaching_.clear();
    // Unchanged bodies and colliders, asleep or not, cost one look at their fields here.
    for (Rigidbody* body : bodies_) {
        if (body->inWorld_) body->Refresh();
    }
    for (Collider* collider : colliders_)
        collider->Refresh();
}

void PhysicsWorld::FinishStep(float dtSeconds) {
    bool settle = settleDistance_ > 0.0f && world_->GetAllowSleeping();
    FindWoken();
    // Only listed bodies can have moved; those asleep now leave the list after a last pull.
    std::size_t kept = 0;
    for (Rigidbody* body : awake_) {
        b2Body* native = body->body_;
        if (native == nullptr || !native->IsEnabled()) {
            body->listed_ = false;
            continue;
        }
        body->PullPose();
        if (settle) body->Settle(dtSeconds, settleDistance_, settleAngle_);
        if (native->IsAwake()) {
            awake_[kept++] = body;
        } else {
            body->listed_ = false;
            body->Rest();
        }
    }
    awake_.resize(kept);
    // Groups are checked a few times a second: settling is measured in whole seconds anyway.
    if (settle && stepCount_ % 10 == 0) SettleGroups();
}

void PhysicsWorld::SettleGroups() {
    // Box2D wakes a whole touching group together, so a group sleeps only all at once.
    ++settleVisit_;
    for (Rigidbody* seed : awake_) {
        b2Body* seedBody = seed->body_;
        if (seedBody == nullptr || seed->visit_ == settleVisit_ || !seedBody->IsEnabled() ||
            !seedBody->IsAwake() || seedBody->GetType() == b2_staticBody)
            continue;
        settleGroup_.clear();
        settleStack_.clear();
        settleStack_.push_back(seed);
        seed->visit_ = settleVisit_;
        bool calm = true;
        while (!settleStack_.empty()) {
            Rigidbody* current = settleStack_.back();
            settleStack_.pop_back();
            settleGroup_.push_back(current);
            if (current->calmSeconds_ < settleSeconds_) calm = false;
            for (b2ContactEdge* edge = current->body_->GetContactList(); edge; edge = edge->next) {
                b2Contact* contact = edge->contact;
                if (!contact->IsTouching() || !contact->IsEnabled() ||
                    contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor())
                    continue;
                // The solver is still pushing this pair apart: sleeping now would freeze it
                // into the overlap.
                if (calm && Overlaps(*contact)) calm = false;
                b2Body* other = edge->other;
                if (other->GetType() == b2_staticBody) continue;
                auto* next = reinterpret_cast<Rigidbody*>(other->GetUserData().pointer);
                if (next == nullptr || next->visit_ == settleVisit_) continue;
                next->visit_ = settleVisit_;
                settleStack_.push_back(next);
            }
        }
        if (!calm) continue;
        for (Rigidbody* member : settleGroup_) {
            member->body_->SetAwake(false);
            member->calmSeconds_ = 0.0f;
        }
    }
}

void PhysicsWorld::Deliver() {
    recorder_.TakeEvents(delivering_);
    for (const PhysicsEvent& event : delivering_) {
        bool exit = event.kind == PhysicsEventKind::ZoneExit;
        const Hook hook = event.kind == PhysicsEventKind::ContactBegin ? kContactBegin
                          : exit                                       ? kZoneExit
                                                                       : kZoneEnter;
        NotifyPair(event.a, event.b, hook, exit);
    }
    delivering_.clear();
    DeliverZoneStays();
}

void PhysicsWorld::DeliverZoneStays() {
    // A copy: stay hooks may end visits, which changes the live list.
    stays_.assign(recorder_.ZonePairs().begin(), recorder_.ZonePairs().end());
    for (const ZonePair& pair : stays_)
        NotifyPair(pair.a, pair.b, kZoneStay, false);
    stays_.clear();
}

}  // namespace engine
