#pragma once

#include "engine/core/Component.h"

namespace engine {

/// The engine's door to the protected hooks, for subsystems that deliver them (physics,
/// pointer events). Game code overrides hooks; it never calls them through here.
class ComponentHooks {
public:
    static void ContactBegin(Component& c, Collider& other) { c.OnContactBegin(other); }
    static void ZoneEnter(Component& c, Collider& other) { c.OnZoneEnter(other); }
    static void ZoneStay(Component& c, Collider& other) { c.OnZoneStay(other); }
    static void ZoneExit(Component& c, Collider& other) { c.OnZoneExit(other); }
    static void PointerDown(Component& c, const PointerEvent& e) { c.OnPointerDown(e); }
    static void PointerUp(Component& c, const PointerEvent& e) { c.OnPointerUp(e); }
    static void PointerClick(Component& c, const PointerEvent& e) { c.OnPointerClick(e); }
};

}  // namespace engine
