#pragma once

#include "engine/core/Component.h"

namespace VT::CAMERA {

/// A placeholder for moving the camera in 2D: it has no fields and its hooks do nothing, so
/// adding it to any object changes nothing.
class VCameraMove2D final : public engine::Component {
protected:
    void OnStart() override {}
    void OnUpdate() override {}
};

}  // namespace VT::CAMERA
