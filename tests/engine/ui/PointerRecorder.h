#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/PointerEvent.h"

namespace ui_testing {

/// Writes "object:Down", "object:Up" and "object:Click" into a journal as the hooks arrive,
/// keeps the last event, and runs `onHook` (if set) after noting one.
class PointerRecorder : public engine::Component {
public:
    explicit PointerRecorder(std::vector<std::string>& journal) : journal_(journal) {}

    engine::PointerEvent last;
    std::function<void(const char* hook)> onHook;

protected:
    void OnPointerDown(const engine::PointerEvent& event) override { Note("Down", event); }
    void OnPointerUp(const engine::PointerEvent& event) override { Note("Up", event); }
    void OnPointerClick(const engine::PointerEvent& event) override { Note("Click", event); }

private:
    void Note(const char* hook, const engine::PointerEvent& event) {
        last = event;
        journal_.push_back(GetSceneObject().Name() + ":" + hook);
        if (onHook) onHook(hook);
    }

    std::vector<std::string>& journal_;
};

}  // namespace ui_testing
