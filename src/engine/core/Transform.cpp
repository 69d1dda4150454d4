#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/SceneObject.h"

namespace engine {

namespace {
float SafeInverse(float value) {
    return value == 0.0f ? 0.0f : 1.0f / value;
}
}  // namespace

const Transform* Transform::ParentTransform() const {
    SceneObject* parent = owner_->Parent();
    return parent ? &parent->GetTransform() : nullptr;
}

std::uint64_t Transform::ChainVersion() const {
    std::uint64_t latest = version_;
    for (const SceneObject* parent = owner_->Parent(); parent != nullptr; parent = parent->Parent())
        latest = std::max(latest, parent->GetTransform().version_);
    return latest;
}

Vector3 Transform::TransformPoint(Vector3 localPoint) const {
    Vector3 point = localPosition_ + localRotation_ * Vector3::Scale(localScale_, localPoint);
    const Transform* parent = ParentTransform();
    return parent ? parent->TransformPoint(point) : point;
}

Vector3 Transform::InverseTransformPoint(Vector3 worldPoint) const {
    const Transform* parent = ParentTransform();
    Vector3 inParent = parent ? parent->InverseTransformPoint(worldPoint) : worldPoint;
    Vector3 unrotated = localRotation_.Inverse() * (inParent - localPosition_);
    return {unrotated.x * SafeInverse(localScale_.x), unrotated.y * SafeInverse(localScale_.y),
            unrotated.z * SafeInverse(localScale_.z)};
}

Vector3 Transform::Position() const {
    const Transform* parent = ParentTransform();
    return parent ? parent->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vector3 position) {
    const Transform* parent = ParentTransform();
    localPosition_ = parent ? parent->InverseTransformPoint(position) : position;
    Touch();
}

Quaternion Transform::Rotation() const {
    const Transform* parent = ParentTransform();
    return parent ? parent->Rotation() * localRotation_ : localRotation_;
}

void Transform::SetRotation(Quaternion rotation) {
    const Transform* parent = ParentTransform();
    localRotation_ = (parent ? parent->Rotation().Inverse() * rotation : rotation).Normalized();
    Touch();
}

Vector3 Transform::LossyScale() const {
    const Transform* parent = ParentTransform();
    return parent ? Vector3::Scale(parent->LossyScale(), localScale_) : localScale_;
}

}  // namespace engine
