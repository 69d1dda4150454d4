/*
 * Eases the main camera's orthographic size towards a wheel-driven target. The camera is looked up
 * once at start; each late update then reads the wheel, limits the target and moves part of the
 * way.
 */
#include "framework/Camera/VCameraScrollZoom.h"

#include <algorithm>

#include "engine/input/Input.h"
#include "engine/render/Camera.h"

namespace VT::CAMERA {

void VCameraScrollZoom::SetClampValue(float min, float max) {
    minZoom = min;
    maxZoom = max;
}

void VCameraScrollZoom::OnStart() {
    cam_ = engine::Camera::Main();
}

void VCameraScrollZoom::OnLateUpdate() {
    if (!enableZoom) return;
    engine::Camera* camera = cam_.Get();
    if (camera == nullptr) return;

    const float wheel = engine::Input::GetAxis("Mouse ScrollWheel");
    const float size = camera->orthographicSize;
    float target = size - wheel * zoomSpeed;
    // Not std::clamp: the limits may be set in either order, and then the minimum wins.
    if (target < minZoom) {
        target = minZoom;
    } else if (target > maxZoom) {
        target = maxZoom;
    }
    const float t = std::clamp(zoomLerp, 0.0f, 1.0f);
    // With the default speed and share, size 10 and wheel 0.1 give target 9 and a new size of 9.9.
    camera->orthographicSize = size + (target - size) * t;
}

}  // namespace VT::CAMERA
