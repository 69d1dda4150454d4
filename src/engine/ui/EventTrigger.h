#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/EventTriggerType.h"

namespace engine {

/// Calls its entries when pointer events reach its object: down, up and click through the
/// pointer hooks; enter, exit and the drag events (begin once the held pointer has moved the
/// UI system's drag threshold, drag on each move, end on release) from the UI system.
/// Entries run in the order added, over the list as it was when the event arrived.
class EventTrigger final : public Component {
public:
    using PartClass = EventTrigger;
    static constexpr EnginePart kPart = EnginePart::EventTrigger;
    EventTrigger() : Component(kPart) {}
    using Callback = std::function<void(const PointerEvent&)>;
    struct Entry {
        EventTriggerType eventType = EventTriggerType::PointerClick;
        Callback callback;
    };

    /// Appends an entry that calls `callback` for events of `eventType`.
    void AddEntry(EventTriggerType eventType, Callback callback);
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
    // Replaced on every edit, so a dispatch keeps its snapshot without copying callbacks.
    std::shared_ptr<const std::vector<Entry>> entries_;
};

}  // namespace engine
