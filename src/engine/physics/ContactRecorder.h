#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {

class Collider;

enum class PhysicsEventKind : std::uint8_t { ContactBegin, ZoneEnter, ZoneExit };

/// One touch that started or ended, between the colliders of fixtures A and B.
struct PhysicsEvent {
    PhysicsEventKind kind = PhysicsEventKind::ContactBegin;
    Ref<Collider> a;
    Ref<Collider> b;
};

/// A collider inside a zone (or two zones overlapping), in the order they met.
struct ZonePair {
    const b2Fixture* fixtureA = nullptr;
    const b2Fixture* fixtureB = nullptr;
    Ref<Collider> a;
    Ref<Collider> b;
};

/// Box2D reports touches while its world is locked, where nothing may change it: this only
/// writes them down, for the world to deliver once the step is over. Touches that end outside
/// a step (a fixture or body removed, a body disabled) are written down the same way.
class ContactRecorder final : public b2ContactListener {
public:
    ContactRecorder();

    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;

    /// Hands over the events so far (in the order reported, a contact pair at most once) and
    /// starts a new list; `out` is cleared first. Both keep their storage.
    void TakeEvents(std::vector<PhysicsEvent>& out);
    /// Every pair inside a zone right now.
    const std::vector<ZonePair>& ZonePairs() const { return zonePairs_; }

private:
    std::vector<PhysicsEvent> events_;
    std::vector<ZonePair> zonePairs_;
};

}  // namespace engine
