#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "support/EngineFixture.h"

using engine::Camera;
using engine::SceneObject;
using engine::Vector3;
using engine::ViewportRect;

namespace {

struct ConversionCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& out, const ConversionCase& c) {
        return out << c.name;
    }
    Vector3 cameraPosition;
    float size;
    ViewportRect rect;
    float aspect;
    Vector3 world;
    Vector3 screen;
};

// The view is 1080x1920; a camera of size s shows 2s units of height over the viewport.
const ConversionCase kConversions[] = {
    {"CentreOfDefaultView", {0, 0, 10}, 5, {}, 0.5625f, {0, 0, 0}, {540, 960, 10}},
    {"TopRightCornerOfDefaultView", {0, 0, 10}, 5, {}, 0.5625f, {2.8125f, 5, 0}, {1080, 1920, 10}},
    {"OffCentreCameraMovesTheWorldTheOtherWay",
     {2, -3, 0},
     4,
     {},
     0.5625f,
     {2, -3, -5},
     {540, 960, 5}},
    {"OffCentreCameraAtTheViewsEdge",
     {2, -3, 0},
     4,
     {},
     0.5625f,
     {2 - 2.25f, -3 - 4, 0},
     {0, 0, 0}},
    {"SizeSetsUnitsPerPixel", {0, 0, 0}, 9.6f, {}, 0.5625f, {1, 1, 0}, {640, 1060, 0}},
    // A viewport on the right half, lower quarter: 540x480 pixels from (540, 0).
    {"ViewportCentre", {0, 0, 0}, 2, {0.5f, 0, 0.5f, 0.25f}, 1.125f, {0, 0, 0}, {810, 240, 0}},
    {"ViewportCorner", {0, 0, 0}, 2, {0.5f, 0, 0.5f, 0.25f}, 1.125f, {-2.25f, 2, 0}, {540, 480, 0}},
    {"ViewportWithAnOffCentreCamera",
     {1, 1, 0},
     2,
     {0.5f, 0, 0.5f, 0.25f},
     1.125f,
     {2, 0, 0},
     {930, 120, 0}},
    // Points outside the viewport map on along the same line.
    {"BeyondTheViewport", {0, 0, 0}, 2, {0, 0.5f, 1, 0.5f}, 1.125f, {0, -4, 0}, {540, 480, 0}},
};

class CameraConversion : public testing_support::EngineFixture,
                         public testing::WithParamInterface<ConversionCase> {
protected:
    Camera& MakeCamera(const ConversionCase& c) {
        SceneObject& object = GetScene().CreateObject("camera");
        object.GetTransform().SetLocalPosition(c.cameraPosition);
        Camera& camera = object.AddComponent<Camera>();
        camera.orthographicSize = c.size;
        camera.rect = c.rect;
        return camera;
    }
};

void ExpectNear(Vector3 actual, Vector3 expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_P(CameraConversion, MapsWorldAndScreenBothWays) {
    const ConversionCase& c = GetParam();
    Camera& camera = MakeCamera(c);
    EXPECT_NEAR(camera.Aspect(), c.aspect, 1e-5f);
    ExpectNear(camera.WorldToScreenPoint(c.world), c.screen, 1e-3f);
    ExpectNear(camera.ScreenToWorldPoint(c.screen), c.world, 1e-4f);
    // Round trips from either side, off the case's own points too.
    for (Vector3 screen : {Vector3{13, 1777, 3}, Vector3{-50, 2500, -1}}) {
        ExpectNear(camera.WorldToScreenPoint(camera.ScreenToWorldPoint(screen)), screen, 2e-3f);
    }
    Vector3 world{-7.5f, 3.25f, 1.5f};
    ExpectNear(camera.ScreenToWorldPoint(camera.WorldToScreenPoint(world)), world, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraConversion, testing::ValuesIn(kConversions),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(CameraConversion, FollowsItsParentsWorldPosition) {
    SceneObject& rig = GetScene().CreateObject("rig");
    rig.GetTransform().SetLocalPosition({3, 4, 0});
    SceneObject& object = GetScene().CreateObject("camera", &rig);
    object.GetTransform().SetLocalPosition({1, 0, 10});
    Camera& camera = object.AddComponent<Camera>();
    ExpectNear(camera.WorldToScreenPoint({4, 4, 0}), {540, 960, 10}, 1e-3f);
    rig.GetTransform().SetLocalPosition({0, 0, 0});
    ExpectNear(camera.WorldToScreenPoint({4, 4, 0}), {540 + 3 * 192, 960 + 4 * 192, 10}, 1e-2f);
}

// Which of a few cameras Main() picks, by how each is set up.
struct CameraSetup {
    const char* tag = "MainCamera";
    bool objectActive = true;
    bool parentActive = true;
    bool enabled = true;
    bool destroyed = false;
};

struct MainCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& out, const MainCase& c) { return out << c.name; }
    std::vector<CameraSetup> cameras;
    int expected;  // index into cameras, -1 for none
};

const MainCase kMainCases[] = {
    {"TheTaggedOne", {{.tag = "Untagged"}, {}}, 1},
    {"FirstInHierarchyOrder", {{}, {}}, 0},
    {"NotOnAnInactiveObject", {{.objectActive = false}, {}}, 1},
    {"NotUnderAnInactiveParent", {{.parentActive = false}, {}}, 1},
    {"NotWhenDisabled", {{.enabled = false}, {}}, 1},
    {"NotWhenDestroyed", {{.destroyed = true}, {}}, 1},
    {"NoneWithoutTheTag", {{.tag = "Untagged"}, {.tag = "Player"}}, -1},
    {"NoneWhenAllAreOff", {{.objectActive = false}, {.enabled = false}}, -1},
};

class MainCamera : public testing_support::EngineFixture,
                   public testing::WithParamInterface<MainCase> {};

TEST_P(MainCamera, PicksTheFirstTaggedActiveEnabledCamera) {
    std::vector<Camera*> cameras;
    for (const CameraSetup& setup : GetParam().cameras) {
        // Each camera under its own parent, so a parent can be switched off.
        SceneObject& parent = GetScene().CreateObject("rig");
        SceneObject& object = GetScene().CreateObject("camera", &parent);
        object.SetTag(setup.tag);
        Camera& camera = object.AddComponent<Camera>();
        camera.SetEnabled(setup.enabled);
        object.SetActive(setup.objectActive);
        parent.SetActive(setup.parentActive);
        if (setup.destroyed) GetScene().Destroy(object);
        cameras.push_back(&camera);
    }
    int expected = GetParam().expected;
    EXPECT_EQ(Camera::Main(), expected < 0 ? nullptr : cameras[static_cast<std::size_t>(expected)]);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainCamera, testing::ValuesIn(kMainCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
