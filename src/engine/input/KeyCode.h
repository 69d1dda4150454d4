#pragma once

#include <cstdint>

namespace engine {

/// Keys the game and the framework read. Values are SDL's key codes, so the window backend
/// passes them straight through.
enum class KeyCode : std::int32_t {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    A = 'a',
    D = 'd',
    E = 'e',
    Q = 'q',
    S = 's',
    W = 'w',
    RightArrow = 0x4000004F,
    LeftArrow = 0x40000050,
    DownArrow = 0x40000051,
    UpArrow = 0x40000052,
    LeftControl = 0x400000E0,
    LeftShift = 0x400000E1,
    RightControl = 0x400000E4,
    RightShift = 0x400000E5,
    AndroidBack = 0x4000010E,  // the phone's back key
};

}  // namespace engine
