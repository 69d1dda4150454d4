#include "framework/Utils/VEventUtils.h"

void VEventUtils::RemoveAndAddListener(engine::UIEvent& event, std::function<void()> action) {
    event.RemoveAllListeners();
    event.AddListener(std::move(action));
}
