#pragma once

#include "engine/core/Color.h"
#include "engine/core/Component.h"

namespace engine {

/// An orthographic camera looking down -z from its object's position. The main camera is the
/// first active, enabled one whose object is tagged "MainCamera".
class Camera : public Component {
public:
    /// Half the height of the view, in world units.
    float orthographicSize = 5.0f;
    Color backgroundColor{0.1f, 0.1f, 0.12f, 1.0f};

    static Camera* Main();
};

}  // namespace engine
