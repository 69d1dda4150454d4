#pragma once

#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Vector2.h"

namespace engine {

/// What a pointer hook or an event-trigger entry is told about the pointer. Positions are
/// screen pixels (origin bottom-left, y up).
class PointerEvent {
public:
    Vector2 position;
    /// Where the press that this event belongs to began.
    Vector2 pressPosition;
    /// Movement since the last frame.
    Vector2 delta;
    /// 0: the primary button or a finger.
    int button = 0;
    /// The element that got pointer-down (empty when no press is under way).
    Ref<SceneObject> pointerPress;
    /// The element under the pointer now (the top-most raycast target), or empty.
    Ref<SceneObject> pointerCurrent;
    /// 1 for a single click, 2 for a double click on the same element within 0.3 s, and so on.
    int clickCount = 0;
    /// A drag of this press is under way.
    bool dragging = false;
    /// Pointer-up only: the press was called off (a second finger), not released; no click
    /// follows.
    bool canceled = false;
};

}  // namespace engine
