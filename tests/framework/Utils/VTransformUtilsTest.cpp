/*
 * Checks the helpers of VTransformUtils that set one axis of a transform and those that measure
 * the main camera's view. The setter tests compare whole vectors, so a change to another axis
 * shows up too. The camera tests derive the expected sizes and edge positions from one
 * orthographic camera, then repeat the calls with no camera in the scene.
 */
#include <gtest/gtest.h>

#include "engine/core/LogCapture.h"
#include "engine/core/Quaternion.h"
#include "engine/render/Camera.h"
#include "framework/Utils/VTransformUtils.h"
#include "support/EngineFixture.h"

using engine::Vector3;
using VT::ENUM::DirectionType;
using VT::UTILS::VTransformUtils;

namespace {

// Compares each component with a tolerance of 1e-4, since conversions between spaces and rotations
// leave float rounding errors.
void ExpectNear(Vector3 actual, Vector3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

class VTransformUtilsTest : public testing_support::EngineFixture {};

TEST_F(VTransformUtilsTest, AxisSettersReplaceOneComponentOnly) {
    engine::SceneObject& parent = GetScene().CreateObject("parent");
    parent.GetTransform().SetLocalPosition({10, 0, 0});
    engine::SceneObject& object = GetScene().CreateObject("object", &parent);
    engine::Transform& t = object.GetTransform();
    // With the parent at x 10 this is local x -9. Setting world x to 3 makes it -7, the value the
    // local check below expects, so mixing up the two spaces would show.
    t.SetPosition({1, 2, 5});

    VTransformUtils::SetPositionX(t, 3);
    ExpectNear(t.Position(), {3, 2, 5});
    VTransformUtils::SetLocalPositionY(t, 7);
    ExpectNear(t.LocalPosition(), {-7, 7, 5});
    t.SetLocalScale({2, 3, 4});
    VTransformUtils::SetLocalScaleX(t, 9);
    ExpectNear(t.LocalScale(), {9, 3, 4});
}

TEST_F(VTransformUtilsTest, RotationSettersWorkInWorldDegrees) {
    engine::Transform& t = GetScene().CreateObject("object").GetTransform();
    VTransformUtils::SetRotationZ(t, 90);
    ExpectNear(t.Rotation() * Vector3{1, 0, 0}, {0, 1, 0});
    VTransformUtils::SetRotationZ(t, -90);
    // The second call replaces the 90 degrees; adding to them would give 0. The angle between the
    // rotations is measured because -90 and 270 are the same rotation, though their quaternions
    // may differ in sign.
    EXPECT_LT(engine::Quaternion::Angle(t.Rotation(), engine::Quaternion::Euler(0, 0, 270)), 0.01f);
}

TEST_F(VTransformUtilsTest, ScreenMeasuresComeFromTheMainCamera) {
    engine::SceneObject& cameraObject = GetScene().CreateObject("camera");
    cameraObject.SetTag("MainCamera");
    cameraObject.GetTransform().SetPosition({2, 1, -10});
    engine::Camera& camera = cameraObject.AddComponent<engine::Camera>();
    camera.orthographicSize = 5;
    // The viewport takes 0.889 of the screen's width; with a screen of 1080 to 1920 that gives
    // 0.889 * 0.5625 = 0.5.
    camera.rect.width = 0.5f * 1920.0f / 1080.0f;  // an aspect of exactly 0.5
    ASSERT_NEAR(camera.Aspect(), 0.5f, 1e-5f);

    EXPECT_FLOAT_EQ(VTransformUtils::GetScreenHeightOnTranform(), 10);
    EXPECT_NEAR(VTransformUtils::GetScreenWidthOnTranform(), 5, 1e-4f);
    struct Case {
        DirectionType direction;
        Vector3 position;
        Vector3 scale;
    };
    // The view is 2 * 5 = 10 high and 10 * 0.5 = 5 wide around the camera at {2, 1}. Left is
    // therefore x = 2 - 2.5 = -0.5 and Up is y = 1 + 5 = 6, with z at 0 whatever the camera's
    // depth. The scale spans the full edge and is 0 across it. An unknown direction gives zero for
    // both.
    for (Case c : {Case{DirectionType::Left, {-0.5f, 1, 0}, {0, 10, 1}},
                   Case{DirectionType::Right, {4.5f, 1, 0}, {0, 10, 1}},
                   Case{DirectionType::Up, {2, 6, 0}, {5, 0, 1}},
                   Case{DirectionType::Down, {2, -4, 0}, {5, 0, 1}},
                   Case{static_cast<DirectionType>(9), {0, 0, 0}, {0, 0, 0}}}) {
        ExpectNear(VTransformUtils::GetScreenOutsidePosition(c.direction), c.position);
        ExpectNear(VTransformUtils::GetScreenOutsideScale(c.direction), c.scale);
    }
}

TEST_F(VTransformUtilsTest, WithoutAMainCameraEveryMeasureIsZeroAndLogged) {
    engine::LogCapture log;
    EXPECT_EQ(VTransformUtils::GetScreenHeightOnTranform(), 0.0f);
    EXPECT_EQ(VTransformUtils::GetScreenWidthOnTranform(), 0.0f);
    EXPECT_EQ(VTransformUtils::GetScreenOutsidePosition(DirectionType::Up), Vector3{});
    EXPECT_EQ(VTransformUtils::GetScreenOutsideScale(DirectionType::Up), Vector3{});
    // One error for each of the four calls; a measure that logged again through another would
    // raise the count.
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 4u);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Main Camera not found."));
}

}  // namespace
