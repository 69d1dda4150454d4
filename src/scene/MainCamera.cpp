/*
 * Creates the camera centred on the origin in x and y, so a half height of 16 shows y from -16 to
 * 16.
 */
#include "scene/MainCamera.h"

#include "engine/core/Scene.h"
#include "engine/render/Camera.h"

namespace scene {

engine::Camera& MainCamera::Make(engine::Scene& scene, float halfHeight, engine::Color background) {
    engine::SceneObject& object = scene.CreateObject("Main Camera");
    object.SetTag("MainCamera");
    object.GetTransform().SetLocalPosition({0.0f, 0.0f, 10.0f});
    auto& camera = object.AddComponent<engine::Camera>();
    camera.orthographicSize = halfHeight;
    camera.backgroundColor = background;
    return camera;
}

}  // namespace scene
