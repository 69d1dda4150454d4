#pragma once

#include "engine/core/Vector2.h"
#include "engine/input/KeyCode.h"

namespace engine {

/// One input event as a frame took it in, of the kinds a recording keeps: the primary
/// pointer, keys (the keyboard's and those a game controller stands for), and a controller
/// going away.
struct InputRecord {
    enum class Kind {
        PointerDown,
        PointerMove,
        PointerUp,
        PointerCancel,
        KeyDown,
        KeyUp,
        ControllerRemoved
    };
    Kind kind = Kind::PointerMove;
    Vector2 position;             // pointer kinds: screen pixels, origin bottom-left
    KeyCode key = KeyCode::None;  // key kinds
};

}  // namespace engine
