#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace engine {
class Camera;
}

namespace VT::CAMERA {

/// Zooms the main camera with the mouse wheel by changing its orthographic size (half the
/// view's height in world units: smaller is closer). Wheel up zooms in.
///
/// Every frame, after all per-frame hooks, the size moves `zoomLerp` of the way to a target:
/// the current size less wheel x `zoomSpeed`, held within `minZoom`..`maxZoom`. The target
/// follows the size, so a notch moves the size once, in its own frame; a size outside the
/// limits is drawn back by the same share each frame. The share is per frame, not per second,
/// and `zoomLerp` counts as clamped to 0..1 (2 jumps to the target, 0 or less freezes).
///
/// The camera is the scene's main camera at start. With none then, or once that camera is
/// destroyed, the zoom does nothing, silently: a camera added later is not picked up.
class VCameraScrollZoom final : public engine::Component {
public:
    /// Zooming is on; off also stops the drawing back into the limits.
    bool enableZoom = true;
    /// Carried for the scene's author; the smoothing does not read it.
    bool smoothZoom = true;
    /// Change of the orthographic size per unit of wheel movement.
    float zoomSpeed = 10.0f;
    /// Share of the remaining way to the target covered each frame, used clamped to 0..1.
    float zoomLerp = 0.1f;
    /// Smallest orthographic size.
    float minZoom = 1.0f;
    /// Largest orthographic size.
    float maxZoom = 100.0f;

    void EnableZoom() { enableZoom = true; }
    void DisableZoom() { enableZoom = false; }
    /// Sets both limits as given, in whatever order: below `min` wins over above `max`.
    void SetClampValue(float min, float max);

private:
    void OnStart() override;
    void OnLateUpdate() override;

    engine::Ref<engine::Camera> cam_;
};

}  // namespace VT::CAMERA
