/*
 * Swaps a UI event's run-time listeners for one action; clearing comes first because the reverse
 * order would remove the new listener as well.
 */
#include "framework/Utils/VEventUtils.h"

void VEventUtils::RemoveAndAddListener(engine::UIEvent& event, std::function<void()> action) {
    event.RemoveAllListeners();
    event.AddListener(std::move(action));
}

void VEventUtils::RemoveAndAddListener(engine::UIEvent& event, engine::Object& owner,
                                       std::function<void()> action) {
    event.RemoveAllListeners();
    event.AddListener(owner, std::move(action));
}
