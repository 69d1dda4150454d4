/*
 * Registers through the singleton base first, then looks up the main camera.
 */
#include "framework/Manager/VCameraManager.h"

namespace VT::MANAGER {

void VCameraManager::OnCreate() {
    VMonoSingleton::OnCreate();
    mainCamera_ = engine::Camera::Main();
}

}  // namespace VT::MANAGER
