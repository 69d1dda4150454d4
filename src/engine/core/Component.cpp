/*
 * Passes a component's requests on to its owner and the owner's scene, so owner_ must be set
 * before any of these calls.
 */
#include "engine/core/Component.h"

#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

namespace engine {

Transform& Component::GetTransform() const {
    return owner_->GetTransform();
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // Stored before Sync, so the scene sees the new value when it is handed this component.
    enabled_ = enabled;
    owner_->GetScene().NoteStructureChange();
    owner_->GetScene().Sync(*this);
}

TaskHandle Component::StartTask(Task task) {
    return owner_->GetScene().Tasks().Start(*this, std::move(task));
}

void Component::StopTask(TaskHandle handle) {
    owner_->GetScene().Tasks().Stop(handle);
}

void Component::StopAllTasks() {
    owner_->GetScene().Tasks().StopAll(*this);
}

}  // namespace engine
