#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"

namespace engine {

class Scene;

/// An engine part that tags itself (see EnginePart), not a class derived from one.
template <class T>
concept IsTaggedPart = requires {
    typename T::PartClass;
    T::kPart;
}
&&std::is_same_v<typename T::PartClass, T>;

/// A node of the scene: name, tag, own active flag, parent and ordered children, transform
/// and components. The scene owns it; make and destroy it through the scene.
class SceneObject final : public Object {
public:
    SceneObject(Scene& scene, std::string name);
    ~SceneObject() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name);
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag);
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }

    /// The object's own flag.
    bool ActiveSelf() const { return activeSelf_; }
    /// Active itself and under active parents all the way up.
    bool ActiveInHierarchy() const;
    /// Changing the flag runs the activation hooks of the subtree at once.
    void SetActive(bool active);

    SceneObject* Parent() const { return parent_; }
    const std::vector<SceneObject*>& Children() const { return children_; }
    std::size_t ChildCount() const { return children_.size(); }
    SceneObject* Child(std::size_t index) const { return children_.at(index); }
    /// Moves the object under `parent` (nullptr: to the scene's roots), as its last child.
    /// With `keepWorldPosition` the world position, rotation and scale stay as they were.
    void SetParent(SceneObject* parent, bool keepWorldPosition = true);
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    /// True when `ancestor` is this object or above it.
    bool IsChildOf(const SceneObject& ancestor) const;
    /// The first descendant (depth first) with this name, or nullptr.
    SceneObject* FindChild(std::string_view name) const;

    Transform& GetTransform() { return transform_; }
    const Transform& GetTransform() const { return transform_; }
    Scene& GetScene() const { return *scene_; }
    bool IsDestroyPending() const { return destroyPending_; }

    /// Adds a component; on an object that is active in the hierarchy its OnCreate and
    /// OnEnable run before this returns (unless a scene load or template copy is under way).
    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent takes a Component type");
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *component;
        Attach(std::move(component));
        return added;
    }

    /// The first component of type T (or derived from it), or nullptr.
    template <class T>
    T* GetComponent() const {
        for (const auto& component : components_) {
            if (component->destroyPending_) continue;
            if (auto* found = As<T>(component.get())) return found;
        }
        return nullptr;
    }
    /// `component` as a T, or nullptr: the engine's tagged parts (a class naming itself as
    /// PartClass) by their tag, without a cast; classes derived from them by a cast.
    template <class T>
    static T* As(Component* component) {
        if constexpr (IsTaggedPart<std::remove_const_t<T>>) {
            return component->Part() == T::kPart ? static_cast<T*>(component) : nullptr;
        } else {
            return dynamic_cast<T*>(component);
        }
    }
    template <class T>
    static const T* As(const Component* component) {
        return As<T>(const_cast<Component*>(component));
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> found;
        for (const auto& component : components_) {
            if (auto* match = As<T>(component.get()); match && !component->destroyPending_)
                found.push_back(match);
        }
        return found;
    }
    /// The first T on this object or a descendant (depth first); inactive ones only when asked.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchy()) return nullptr;
        if (T* own = GetComponent<T>()) return own;
        for (SceneObject* child : children_) {
            if (T* found = child->GetComponentInChildren<T>(includeInactive)) return found;
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

private:
    friend class Scene;

    void Attach(std::unique_ptr<Component> component);

    Scene* scene_;
    std::string name_;
    std::string tag_ = "Untagged";
    bool activeSelf_ = true;
    bool destroyPending_ = false;
    bool inBatch_ = false;
    bool dead_ = false;
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    Transform transform_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
