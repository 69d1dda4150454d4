#include "framework/UI/VScreenTouchPad.h"

#include "engine/ui/PointerEvent.h"

void VScreenTouchPad::OnPointerDown(const engine::PointerEvent& /*event*/) {
    if (!enable || isPressed_) return;
    isPressed_ = true;
    if (onPointerDown) onPointerDown();
}

void VScreenTouchPad::OnPointerUp(const engine::PointerEvent& /*event*/) {
    if (!enable || !isPressed_) return;
    isPressed_ = false;
    if (onPointerUp) onPointerUp();
}

void VScreenTouchPad::OnUpdate() {
    if (enable && isPressed_ && onDrag) onDrag();
}
