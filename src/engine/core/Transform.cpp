/*
 * Converts points, positions, rotations and scales between local and world space by recursing up
 * the parent chain, caching nothing. The world setters solve for the local value under the current
 * parent and then call Touch, so ChainVersion shows the change here and on every descendant.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/SceneObject.h"

namespace engine {

namespace {
// A zero scale has no inverse, so a flattened axis gives local 0 instead of infinity or NaN.
float SafeInverse(float value) {
    return value == 0.0f ? 0.0f : 1.0f / value;
}
}  // namespace

Vector3 Transform::TransformPoint(Vector3 localPoint) const {
    // Scale, then rotation, then offset: unrotated, with scale 2 and position 10, local 3 becomes
    // 16.
    Vector3 point = localPosition_ + localRotation_ * Vector3::Scale(localScale_, localPoint);
    const Transform* parent = ParentTransform();
    return parent ? parent->TransformPoint(point) : point;
}

Vector3 Transform::InverseTransformPoint(Vector3 worldPoint) const {
    const Transform* parent = ParentTransform();
    // Undoes TransformPoint in reverse, outermost parent first: 16 - 10 = 6, then 6 / 2 = 3.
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
    // Normalizing stops rounding errors from building up over repeated sets.
    localRotation_ = (parent ? parent->Rotation().Inverse() * rotation : rotation).Normalized();
    Touch();
}

Vector3 Transform::LossyScale() const {
    const Transform* parent = ParentTransform();
    return parent ? Vector3::Scale(parent->LossyScale(), localScale_) : localScale_;
}

}  // namespace engine
