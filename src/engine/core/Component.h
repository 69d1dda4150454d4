#pragma once

#include <cstdint>

#include "engine/core/Object.h"
#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"

namespace engine {

class Collider;
class PointerEvent;
class SceneObject;
class Transform;

/// The engine's own parts that per-frame passes (the canvas, camera lookups) pick out of an
/// object's components by this tag rather than by a cast. Anything else is None.
enum class EnginePart : std::uint8_t {
    None,
    RectTransform,
    Canvas,
    Image,
    Text,
    CanvasGroup,
    EventTrigger,
    Camera,
};

/// Base of every behaviour attached to a scene object. The scene calls the hooks below; the
/// order is fixed in one place (Scene and Engine::RunFrame) and is, for one component:
///   OnCreate  once, when its object is first active in the hierarchy (for a loaded scene or
///             a copied template: every OnCreate of the batch before anything else);
///   OnEnable  each time it becomes active and enabled (right after OnCreate the first time);
///   OnStart   once, before its first OnUpdate, after every OnCreate of its batch;
///   OnUpdate, then OnLateUpdate, every frame while active and enabled;
///   OnDisable when it stops being active and enabled;
///   OnDestroy at the end of the frame in which it or its object was destroyed (only if it was
///             ever created).
/// Deactivating the object also ends every task the component started.
class Component : public Object {
public:
    SceneObject& GetSceneObject() const { return *owner_; }
    Transform& GetTransform() const;

    bool Enabled() const { return enabled_; }
    /// A disabled component keeps its tasks but gets no per-frame hooks.
    void SetEnabled(bool enabled);
    /// Active in the hierarchy and enabled: receiving per-frame hooks.
    bool IsActiveAndEnabled() const { return live_; }
    bool IsCreated() const { return created_; }

    /// Starts a timed task owned by this component and runs it to its first wait.
    TaskHandle StartTask(Task task);
    void StopTask(TaskHandle handle);
    /// Ends every task this component started.
    void StopAllTasks();

    /// Orders hook calls among components: lower runs first, ties in creation order.
    virtual int ExecutionOrder() const { return 0; }

    /// Which engine part this is (set by the part's constructor, kept by classes derived
    /// from it).
    EnginePart Part() const { return part_; }

protected:
    Component() = default;
    explicit Component(EnginePart part) : part_(part) {}

    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnStart() {}
    virtual void OnUpdate() {}
    virtual void OnLateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    /// Physics: called on both objects when two colliders first touch; delivered after the
    /// step, so a hook may move, disable or destroy things.
    virtual void OnContactBegin(Collider& /*other*/) {}
    /// Physics: a collider entered, is inside (every step) or left one of this object's zones.
    virtual void OnZoneEnter(Collider& /*other*/) {}
    virtual void OnZoneStay(Collider& /*other*/) {}
    virtual void OnZoneExit(Collider& /*other*/) {}

    /// Pointer: down on this element, up after a down on it, click when released over it.
    virtual void OnPointerDown(const PointerEvent& /*event*/) {}
    virtual void OnPointerUp(const PointerEvent& /*event*/) {}
    virtual void OnPointerClick(const PointerEvent& /*event*/) {}

private:
    friend class Scene;
    friend class SceneObject;
    friend class ComponentHooks;

    SceneObject* owner_ = nullptr;
    std::uint64_t sequence_ = 0;
    EnginePart part_ = EnginePart::None;
    bool enabled_ = true;
    bool created_ = false;
    bool live_ = false;
    bool started_ = false;
    bool destroyPending_ = false;
    bool torndown_ = false;
};

}  // namespace engine
