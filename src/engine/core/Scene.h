#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/Template.h"

namespace engine {

/// Owns every scene object and component, runs their hooks and their tasks.
///
/// Hooks never run while a batch (a scene load or a template copy) is being built. When the
/// batch ends, every component in it that is active in the hierarchy gets OnCreate then
/// OnEnable, ordered by ExecutionOrder and then hierarchy order (parent first, components in
/// the order added). OnStart follows at the next start pass, before the first OnUpdate.
/// Destruction is deferred to the end of the frame and takes the subtree, children first; from
/// the moment of the request the subtree gets no OnEnable, OnStart or per-frame hook.
class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    /// A new, active object under `parent` (nullptr: a root), with no components.
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    /// Copies `source` under `parent` as one batch and returns the copy's root.
    SceneObject& Instantiate(const Template& source, SceneObject* parent = nullptr);
    /// Marks the object and its subtree for destruction at the end of the frame.
    void Destroy(SceneObject& object);
    void Destroy(Component& component);

    /// The first component of type T on an active object, in hierarchy order, whether or not
    /// its OnCreate has run. Components marked for destruction are skipped.
    template <class T>
    T* FindFirst() const {
        for (SceneObject* root : roots_) {
            if (T* found = FindFirstIn<T>(*root)) return found;
        }
        return nullptr;
    }
    /// The first active object with this tag or this name, in hierarchy order.
    SceneObject* FindWithTag(std::string_view tag) const;
    SceneObject* Find(std::string_view name) const;

    const std::vector<SceneObject*>& Roots() const { return roots_; }
    /// Changes whenever what a lookup by tag, name, type or hierarchy order could find
    /// changes: objects made or marked for destruction, activation, parents and sibling order,
    /// names and tags, components added, enabled, disabled or removed. Never repeats, across
    /// every scene of the process, so a cached answer keyed on it cannot be mistaken for one
    /// of another scene.
    std::uint64_t StructureVersion() const { return structureVersion_; }
    void NoteStructureChange() { structureVersion_ = ++lastStructureVersion_; }
    std::size_t ObjectCount() const { return objects_.size(); }
    TaskScheduler& Tasks() { return tasks_; }

    /// Hooks of objects made between these two wait until the outermost EndBatch.
    void BeginBatch();
    void EndBatch();

    /// Frame passes; Engine::RunFrame calls them in the frame order.
    void RunStarts();
    void RunUpdates();
    void RunLateUpdates();
    void FlushDestroyed();
    /// Destroys everything at once (scene unload).
    void Clear();

private:
    friend class SceneObject;
    friend class Component;

    template <class T>
    static T* FindFirstIn(const SceneObject& object) {
        if (!object.ActiveSelf() || object.IsDestroyPending()) return nullptr;
        for (const auto& component : object.Components()) {
            if (component->destroyPending_) continue;
            if (auto* found = SceneObject::As<T>(component.get())) return found;
        }
        for (SceneObject* child : object.Children()) {
            if (T* found = FindFirstIn<T>(*child)) return found;
        }
        return nullptr;
    }
    SceneObject* FindIn(SceneObject& object, bool byTag, std::string_view key) const;

    void MarkDestroyPending(SceneObject& object);
    static bool Condemned(const Component& component);
    void Register(Component& component);
    void Sync(Component& component);
    void SyncSubtree(SceneObject& object);
    void Detach(SceneObject& object);
    void AppendChild(SceneObject* parent, SceneObject& child);
    void MergePendingHookOrder();
    void TearDown(Component& component);
    void TearDownSubtree(SceneObject& object);

    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<SceneObject*> roots_;
    std::vector<Component*> hookOrder_;
    std::vector<Component*> pendingHookOrder_;
    std::vector<Ref<Component>> pendingStarts_;
    std::vector<Ref<SceneObject>> destroyQueue_;
    std::vector<Ref<Component>> destroyComponentQueue_;
    std::vector<SceneObject*> batchObjects_;
    int batchDepth_ = 0;
    std::uint64_t nextSequence_ = 1;
    bool iterating_ = false;
    std::uint64_t structureVersion_ = ++lastStructureVersion_;
    static inline std::uint64_t lastStructureVersion_ = 0;
    TaskScheduler tasks_;
};

}  // namespace engine
