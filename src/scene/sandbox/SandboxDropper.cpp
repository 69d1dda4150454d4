/*
 * Turns a left press outside the UI into a new disc, parented to this component's object.
 */
#include "scene/sandbox/SandboxDropper.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/ui/UISystem.h"

namespace scene {

void SandboxDropper::OnUpdate() {
    if (!engine::Input::GetMouseButtonDown(0) || !disc) return;
    if (engine::Engine::Current().UI().IsPointerOverUI()) return;
    engine::Camera* camera = engine::Camera::Main();
    if (camera == nullptr) return;
    engine::Vector2 pointer = engine::Input::MousePosition();
    engine::Vector3 world = camera->ScreenToWorldPoint({pointer.x, pointer.y, 10.0f});
    engine::SceneObject& copy = GetSceneObject().GetScene().Instantiate(disc, &GetSceneObject());
    // Only x follows the pointer, held within -4 to 4: a press at world x 5.3 drops the disc at
    // 4.0.
    copy.GetTransform().SetPosition({std::clamp(world.x, -4.0f, 4.0f), dropHeight, 0.0f});
}

}  // namespace scene
