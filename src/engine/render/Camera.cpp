#include "engine/render/Camera.h"

#include <functional>

#include "engine/core/Engine.h"

namespace engine {

Camera* Camera::Main() {
    if (!Engine::Exists()) return nullptr;
    Camera* found = nullptr;
    std::function<void(SceneObject&)> visit = [&](SceneObject& object) {
        if (found != nullptr || !object.ActiveSelf()) return;
        if (object.CompareTag("MainCamera")) {
            if (Camera* camera = object.GetComponent<Camera>(); camera && camera->Enabled()) {
                found = camera;
                return;
            }
        }
        for (SceneObject* child : object.Children())
            visit(*child);
    };
    for (SceneObject* root : Engine::Current().GetScene().Roots())
        visit(*root);
    return found;
}

}  // namespace engine
