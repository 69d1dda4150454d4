#include "engine/ui/EventTrigger.h"

#include <utility>

namespace engine {

void EventTrigger::AddEntry(EventTriggerType eventType, Callback callback) {
    auto next = entries_ ? std::make_shared<std::vector<Entry>>(*entries_)
                         : std::make_shared<std::vector<Entry>>();
    next->push_back({eventType, std::move(callback)});
    entries_ = std::move(next);
}

void EventTrigger::ClearEntries() {
    entries_.reset();
}

void EventTrigger::Dispatch(EventTriggerType eventType, const PointerEvent& event) const {
    std::shared_ptr<const std::vector<Entry>> snapshot = entries_;
    if (!snapshot) return;
    for (const Entry& entry : *snapshot) {
        if (entry.eventType == eventType && entry.callback) entry.callback(event);
    }
}

void EventTrigger::OnPointerDown(const PointerEvent& event) {
    Dispatch(EventTriggerType::PointerDown, event);
}
void EventTrigger::OnPointerUp(const PointerEvent& event) {
    Dispatch(EventTriggerType::PointerUp, event);
}
void EventTrigger::OnPointerClick(const PointerEvent& event) {
    Dispatch(EventTriggerType::PointerClick, event);
}

}  // namespace engine
