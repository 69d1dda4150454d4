#pragma once

#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace engine {

class SceneObject;

/// Position, rotation and scale of a scene object, relative to its parent. World values are
/// derived through the parent chain on every read, so they are never stale.
class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(&owner) {}

    Vector3 LocalPosition() const { return localPosition_; }
    void SetLocalPosition(Vector3 position) { localPosition_ = position; }
    Quaternion LocalRotation() const { return localRotation_; }
    void SetLocalRotation(Quaternion rotation) { localRotation_ = rotation.Normalized(); }
    Vector3 LocalScale() const { return localScale_; }
    void SetLocalScale(Vector3 scale) { localScale_ = scale; }
    Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(Vector3 degrees) { localRotation_ = Quaternion::Euler(degrees); }

    Vector3 Position() const;
    void SetPosition(Vector3 position);
    Quaternion Rotation() const;
    void SetRotation(Quaternion rotation);
    Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
    void SetEulerAngles(Vector3 degrees) { SetRotation(Quaternion::Euler(degrees)); }
    /// The world scale, ignoring any skew that rotated parents would add.
    Vector3 LossyScale() const;

    /// Local point to world point.
    Vector3 TransformPoint(Vector3 localPoint) const;
    /// World point to local point.
    Vector3 InverseTransformPoint(Vector3 worldPoint) const;

    SceneObject& Owner() const { return *owner_; }

private:
    const Transform* ParentTransform() const;

    SceneObject* owner_;
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::One();
};

}  // namespace engine
