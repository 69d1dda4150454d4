#include "engine/render/Camera.h"

#include <cstdint>

#include "engine/core/Engine.h"
#include "engine/core/Ref.h"
#include "engine/core/Transform.h"
#include "engine/render/Screen.h"

namespace engine {

namespace {
Camera* FindMain(const SceneObject& object) {
    if (!object.ActiveSelf() || object.IsDestroyPending()) return nullptr;
    if (object.CompareTag("MainCamera")) {
        if (Camera* camera = object.GetComponent<Camera>(); camera && camera->Enabled())
            return camera;
    }
    for (const SceneObject* child : object.Children()) {
        if (Camera* found = FindMain(*child)) return found;
    }
    return nullptr;
}
}  // namespace

Camera* Camera::Main() {
    if (!Engine::Exists()) return nullptr;
    // Asked many times a frame, and the answer only changes with the scene's structure (a
    // camera added, removed, enabled, moved in the hierarchy or retagged), so the walk runs
    // once per structure version.
    static std::uint64_t cachedVersion = 0;
    static Ref<Camera> cached;
    const Scene& scene = Engine::Current().GetScene();
    if (scene.StructureVersion() != cachedVersion) {
        cachedVersion = scene.StructureVersion();
        cached.Reset();
        for (const SceneObject* root : scene.Roots()) {
            if (Camera* found = FindMain(*root)) {
                cached = found;
                break;
            }
        }
    }
    return cached.Get();
}

// Both conversions go through this one affine map: screen = origin + scale * (world - eye).
struct Camera::Mapping {
    Vector3 eye;
    float originX;
    float originY;
    float scale;
};

Camera::Mapping Camera::Map() const {
    const float viewWidth = rect.width * static_cast<float>(Screen::Width());
    const float viewHeight = rect.height * static_cast<float>(Screen::Height());
    return {GetTransform().Position(),
            rect.x * static_cast<float>(Screen::Width()) + viewWidth * 0.5f,
            rect.y * static_cast<float>(Screen::Height()) + viewHeight * 0.5f,
            viewHeight / (2.0f * orthographicSize)};
}

float Camera::Aspect() const {
    return (rect.width * static_cast<float>(Screen::Width())) /
           (rect.height * static_cast<float>(Screen::Height()));
}

float Camera::PixelsPerUnit() const {
    return Map().scale;
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const Mapping m = Map();
    return {m.originX + (world.x - m.eye.x) * m.scale, m.originY + (world.y - m.eye.y) * m.scale,
            m.eye.z - world.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    const Mapping m = Map();
    return {m.eye.x + (screen.x - m.originX) / m.scale, m.eye.y + (screen.y - m.originY) / m.scale,
            m.eye.z - screen.z};
}

}  // namespace engine
