/*
 * Edits one node of the scene tree and tells the scene about each change. Names, tags and sibling
 * order only need a structure change noted, while activation and reparenting go through the
 * scene's subtree sync, which brings component hooks in line. Parent pointers, child lists and the
 * transform's own parent link describe the same tree, so SetParent changes them together.
 */
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <cassert>

#include "engine/core/Scene.h"

namespace engine {

SceneObject::SceneObject(Scene& scene, std::string name)
    : scene_(&scene), name_(std::move(name)), transform_(*this) {}

SceneObject::~SceneObject() = default;

void SceneObject::SetName(std::string name) {
    name_ = std::move(name);
    scene_->NoteStructureChange();
}

void SceneObject::SetTag(std::string tag) {
    tag_ = std::move(tag);
    scene_->NoteStructureChange();
}

bool SceneObject::ActiveInHierarchy() const {
    for (const SceneObject* object = this; object != nullptr; object = object->parent_) {
        if (!object->activeSelf_) return false;
    }
    return true;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    scene_->SyncSubtree(*this);
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorldPosition) {
    if (parent == parent_) return;
    assert(parent == nullptr || &parent->GetScene() == scene_);
    // IsChildOf counts the object itself, so this also refuses an object as its own parent.
    if (parent != nullptr && parent->IsChildOf(*this)) return;  // would make a cycle

    // Read before the links change, because afterwards these would be computed through the new
    // parent.
    Vector3 position = transform_.Position();
    Quaternion rotation = transform_.Rotation();
    Vector3 scale = transform_.LossyScale();

    scene_->Detach(*this);
    parent_ = parent;
    transform_.parent_ = parent ? &parent->transform_ : nullptr;
    scene_->AppendChild(parent, *this);
    // Same local values under another parent: the world pose has changed all the same.
    transform_.Touch();

    if (keepWorldPosition) {
        transform_.SetPosition(position);
        transform_.SetRotation(rotation);
        Vector3 parentScale = parent ? parent->transform_.LossyScale() : Vector3::One();
        // World scale 6 under a parent scale of 2 gives local 3; a zero parent axis gives 0
        // instead of dividing by zero.
        auto divide = [](float a, float b) { return b == 0.0f ? 0.0f : a / b; };
        transform_.SetLocalScale({divide(scale.x, parentScale.x), divide(scale.y, parentScale.y),
                                  divide(scale.z, parentScale.z)});
    }
    // Comes last so that hooks run by the sync see the final parent and pose.
    scene_->SyncSubtree(*this);
}

int SceneObject::SiblingIndex() const {
    const auto& siblings = parent_ ? parent_->children_ : scene_->Roots();
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return static_cast<int>(it - siblings.begin());
}

void SceneObject::SetSiblingIndex(int index) {
    auto& siblings = parent_ ? parent_->children_ : scene_->roots_;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    siblings.erase(it);
    // Clamped after the erase, so the index counts the other siblings only: among four objects, 9
    // becomes 3, the last place.
    index = std::clamp(index, 0, static_cast<int>(siblings.size()));
    siblings.insert(siblings.begin() + index, this);
    scene_->NoteStructureChange();
}

bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* object = this; object != nullptr; object = object->parent_) {
        if (object == &ancestor) return true;
    }
    return false;
}

// Searches a child's whole subtree before its next sibling, so a deep match can win over a later
// direct child. Inactive objects match too.
SceneObject* SceneObject::FindChild(std::string_view name) const {
    for (SceneObject* child : children_) {
        if (child->name_ == name) return child;
        if (SceneObject* found = child->FindChild(name)) return found;
    }
    return nullptr;
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    Component& added = *component;
    // Owner and list entry are set before Register, which may run hooks that use them. The
    // reference survives the move because only the pointer changes hands.
    added.owner_ = this;
    components_.push_back(std::move(component));
    scene_->Register(added);
}

}  // namespace engine
