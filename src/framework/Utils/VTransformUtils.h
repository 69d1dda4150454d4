#pragma once

#include "engine/core/Transform.h"
#include "engine/core/Vector3.h"
#include "framework/Utils/DirectionType.h"

namespace VT::UTILS {

/// One-axis setters for transforms, and the visible area of the main camera in world units.
class VTransformUtils {
public:
    VTransformUtils() = delete;

    static void SetPositionX(engine::Transform& transform, float x);
    static void SetPositionY(engine::Transform& transform, float y);
    static void SetPositionZ(engine::Transform& transform, float z);
    static void SetLocalPositionX(engine::Transform& transform, float x);
    static void SetLocalPositionY(engine::Transform& transform, float y);
    static void SetLocalPositionZ(engine::Transform& transform, float z);
    static void SetLocalScaleX(engine::Transform& transform, float x);
    static void SetLocalScaleY(engine::Transform& transform, float y);
    static void SetLocalScaleZ(engine::Transform& transform, float z);
    /// World rotation, as Euler degrees: the other two angles are kept (each in 0..360).
    static void SetRotationX(engine::Transform& transform, float degrees);
    static void SetRotationY(engine::Transform& transform, float degrees);
    static void SetRotationZ(engine::Transform& transform, float degrees);

    /// The main camera's visible height (2 x orthographic size); 0 and an error line
    /// "Main Camera not found." without a main camera. The same holds for the three below.
    static float GetScreenHeightOnTranform();
    /// The visible width: height x aspect.
    static float GetScreenWidthOnTranform();
    /// The middle of that edge of the visible area (z = 0); (0,0,0) for another direction.
    static engine::Vector3 GetScreenOutsidePosition(ENUM::DirectionType direction);
    /// A size spanning that edge: (0, H, 1) for left and right, (W, 0, 1) for up and down.
    static engine::Vector3 GetScreenOutsideScale(ENUM::DirectionType direction);
};

}  // namespace VT::UTILS
