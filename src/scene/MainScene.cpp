#include "scene/MainScene.h"

#include "engine/core/Scene.h"
#include "engine/render/Camera.h"

namespace scene {

void MainScene::Build(engine::Scene& scene) {
    engine::SceneObject& cameraObject = scene.CreateObject("Main Camera");
    cameraObject.SetTag("MainCamera");
    cameraObject.GetTransform().SetLocalPosition({0.0f, 0.0f, 10.0f});
    cameraObject.AddComponent<engine::Camera>().orthographicSize = 9.6f;
}

}  // namespace scene
