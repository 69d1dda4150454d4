#pragma once

#include <functional>

#include "engine/core/Component.h"

namespace engine {
class PointerEvent;
}

/// Turns a press, a hold and a release on a UI surface into three callbacks: pointer-down,
/// a drag every frame while held (moved or not), and pointer-up. `enable` gates every report
/// without detaching the listeners. The pad tells pointers apart no more than the UI does:
/// one press at a time, and the first release ends it.
///
/// Its scene object carries the Image that receives the pointer (transparent, raycast target).
class VScreenTouchPad final : public engine::Component {
public:
    /// Called when a press begins. Assigning replaces the previous listener.
    std::function<void()> onPointerDown;
    /// Called when the press ends.
    std::function<void()> onPointerUp;
    /// Called every frame while pressed.
    std::function<void()> onDrag;
    /// While false the pad reports nothing (and neither begins nor ends a press).
    bool enable = false;

    /// Whether a press is in progress; written only by the pad.
    bool isPressed() const { return isPressed_; }

protected:
    void OnPointerDown(const engine::PointerEvent& event) override;
    void OnPointerUp(const engine::PointerEvent& event) override;
    void OnUpdate() override;

private:
    bool isPressed_ = false;
};
