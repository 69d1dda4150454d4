#pragma once

#include <cstdint>

#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace engine {

class SceneObject;

/// Position, rotation and scale of a scene object, relative to its parent. World values are
/// derived through the parent chain on every read, so they are never stale.
///
/// Every change (a setter, or a new parent) stamps the transform with a new value of one
/// counter shared by all transforms, so whoever mirrors a pose elsewhere (physics) can tell
/// cheaply whether anything that places an object changed since it last looked.
class Transform {
public:
    explicit Transform(SceneObject& owner) : owner_(&owner) {}

    Vector3 LocalPosition() const { return localPosition_; }
    void SetLocalPosition(Vector3 position) {
        localPosition_ = position;
        Touch();
    }
    Quaternion LocalRotation() const { return localRotation_; }
    void SetLocalRotation(Quaternion rotation) {
        localRotation_ = rotation.Normalized();
        Touch();
    }
    Vector3 LocalScale() const { return localScale_; }
    void SetLocalScale(Vector3 scale) {
        localScale_ = scale;
        Touch();
    }
    Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(Vector3 degrees) {
        localRotation_ = Quaternion::Euler(degrees);
        Touch();
    }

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

    /// The stamp of this transform's last change (0: never changed).
    std::uint64_t Version() const { return version_; }
    /// The latest stamp on this transform and its parents: unchanged exactly while neither
    /// this object's local pose nor any parent's (nor the parent chain) has changed.
    std::uint64_t ChainVersion() const {
        std::uint64_t latest = version_;
        for (const Transform* parent = parent_; parent != nullptr; parent = parent->parent_)
            latest = latest > parent->version_ ? latest : parent->version_;
        return latest;
    }
    /// Marks a change made without a setter (a new parent).
    void Touch() { version_ = ++lastVersion_; }

private:
    friend class Scene;
    friend class SceneObject;

    const Transform* ParentTransform() const { return parent_; }

    static inline std::uint64_t lastVersion_ = 0;

    SceneObject* owner_;
    // The parent object's transform, kept in step with the hierarchy by the scene.
    const Transform* parent_ = nullptr;
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::One();
    std::uint64_t version_ = 0;
};

}  // namespace engine
