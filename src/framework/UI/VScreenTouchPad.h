#pragma once

#include <functional>

#include "engine/core/Component.h"

namespace engine {
class PointerEvent;
}

/// Turns a press, a hold and a release on a UI surface into three callbacks: pointer-down,
/// a drag every frame while held (moved or not), and pointer-up. `enable` gates every report
/// without detaching the listeners. The pad tells pointers apart no more than the UI does:
/// one press at a time, and the first release ends it; a press called off (a second finger)
/// ends with onCancel instead.
///
/// Keys press the same pad: Left/Right (or A/D) held begin a press and steer it (KeyDirection,
/// faster with Shift), and Space, Return or Down release it, pressing first if need be. A
/// press belongs to what began it: the pointer's release does not end a key press, nor the
/// keys a pointer's. Keys count only while the game's time runs and ran the frame before, and
/// while no layer over the game holds them (Input::KeysTaken), so a key that closed a popup
/// over the frozen game does not also release the pad. A key press
/// ends silently when the pad is switched off.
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
    /// Called instead of onPointerUp when the press is called off (a second finger came down
    /// on it): nothing is released.
    std::function<void()> onCancel;
    /// While false the pad reports nothing (and neither begins nor ends a press).
    bool enable = false;

    /// Whether a press is in progress; written only by the pad.
    bool isPressed() const { return isPressed_; }
    /// The press in progress was begun by keys: steer by KeyDirection, not by the pointer.
    bool PressedByKeys() const { return byKeys_; }
    /// -1 (left), 0 or 1 (right): the steering keys held this frame.
    int KeyDirection() const { return keyDirection_; }
    /// Shift is held with them.
    bool KeyFast() const { return keyFast_; }

protected:
    void OnPointerDown(const engine::PointerEvent& event) override;
    void OnPointerUp(const engine::PointerEvent& event) override;
    void OnUpdate() override;

private:
    void ReadKeys();

    bool isPressed_ = false;
    bool byKeys_ = false;
    int keyDirection_ = 0;
    bool keyFast_ = false;
    bool ranLastFrame_ = false;
};
