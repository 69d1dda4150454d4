/*
 * Merges the keyboard and several controllers into one stream of key events for Input. Buttons,
 * sticks and shared keyboard keys become indices into kKeys, and a count of holders per key
 * decides when Input hears of a press or a release. A controller must be added before its buttons
 * and stick count; unknown ids are ignored.
 */
#include "engine/backend/ControllerKeys.h"

#include <cmath>

#include "engine/input/Input.h"

namespace engine {

int ControllerKeys::IndexOf(KeyCode key) {
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i] == key) return static_cast<int>(i);
    return kNoKey;
}

int ControllerKeys::KeyOf(Button button) {
    switch (button) {
        case Button::A:
            return IndexOf(KeyCode::Return);
        case Button::B:
        case Button::Start:
            return IndexOf(KeyCode::Escape);
        case Button::DpadUp:
            return IndexOf(KeyCode::UpArrow);
        case Button::DpadDown:
            return IndexOf(KeyCode::DownArrow);
        case Button::DpadLeft:
            return IndexOf(KeyCode::LeftArrow);
        case Button::DpadRight:
            return IndexOf(KeyCode::RightArrow);
        case Button::LeftShoulder:
        case Button::RightShoulder:
            return IndexOf(KeyCode::LeftShift);
    }
    return kNoKey;
}

ControllerKeys::Controller* ControllerKeys::Find(std::int32_t id) {
    for (Controller& controller : controllers_)
        if (controller.used && controller.id == id) return &controller;
    return nullptr;
}

// Feeds Input only when the count leaves or returns to zero. With Return held on the keyboard and
// by button A the count is 2: letting go of A leaves 1 and feeds nothing, and letting go of Return
// then feeds the release. Callers must pass changes only, or one holder is counted twice.
void ControllerKeys::Hold(int index, bool down) {
    if (index == kNoKey) return;
    int& count = holders_[static_cast<std::size_t>(index)];
    if (down) {
        if (count++ == 0) Input::FeedKey(kKeys[static_cast<std::size_t>(index)], true);
    } else if (count > 0) {
        if (--count == 0) Input::FeedKey(kKeys[static_cast<std::size_t>(index)], false);
    }
}

bool ControllerKeys::Add(std::int32_t id) {
    // A known id keeps its held buttons and stick; false means that no slot is free.
    if (Find(id) != nullptr) return true;
    for (Controller& controller : controllers_) {
        if (controller.used) continue;
        controller = Controller{id, true, 0, kNoKey, 0.0f, 0.0f};
        return true;
    }
    return false;
}

bool ControllerKeys::Remove(std::int32_t id) {
    Controller* controller = Find(id);
    if (controller == nullptr) return false;
    // Let go first: a held arrow or Return must not outlive the pad that held it.
    for (int bit = 0; bit < 16; ++bit)
        if (controller->buttons & (1u << bit)) Hold(KeyOf(static_cast<Button>(bit)), false);
    Hold(controller->stickKey, false);
    *controller = Controller{};
    // Comes after the releases, so Input has this pad's key-ups before it hears of the removal.
    Input::FeedControllerRemoved();
    return true;
}

void ControllerKeys::SetButton(std::int32_t id, Button button, bool down) {
    Controller* controller = Find(id);
    if (controller == nullptr) return;
    const auto bit = static_cast<std::uint16_t>(1u << static_cast<int>(button));
    // A repeated report of the same state stops here, keeping the holder count balanced.
    if (((controller->buttons & bit) != 0) == down) return;
    controller->buttons =
        static_cast<std::uint16_t>(down ? controller->buttons | bit : controller->buttons & ~bit);
    Hold(KeyOf(button), down);
}

void ControllerKeys::SetStickAxis(std::int32_t id, bool xAxis, float value) {
    Controller* controller = Find(id);
    if (controller == nullptr) return;
    (xAxis ? controller->stickX : controller->stickY) = value;
    const float x = controller->stickX;
    const float y = controller->stickY;
    // Four-way: the stronger axis alone, so aiming sideways never drops by drifting down.
    const bool sideways = std::fabs(x) >= std::fabs(y);
    const float along = sideways ? x : y;
    const int toward = sideways ? IndexOf(along < 0 ? KeyCode::LeftArrow : KeyCode::RightArrow)
                                : IndexOf(along < 0 ? KeyCode::UpArrow : KeyCode::DownArrow);
    const float reach = std::fabs(along);
    int key = controller->stickKey;
    // Pressing and releasing have separate thresholds. A held direction stays until the reach
    // falls below kStickRelease, and changes directly to another only at kStickPress or more. For
    // example, x -0.9 with y 0.5 gives a reach of 0.9 toward LeftArrow.
    if (key == kNoKey ? reach >= kStickPress : reach < kStickRelease) {
        key = key == kNoKey ? toward : kNoKey;
    } else if (key != kNoKey && key != toward && reach >= kStickPress) {
        key = toward;  // swung straight over to another direction
    }
    if (key == controller->stickKey) return;
    // The old direction goes up before the new one goes down, so one stick never holds two. Hold
    // ignores kNoKey, which covers a stick leaving or returning to rest.
    Hold(controller->stickKey, false);
    controller->stickKey = key;
    Hold(key, true);
}

void ControllerKeys::SetKeyboardKey(KeyCode key, bool down) {
    const int index = IndexOf(key);
    // Keys outside kKeys have no holder count, so they go straight to Input, repeats included.
    if (index == kNoKey) {
        Input::FeedKey(key, down);
        return;
    }
    bool& held = keyboard_[static_cast<std::size_t>(index)];
    if (held == down) return;
    held = down;
    Hold(index, down);
}

}  // namespace engine
