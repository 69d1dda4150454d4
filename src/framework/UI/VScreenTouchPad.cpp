/*
 * Turns one press at a time, from the pointer or the keys, into down, drag and up callbacks.
 * `byKeys_` marks a press the keys own, so neither source ends the other's. Each update reads the
 * keys first, then reports a drag while pressed.
 */
#include "framework/UI/VScreenTouchPad.h"

#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/PointerEvent.h"

namespace {
using engine::Input;
using engine::KeyCode;

bool AnyHeld(KeyCode a, KeyCode b) {
    return Input::GetKey(a) || Input::GetKey(b);
}
}  // namespace

void VScreenTouchPad::OnPointerDown(const engine::PointerEvent& /*event*/) {
    if (!enable || isPressed_) return;
    isPressed_ = true;
    if (onPointerDown) onPointerDown();
}

void VScreenTouchPad::OnPointerUp(const engine::PointerEvent& event) {
    if (!enable || !isPressed_ || byKeys_) return;
    isPressed_ = false;
    if (event.canceled) {
        if (onCancel) onCancel();
        return;
    }
    if (onPointerUp) onPointerUp();
}

void VScreenTouchPad::ReadKeys() {
    // Both sides held cancel out: 1 - 1 = 0.
    keyDirection_ = (AnyHeld(KeyCode::RightArrow, KeyCode::D) ? 1 : 0) -
                    (AnyHeld(KeyCode::LeftArrow, KeyCode::A) ? 1 : 0);
    keyFast_ = AnyHeld(KeyCode::LeftShift, KeyCode::RightShift);
    const bool running = engine::Time::TimeScale() > 0.0f;
    // A layer over the game that answers keys (a popup's focus, the guide) holds them.
    const bool keysCount = running && ranLastFrame_ && !Input::KeysTaken();
    // Stored after `keysCount` has read it, so keys stay ignored in the first frame after a pause.
    ranLastFrame_ = running;
    if (!enable) {
        // Drops a key press without calling `onPointerUp` or `onCancel`.
        if (byKeys_) isPressed_ = byKeys_ = false;
        return;
    }
    if (!keysCount || (isPressed_ && !byKeys_)) return;
    const bool release = Input::GetKeyDown(KeyCode::Space) || Input::GetKeyDown(KeyCode::Return) ||
                         Input::GetKeyDown(KeyCode::DownArrow);
    // Space alone opens a press here and ends it below, giving down and up in one frame. Letting
    // go of a direction does not end the press.
    if (!isPressed_ && (keyDirection_ != 0 || release)) {
        isPressed_ = byKeys_ = true;
        if (onPointerDown) onPointerDown();
    }
    if (release) {
        isPressed_ = byKeys_ = false;
        if (onPointerUp) onPointerUp();
    }
}

void VScreenTouchPad::OnUpdate() {
    ReadKeys();
    if (enable && isPressed_ && onDrag) onDrag();
}
