#pragma once

#include "engine/core/Component.h"
#include "engine/core/Template.h"

namespace scene {

/// Drops a copy of `disc` under the pointer whenever the player presses outside the UI.
class SandboxDropper : public engine::Component {
public:
    engine::Template disc;
    /// Where new discs appear, in world units.
    float dropHeight = 7.0f;

protected:
    void OnUpdate() override;
};

}  // namespace scene
