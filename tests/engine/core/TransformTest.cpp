/*
 * Checks rotations alone, then positions, angles and scales carried through a parent and child.
 * Values are compared per component within a tolerance, because trigonometry in floats rounds.
 */
#include <gtest/gtest.h>

#include "engine/core/Quaternion.h"
#include "support/EngineFixture.h"

using engine::Quaternion;
using engine::Vector3;

namespace {

void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Quaternion, EulerDegreesRoundTrip) {
    for (Vector3 degrees :
         {Vector3{0, 0, 90}, Vector3{30, 45, 60}, Vector3{0, 0, 270}, Vector3{10, 200, 350}}) {
        // Angles must come back between 0 and 360, so 270 may not return as the equal turn -90.
        ExpectNear(Quaternion::Euler(degrees).EulerAngles(), degrees);
    }
    ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3{1, 0, 0}, {0, 1, 0});
}

class TransformTest : public testing_support::EngineFixture {};

TEST_F(TransformTest, WorldValuesComeThroughTheParentChain) {
    engine::SceneObject& parent = GetScene().CreateObject("parent");
    engine::SceneObject& child = GetScene().CreateObject("child", &parent);
    parent.GetTransform().SetLocalPosition({10, 0, 0});
    parent.GetTransform().SetLocalEulerAngles({0, 0, 90});
    parent.GetTransform().SetLocalScale({2, 2, 1});
    child.GetTransform().SetLocalPosition({1, 0, 0});

    // The child's (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0), then moved by (10, 0, 0).
    ExpectNear(child.GetTransform().Position(), {10, 2, 0});
    ExpectNear(child.GetTransform().EulerAngles(), {0, 0, 90});
    ExpectNear(child.GetTransform().LossyScale(), {2, 2, 1});

    // Setting a world position undoes the chain: (0, 4, 0) from the parent, turned back to (4, 0,
    // 0), halved to (2, 0, 0).
    child.GetTransform().SetPosition({10, 4, 0});
    ExpectNear(child.GetTransform().LocalPosition(), {2, 0, 0});
    ExpectNear(child.GetTransform().InverseTransformPoint(child.GetTransform().Position()),
               {0, 0, 0});
}

}  // namespace
