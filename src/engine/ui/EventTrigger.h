#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/EventTriggerType.h"

namespace engine {

/// Calls its entries when pointer events reach its object: down, up and click through the
/// pointer hooks; enter, exit and the drag events (begin once the held pointer has moved the
/// UI system's drag threshold, drag on each move, end on release) from the UI system.
/// Entries run in the order added, over the list as it was when the event arrived. An entry
/// may name its owner (as UIEvent listeners do): the owner's destruction removes it.
class EventTrigger final : public Component {
public:
    using PartClass = EventTrigger;
    static constexpr EnginePart kPart = EnginePart::EventTrigger;
    EventTrigger() : Component(kPart) {}
    ~EventTrigger() override;
    using Callback = std::function<void(const PointerEvent&)>;
    struct Entry {
        EventTriggerType eventType = EventTriggerType::PointerClick;
        Callback callback;
        ObjectId owner;                // empty: no owner
        ListenerLink* link = nullptr;  // in the owner's list; only edits read it
    };

    /// Appends an entry that calls `callback` for events of `eventType`. It must capture
    /// nothing that can go before this trigger; name an owner otherwise.
    void AddEntry(EventTriggerType eventType, Callback callback) {
        Append(eventType, std::move(callback), nullptr);
    }
    /// The same, removed when `owner` is destroyed.
    void AddEntry(EventTriggerType eventType, Object& owner, Callback callback) {
        Append(eventType, std::move(callback), &owner);
    }
    /// Removes every entry.
    void ClearEntries();
    /// How many entries there are, of every type.
    std::size_t EntryCount() const { return entries_ ? entries_->size() : 0; }

    /// Calls the entries of that type (the UI system and the pointer hooks call this).
    void Dispatch(EventTriggerType eventType, const PointerEvent& event) const;

protected:
    void OnPointerDown(const PointerEvent& event) override;
    void OnPointerUp(const PointerEvent& event) override;
    void OnPointerClick(const PointerEvent& event) override;

private:
    void Append(EventTriggerType eventType, Callback callback, Object* owner);
    void ReleaseLinks();
    static void DropOwned(ListenerLink& link);

    // Replaced on every edit, so a dispatch keeps its snapshot without copying callbacks.
    std::shared_ptr<const std::vector<Entry>> entries_;
};

}  // namespace engine
