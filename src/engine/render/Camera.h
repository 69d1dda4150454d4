#pragma once

#include "engine/core/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Vector3.h"
#include "engine/render/ViewportRect.h"

namespace engine {

/// An orthographic camera looking down -z from its object's world position (its rotation is
/// not used). The main camera is the first active, enabled one, in hierarchy order, whose
/// object is tagged "MainCamera".
///
/// Screen points are pixels of the 1080x1920 view (origin bottom-left, y up); their z is the
/// distance in front of the camera: camera z minus world z.
class Camera : public Component {
public:
    using PartClass = Camera;
    static constexpr EnginePart kPart = EnginePart::Camera;
    Camera() : Component(kPart) {}
    /// Half the height of the view, in world units.
    float orthographicSize = 5.0f;
    /// What the viewport is cleared to before the world is drawn (alpha is ignored).
    Color backgroundColor{0.1f, 0.1f, 0.12f, 1.0f};
    /// Where on the screen the camera draws; the view keeps the viewport's shape.
    ViewportRect rect;

    /// The main camera, or nullptr.
    static Camera* Main();

    /// Width over height of the viewport in screen pixels.
    float Aspect() const;
    /// Screen pixels per world unit (the same along both axes).
    float PixelsPerUnit() const;
    /// A world point to a screen point.
    Vector3 WorldToScreenPoint(Vector3 world) const;
    /// A screen point (z: distance in front of the camera) to a world point.
    Vector3 ScreenToWorldPoint(Vector3 screen) const;

private:
    struct Mapping;
    Mapping Map() const;
};

}  // namespace engine
