#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/EngineModule.h"
#include "engine/core/Vector2.h"
#include "engine/physics/ContactRecorder.h"

namespace engine {

class Collider;
class Rigidbody;

/// The 2D physics world (Box2D), in metres and seconds. Each fixed step moves bodies to the
/// poses game code gave their objects, steps the simulation, writes the bodies' poses back to
/// their objects, then delivers the contact and zone hooks gathered during the step: contact
/// begins and zone enters and exits in the order Box2D reported them, then a zone stay for
/// every pair inside a zone. A hook goes to every enabled component of a collider's object,
/// and only while that collider (and, except for an exit, the other one) still takes part,
/// so hooks may move, disable, deactivate, create or destroy anything.
class PhysicsWorld final : public EngineModule {
public:
    static constexpr int kVelocityIterations = 8;
    static constexpr int kPositionIterations = 3;

    PhysicsWorld();
    ~PhysicsWorld() override;

    /// A new Box2D world with the settings of a new PhysicsWorld, for a scene loaded afresh:
    /// Box2D pairs touches in the order of its proxy ids and tree, so a world that held an
    /// earlier scene would play the new one differently. Only once the world is empty; false,
    /// changing nothing, while a body or collider is still in it.
    bool Reset();

    /// Metres per second squared; (0, -9.81) to begin with.
    void SetGravity(Vector2 metresPerSecondSquared);
    Vector2 Gravity() const;
    /// Lets bodies at rest sleep (on to begin with); turning it off wakes every body.
    void SetAllowSleeping(bool allow);
    bool AllowSleeping() const;
    /// A touching group of bodies that has each stayed within `metres` and `radians` of one
    /// pose for `seconds` is put to sleep, even if the solver keeps it trembling (tall piles
    /// do). A distance of 0 leaves sleeping to Box2D alone. Only while sleeping is allowed.
    void SetSettleTolerance(float metres, float radians, float seconds);

    /// One step of Time::FixedDeltaTime.
    void OnFixedStep() override;
    /// One step of `dtSeconds`, hooks included.
    void Step(float dtSeconds);
    /// Steps taken so far, since the last Reset.
    std::uint64_t StepCount() const { return stepCount_; }

private:
    friend class Collider;
    friend class Rigidbody;

    b2World& World() { return *world_; }
    bool IsLocked() const;
    void Register(Rigidbody& body);
    void Unregister(Rigidbody& body);
    void Register(Collider& collider);
    void Unregister(Collider& collider);
    // For colliders that could not get a fixture yet: tried again before the next step.
    void QueueAttach(Collider& collider);
    void Unqueue(Collider& collider);
    void QueueBodySync(Rigidbody& body);
    // Bodies that may be awake are kept in a list, so a sleeping pile costs nothing after the
    // step. Box2D wakes a sleeping body only through a touch of an awake one, which the walk
    // after the step follows; everything else that can wake one goes through these.
    void Noticed(Rigidbody& body);
    void Wake(b2Body& body);
    void FindWoken();

    void PrepareStep();
    void FinishStep(float dtSeconds);
    void SettleGroups();
    void Deliver();
    void DeliverZoneStays();

    std::unique_ptr<b2World> world_;
    ContactRecorder recorder_;
    std::vector<Rigidbody*> bodies_;
    std::vector<Collider*> colliders_;
    std::vector<Collider*> pendingColliders_;
    std::vector<Collider*> attaching_;
    std::vector<Rigidbody*> pendingBodies_;
    std::vector<Rigidbody*> awake_;
    std::vector<PhysicsEvent> delivering_;
    std::vector<ZonePair> stays_;
    std::vector<Rigidbody*> settleStack_;
    std::vector<Rigidbody*> settleGroup_;
    std::uint32_t settleVisit_ = 0;
    static constexpr float kSettleDistance = 0.02f;
    static constexpr float kSettleAngle = 0.05f;
    static constexpr float kSettleSeconds = 1.0f;
    float settleDistance_ = kSettleDistance;
    float settleAngle_ = kSettleAngle;
    float settleSeconds_ = kSettleSeconds;
    std::uint64_t stepCount_ = 0;
};

}  // namespace engine
