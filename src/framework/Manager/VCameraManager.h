#pragma once

#include "engine/core/Ref.h"
#include "engine/core/Vector2.h"
#include "engine/render/Camera.h"
#include "framework/Manager/VMonoSingleton.h"

namespace VT::MANAGER {

/// Remembers the scene's main camera as it was when the manager was created.
class VCameraManager : public VMonoSingleton<VCameraManager> {
public:
    /// A screen resolution for the scene's author; nothing reads it.
    engine::Vector2 currnetResolution{720.0f, 1280.0f};

    engine::Camera* MainCamera() const { return mainCamera_.Get(); }

protected:
    void OnCreate() override;

private:
    engine::Ref<engine::Camera> mainCamera_;
};

}  // namespace VT::MANAGER
