/*
 * Turns Box2D's touch callbacks into events that TakeEvents hands over, beside a list of open zone
 * pairs that outlives each handover. BeginContact adds zone touches to both lists, and EndContact
 * reports an ending only if it finds the pair there, so solid contacts end silently.
 */
#include "engine/physics/ContactRecorder.h"

#include <algorithm>

#include "engine/physics/Collider.h"

namespace engine {

namespace {

Collider* Owner(b2Fixture* fixture) {
    return reinterpret_cast<Collider*>(fixture->GetUserData().pointer);
}

bool IsZoneContact(const b2Contact* contact) {
    return contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
}

}  // namespace

ContactRecorder::ContactRecorder() {
    // Room for a busy step, so that steady stepping never grows them.
    events_.reserve(1024);
    zonePairs_.reserve(256);
}

void ContactRecorder::BeginContact(b2Contact* contact) {
    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();
    Collider* a = Owner(fixtureA);
    Collider* b = Owner(fixtureB);
    if (a == nullptr || b == nullptr) return;
    if (IsZoneContact(contact)) {
        zonePairs_.push_back({fixtureA, fixtureB, a, b});
        events_.push_back({PhysicsEventKind::ZoneEnter, a, b});
        return;
    }
    Ref<Collider> refA(a);
    Ref<Collider> refB(b);
    // Either order is the same pair: with (a, b) listed, a later (b, a) adds nothing until
    // TakeEvents empties the list.
    bool seen = std::any_of(events_.begin(), events_.end(), [&](const PhysicsEvent& event) {
        return event.kind == PhysicsEventKind::ContactBegin &&
               ((event.a.Id() == refA.Id() && event.b.Id() == refB.Id()) ||
                (event.a.Id() == refB.Id() && event.b.Id() == refA.Id()));
    });
    if (!seen) events_.push_back({PhysicsEventKind::ContactBegin, refA, refB});
}

void ContactRecorder::EndContact(b2Contact* contact) {
    // Looked up by fixtures rather than by the sensor flags, which are read at the end.
    if (zonePairs_.empty()) return;
    const b2Fixture* fixtureA = contact->GetFixtureA();
    const b2Fixture* fixtureB = contact->GetFixtureB();
    // A contact keeps its fixtures in the same A, B order for life, so the swapped order needs no
    // check.
    auto found = std::find_if(zonePairs_.begin(), zonePairs_.end(), [&](const ZonePair& pair) {
        return pair.fixtureA == fixtureA && pair.fixtureB == fixtureB;
    });
    if (found == zonePairs_.end()) return;
    events_.push_back({PhysicsEventKind::ZoneExit, found->a, found->b});
    zonePairs_.erase(found);
}

void ContactRecorder::TakeEvents(std::vector<PhysicsEvent>& out) {
    out.clear();
    // The cleared buffer becomes the new recording list; anything left in it would be delivered
    // again.
    out.swap(events_);
}

}  // namespace engine
