#pragma once

#include "engine/core/Color.h"

namespace engine {
class Camera;
class Scene;
}  // namespace engine

namespace scene {

/// The scenes' main camera: tagged "MainCamera", 10 m in front of the z = 0 plane it shows.
class MainCamera {
public:
    /// `halfHeight` is the camera's orthographic size, in metres.
    static engine::Camera& Make(engine::Scene& scene, float halfHeight, engine::Color background);
};

}  // namespace scene
