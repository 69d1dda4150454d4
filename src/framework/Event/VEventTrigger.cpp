/*
 * Forwards pointer events from the engine's trigger to callbacks that take no arguments. Both
 * AddEvent forms wrap the callback and reach the trigger through one lookup, which finds or adds
 * it and remembers it.
 */
#include "framework/Event/VEventTrigger.h"

#include <utility>

#include "engine/core/SceneObject.h"

namespace VT::EVENT {

namespace {
// Our callbacks take no event data.
auto WithoutEvent(std::function<void()> callback) {
    // The wrapper itself is never empty, so an empty callback has to be caught here, at the time
    // of the event; its entry simply does nothing.
    return [callback = std::move(callback)](const engine::PointerEvent&) {
        if (callback) callback();
    };
}
}  // namespace

void VEventTrigger::OnCreate() {
    Trigger();
}

engine::EventTrigger& VEventTrigger::Trigger() {
    // The search below runs again only when the remembered reference is empty.
    if (engine::EventTrigger* found = _eventTrigger.Get()) return *found;
    engine::SceneObject& object = GetSceneObject();
    engine::EventTrigger* trigger = object.GetComponent<engine::EventTrigger>();
    if (trigger == nullptr) trigger = &object.AddComponent<engine::EventTrigger>();
    _eventTrigger = trigger;
    return *trigger;
}

void VEventTrigger::AddEvent(engine::EventTriggerType triggerType, std::function<void()> callback) {
    Trigger().AddEntry(triggerType, WithoutEvent(std::move(callback)));
}

void VEventTrigger::AddEvent(engine::EventTriggerType triggerType, engine::Object& owner,
                             std::function<void()> callback) {
    Trigger().AddEntry(triggerType, owner, WithoutEvent(std::move(callback)));
}

void VEventTrigger::ClearEvent() {
    Trigger().ClearEntries();
}

}  // namespace VT::EVENT
