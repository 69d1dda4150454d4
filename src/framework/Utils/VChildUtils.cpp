/*
 * Applies destruction or an active flag to a parent's direct children, with the Transform and span
 * overloads reducing to one loop per operation.
 */
#include "framework/Utils/VChildUtils.h"

#include "engine/core/Scene.h"

namespace VT::UTILS {

namespace {
void SetAllActive(engine::SceneObject& parent, bool active) {
    // Indexes: an activation hook may add children, which are then left as they are.
    std::size_t count = parent.ChildCount();
    // The live count is checked too, in case children are removed during the loop: with 3 at entry
    // and 1 left, it stops at i = 1.
    for (std::size_t i = 0; i < count && i < parent.ChildCount(); ++i)
        parent.Child(i)->SetActive(active);
}
}  // namespace

void VChildUtils::DestroyAllChild(engine::SceneObject& parent) {
    for (engine::SceneObject* child : parent.Children())
        parent.GetScene().Destroy(*child);
}

void VChildUtils::DestroyAllChild(engine::Transform& parent) {
    DestroyAllChild(parent.Owner());
}

// Pointers are dereferenced unchecked, so none may be null; an empty span does nothing.
void VChildUtils::DestroyAllChild(std::span<engine::Transform* const> parents) {
    for (engine::Transform* parent : parents)
        DestroyAllChild(*parent);
}

void VChildUtils::DestroyAllChild(std::span<engine::SceneObject* const> parents) {
    for (engine::SceneObject* parent : parents)
        DestroyAllChild(*parent);
}

void VChildUtils::ActiveAllChild(engine::Transform& parent) {
    SetAllActive(parent.Owner(), true);
}

void VChildUtils::DeactiveAllChild(engine::Transform& parent) {
    SetAllActive(parent.Owner(), false);
}

}  // namespace VT::UTILS
