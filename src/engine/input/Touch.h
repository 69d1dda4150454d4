#pragma once

#include "engine/core/Vector2.h"
#include "engine/input/TouchPhase.h"

namespace engine {

/// One finger on the screen, in screen pixels (origin bottom-left, y up).
struct Touch {
    int fingerId = 0;
    Vector2 position;
    /// Movement since the last frame.
    Vector2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
};

}  // namespace engine
