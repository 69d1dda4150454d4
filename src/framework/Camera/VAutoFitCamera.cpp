/*
 * Shrinks and centres the main camera's viewport along one axis, in fractions of the screen. The
 * start hook passes the engine's screen size to the overload that does the arithmetic.
 */
#include "framework/Camera/VAutoFitCamera.h"

#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"

namespace VT::CAMERA {

namespace {
constexpr float kWideAspect = 1.7777778f;  // 16:9
}  // namespace

void VAutoFitCamera::OnStart() {
    AutoFit();
}

void VAutoFitCamera::AutoFit() {
    AutoFit(engine::Screen::Width(), engine::Screen::Height());
}

void VAutoFitCamera::AutoFit(int screenWidth, int screenHeight) {
    engine::Camera* camera = engine::Camera::Main();
    if (camera == nullptr) {
        engine::Log::Error("Can not find main camera.");
        return;
    }
    if (screenWidth <= 0 || screenHeight <= 0) return;

    // r is the screen's shape against 16:9: below 1 the screen is the narrower of the two.
    const float r =
        (static_cast<float>(screenWidth) / static_cast<float>(screenHeight)) / kWideAspect;
    engine::ViewportRect& rect = camera->rect;
    if (r < 1.0f) {
        // A 4:3 screen gives r = 0.75: height 0.75 and y 0.125, an equal bar above and below.
        rect.height = r;
        rect.y = (1.0f - r) * 0.5f;
    } else {
        // A 20:9 screen gives r = 1.25: width 0.8 and x 0.1 on each side.
        rect.width = 1.0f / r;
        rect.x = (1.0f - 1.0f / r) * 0.5f;
    }
}

}  // namespace VT::CAMERA
