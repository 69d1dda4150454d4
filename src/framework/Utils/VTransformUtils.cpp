/*
 * Changes single components of a transform and measures what the main camera shows. Each setter
 * passes a getter and setter pair to Replace as template arguments and picks the axis with a
 * member pointer. The camera queries look the camera up through MainCameraOrLog and return zeros
 * when there is none. They take the height as twice the orthographic size and the width as height
 * times aspect.
 */
#include "framework/Utils/VTransformUtils.h"

#include "engine/core/Log.h"
#include "engine/render/Camera.h"

namespace VT::UTILS {

namespace {
using engine::Transform;
using engine::Vector3;

// Reads one vector of the transform, replaces one component, writes it back.
template <Vector3 (Transform::*Get)() const, void (Transform::*Set)(Vector3)>
void Replace(Transform& transform, float Vector3::*axis, float value) {
    // The getter returns a copy, so changing `v` has no effect on the transform until the setter
    // writes the whole vector back.
    Vector3 v = (transform.*Get)();
    v.*axis = value;
    (transform.*Set)(v);
}

// Looks the camera up on every call and logs on every failure, so a caller that runs each frame
// without a camera logs each frame.
engine::Camera* MainCameraOrLog() {
    engine::Camera* camera = engine::Camera::Main();
    if (camera == nullptr) engine::Log::Error("Main Camera not found.");
    return camera;
}
}  // namespace

// World space: with an unrotated, unscaled parent at x = 3, setting 5 leaves a local x of 2.
void VTransformUtils::SetPositionX(Transform& t, float x) {
    Replace<&Transform::Position, &Transform::SetPosition>(t, &Vector3::x, x);
}
void VTransformUtils::SetPositionY(Transform& t, float y) {
    Replace<&Transform::Position, &Transform::SetPosition>(t, &Vector3::y, y);
}
void VTransformUtils::SetPositionZ(Transform& t, float z) {
    Replace<&Transform::Position, &Transform::SetPosition>(t, &Vector3::z, z);
}
void VTransformUtils::SetLocalPositionX(Transform& t, float x) {
    Replace<&Transform::LocalPosition, &Transform::SetLocalPosition>(t, &Vector3::x, x);
}
void VTransformUtils::SetLocalPositionY(Transform& t, float y) {
    Replace<&Transform::LocalPosition, &Transform::SetLocalPosition>(t, &Vector3::y, y);
}
void VTransformUtils::SetLocalPositionZ(Transform& t, float z) {
    Replace<&Transform::LocalPosition, &Transform::SetLocalPosition>(t, &Vector3::z, z);
}
void VTransformUtils::SetLocalScaleX(Transform& t, float x) {
    Replace<&Transform::LocalScale, &Transform::SetLocalScale>(t, &Vector3::x, x);
}
void VTransformUtils::SetLocalScaleY(Transform& t, float y) {
    Replace<&Transform::LocalScale, &Transform::SetLocalScale>(t, &Vector3::y, y);
}
void VTransformUtils::SetLocalScaleZ(Transform& t, float z) {
    Replace<&Transform::LocalScale, &Transform::SetLocalScale>(t, &Vector3::z, z);
}
// The other two angles are written back as they were read: a y set earlier as -30 returns as 330,
// which is the same rotation.
void VTransformUtils::SetRotationX(Transform& t, float degrees) {
    Replace<&Transform::EulerAngles, &Transform::SetEulerAngles>(t, &Vector3::x, degrees);
}
void VTransformUtils::SetRotationY(Transform& t, float degrees) {
    Replace<&Transform::EulerAngles, &Transform::SetEulerAngles>(t, &Vector3::y, degrees);
}
void VTransformUtils::SetRotationZ(Transform& t, float degrees) {
    Replace<&Transform::EulerAngles, &Transform::SetEulerAngles>(t, &Vector3::z, degrees);
}

float VTransformUtils::GetScreenHeightOnTranform() {
    engine::Camera* camera = MainCameraOrLog();
    return camera ? 2.0f * camera->orthographicSize : 0.0f;
}

// With an orthographic size of 16 and an aspect of 9/16, the height is 32 and the width 18.
float VTransformUtils::GetScreenWidthOnTranform() {
    engine::Camera* camera = MainCameraOrLog();
    return camera ? 2.0f * camera->orthographicSize * camera->Aspect() : 0.0f;
}

// The point lies on the edge itself, so an object centred there is still half in view; hiding it
// takes a further offset of half its size. With the camera at the origin and a view of 18 x 32,
// Left gives (-9, 0, 0).
Vector3 VTransformUtils::GetScreenOutsidePosition(ENUM::DirectionType direction) {
    engine::Camera* camera = MainCameraOrLog();
    if (camera == nullptr) return {};
    float height = 2.0f * camera->orthographicSize;
    float width = height * camera->Aspect();
    Vector3 c = camera->GetTransform().Position();
    switch (direction) {
        case ENUM::DirectionType::Left:
            return {c.x - width / 2, c.y, 0};
        case ENUM::DirectionType::Right:
            return {c.x + width / 2, c.y, 0};
        case ENUM::DirectionType::Up:
            return {c.x, c.y + height / 2, 0};
        case ENUM::DirectionType::Down:
            return {c.x, c.y - height / 2, 0};
    }
    return {};
}

// The axis across the edge is 0, so the caller has to supply a thickness there. For a view of 18 x
// 32, Up gives (18, 0, 1).
Vector3 VTransformUtils::GetScreenOutsideScale(ENUM::DirectionType direction) {
    engine::Camera* camera = MainCameraOrLog();
    if (camera == nullptr) return {};
    float height = 2.0f * camera->orthographicSize;
    float width = height * camera->Aspect();
    switch (direction) {
        case ENUM::DirectionType::Left:
        case ENUM::DirectionType::Right:
            return {0, height, 1};
        case ENUM::DirectionType::Up:
        case ENUM::DirectionType::Down:
            return {width, 0, 1};
    }
    return {};
}

}  // namespace VT::UTILS
