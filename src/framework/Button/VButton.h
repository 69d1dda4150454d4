#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/ui/UIEvent.h"

namespace engine {
class PointerEvent;
}

namespace VT::BUTTON {

/// A press button: a click runs `onClick`, then plays `sfxId`; between a press and its
/// release IsPressed() is true. The UI delivers the release to the pressed element wherever
/// the pointer goes up, so a press never sticks. Requires an Image on its object (the pointer
/// target): one is added at creation when the object has none.
class VButton final : public engine::Component {
public:
    /// Held down: set by an accepted pointer-down, cleared by an accepted pointer-up.
    bool IsPressed() const { return isPressed_; }
    /// False: every pointer hook is ignored, IsPressed() included (it keeps its value).
    bool Interactable = true;
    /// Effect key played after each click; empty is silent.
    std::string sfxId;
    /// Runs on every accepted click, before the sound.
    engine::UIEvent onClick;

    /// Ends the press as a release would (not a hook: call it from an exit entry).
    void OnPointerExit(const engine::PointerEvent& event);

protected:
    void OnCreate() override;
    void OnPointerDown(const engine::PointerEvent& event) override;
    void OnPointerUp(const engine::PointerEvent& event) override;
    void OnPointerClick(const engine::PointerEvent& event) override;

private:
    bool isPressed_ = false;
};

}  // namespace VT::BUTTON
