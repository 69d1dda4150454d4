#pragma once

#include <functional>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/EventTriggerType.h"

namespace VT::EVENT {

/// Adds pointer-event callbacks to the engine's EventTrigger at run time. The trigger is
/// required on the same object: one is added at creation when the object has none.
class VEventTrigger final : public engine::Component {
public:
    /// Appends an entry that calls `callback` (without the event data) for every event of
    /// `triggerType` reaching this object. Entries of a kind all run, in list order, scene-
    /// authored ones included; adding the same kind twice runs both.
    /// `callback` must capture nothing that can go before this object; name an owner otherwise.
    void AddEvent(engine::EventTriggerType triggerType, std::function<void()> callback);
    /// The same, removed when `owner` is destroyed.
    void AddEvent(engine::EventTriggerType triggerType, engine::Object& owner,
                  std::function<void()> callback);
    /// Removes every entry of the trigger, scene-authored ones included.
    void ClearEvent();

protected:
    void OnCreate() override;

private:
    // A widget may register in its own OnCreate before this one's has run, so the lookup is
    // also made on first use.
    engine::EventTrigger& Trigger();

    engine::Ref<engine::EventTrigger> _eventTrigger;
};

}  // namespace VT::EVENT
