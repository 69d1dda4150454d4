/*
 * Keeps a list of callbacks and runs those matching a pointer event. The list is never changed in
 * place: each edit builds a new one and swaps it in, so a running dispatch finishes on the list it
 * started with. An entry with an owner also has a heap-allocated link, which the trigger must
 * delete when the entry goes.
 */
#include "engine/ui/EventTrigger.h"

#include <utility>

#include "engine/core/ObjectRegistry.h"

namespace engine {

EventTrigger::~EventTrigger() {
    ReleaseLinks();
}

void EventTrigger::Append(EventTriggerType eventType, Callback callback, Object* owner) {
    auto next = entries_ ? std::make_shared<std::vector<Entry>>(*entries_)
                         : std::make_shared<std::vector<Entry>>();
    // Room is made before the link exists, so push_back needs no allocation once the owner's list
    // points at it.
    next->reserve(next->size() + 1);
    Entry entry{eventType, std::move(callback), {}, nullptr};
    if (owner != nullptr) {
        entry.owner = owner->Id();
        entry.link = new ListenerLink;
        entry.link->Link(*owner, &DropOwned, this);
    }
    next->push_back(std::move(entry));
    entries_ = std::move(next);
}

// Leaves the entries holding dangling link pointers, so callers must drop the list straight after.
void EventTrigger::ReleaseLinks() {
    if (!entries_) return;
    for (const Entry& entry : *entries_)
        delete entry.link;
}

// Matches by link rather than by owner, because one owner may have several entries, each with its
// own link.
void EventTrigger::DropOwned(ListenerLink& link) {
    EventTrigger& trigger = *static_cast<EventTrigger*>(link.Context());
    const auto& current = *trigger.entries_;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (current[i].link != &link) continue;
        auto next = std::make_shared<std::vector<Entry>>(current);
        next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
        trigger.entries_ = std::move(next);
        break;
    }
    delete &link;
}

void EventTrigger::ClearEntries() {
    ReleaseLinks();
    entries_.reset();
}

void EventTrigger::Dispatch(EventTriggerType eventType, const PointerEvent& event) const {
    // This reference keeps the callbacks alive while they run, even if one of them clears or
    // extends the list.
    std::shared_ptr<const std::vector<Entry>> snapshot = entries_;
    if (!snapshot) return;
    for (const Entry& entry : *snapshot) {
        if (entry.eventType != eventType || !entry.callback) continue;
        // An owner destroyed by an earlier entry of this dispatch.
        if (entry.owner.generation != 0 && ObjectRegistry::Resolve(entry.owner) == nullptr)
            continue;
        entry.callback(event);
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
