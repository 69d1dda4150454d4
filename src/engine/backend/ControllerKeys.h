#pragma once

#include <array>
#include <cstdint>

#include "engine/input/KeyCode.h"

namespace engine {

/// Turns game controllers and the keyboard into the engine's key events, as Input.h lists
/// them, so that everything past the backend sees keys only. Each source (the keyboard, and
/// each controller's buttons and stick) holds keys on its own; a key goes down when its first
/// holder presses it and up when its last lets go. No SDL types, so it is tested on its own.
class ControllerKeys {
public:
    enum class Button {
        A,
        B,
        Start,
        DpadUp,
        DpadDown,
        DpadLeft,
        DpadRight,
        LeftShoulder,
        RightShoulder
    };
    /// The stick presses past this share of its travel and lets go below kStickRelease.
    static constexpr float kStickPress = 0.5f;
    static constexpr float kStickRelease = 0.35f;
    /// Controllers followed at once; more are ignored.
    static constexpr int kMostControllers = 8;

    /// A controller came (`id`: the platform's instance id). False when none is free.
    bool Add(std::int32_t id);
    /// It went: whatever it held is let go of, then the removal is fed. False if unknown.
    bool Remove(std::int32_t id);
    void SetButton(std::int32_t id, Button button, bool down);
    /// One axis of the left stick moved: -1..1, x to the right, y downward.
    void SetStickAxis(std::int32_t id, bool xAxis, float value);
    /// A keyboard key (not a repeat).
    void SetKeyboardKey(KeyCode key, bool down);

private:
    // The keys controllers stand for; any other keyboard key passes straight through.
    static constexpr std::array<KeyCode, 7> kKeys{
        KeyCode::UpArrow, KeyCode::DownArrow, KeyCode::LeftArrow, KeyCode::RightArrow,
        KeyCode::Return,  KeyCode::Escape,    KeyCode::LeftShift};
    static constexpr int kNoKey = -1;
    static int IndexOf(KeyCode key);
    static int KeyOf(Button button);

    struct Controller {
        std::int32_t id = 0;
        bool used = false;
        std::uint16_t buttons = 0;  // bit per Button
        int stickKey = kNoKey;      // the arrow the stick holds
        float stickX = 0.0f;
        float stickY = 0.0f;
    };
    Controller* Find(std::int32_t id);
    /// One holder more (or fewer) of the key at `index`; feeds the edge.
    void Hold(int index, bool down);

    std::array<Controller, kMostControllers> controllers_{};
    std::array<int, kKeys.size()> holders_{};
    std::array<bool, kKeys.size()> keyboard_{};
};

}  // namespace engine
