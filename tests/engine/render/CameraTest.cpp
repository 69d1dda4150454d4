/*
 * Checks two things about cameras: the mapping between world and screen points, and which camera
 * Main() returns. Both are driven mostly by tables, where a case describes a setup and the answer
 * it must give, and the test body builds the scene from it. The last group asks Main() before and
 * after a scene change, so an answer kept from the first call must not survive when the change
 * makes it wrong.
 */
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
    // GoogleTest prints a parameter through this operator, so a failure shows the case's name
    // instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const ConversionCase& c) {
        return out << c.name;
    }
    Vector3 cameraPosition;
    // Half the visible height in world units. With 9.6 the 1920 pixels cover 19.2 units, or 100
    // pixels a unit, so world (1, 1) lands 100 pixels right of and above the centre (540, 960).
    float size;
    // Fractions of the whole view, as offset then size. The cases that leave it empty expect the
    // full view.
    ViewportRect rect;
    // Viewport width over height in pixels: 1080 / 1920 = 0.5625 for the full view, 540 / 480 =
    // 1.125 for the small one.
    float aspect;
    Vector3 world;
    // x and y are pixels counted from the bottom left of the view, not of the viewport. z is the
    // distance in front of the camera in world units, camera z minus world z: a camera at 0 sees a
    // point at -5 with depth 5.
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
    // Position, size and rect are set before any conversion is asked for. The aspect is not set,
    // since the test expects the camera to work it out from the rect.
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
    // The tolerance is looser in pixels than in units because one unit spans 100 to 240 pixels in
    // these cases, which scales up rounding errors too.
    ExpectNear(camera.WorldToScreenPoint(c.world), c.screen, 1e-3f);
    ExpectNear(camera.ScreenToWorldPoint(c.screen), c.world, 1e-4f);
    // Round trips from either side, off the case's own points too.
    for (Vector3 screen : {Vector3{13, 1777, 3}, Vector3{-50, 2500, -1}}) {
        // The second point lies beyond the left and top edges and has a negative depth, so a
        // conversion that clamped to the view would fail here.
        ExpectNear(camera.WorldToScreenPoint(camera.ScreenToWorldPoint(screen)), screen, 2e-3f);
    }
    Vector3 world{-7.5f, 3.25f, 1.5f};
    ExpectNear(camera.ScreenToWorldPoint(camera.WorldToScreenPoint(world)), world, 1e-4f);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CameraConversion, testing::ValuesIn(kConversions),
                         [](const auto& test) { return std::string(test.param.name); });

// A plain TEST_F on a parameterised fixture has no parameter, so this body must not call
// GetParam().
TEST_F(CameraConversion, FollowsItsParentsWorldPosition) {
    SceneObject& rig = GetScene().CreateObject("rig");
    rig.GetTransform().SetLocalPosition({3, 4, 0});
    SceneObject& object = GetScene().CreateObject("camera", &rig);
    object.GetTransform().SetLocalPosition({1, 0, 10});
    Camera& camera = object.AddComponent<Camera>();
    // The rig at (3, 4, 0) plus the local (1, 0, 10) puts the camera at (4, 4, 10), right in front
    // of the point, which therefore maps to the centre.
    ExpectNear(camera.WorldToScreenPoint({4, 4, 0}), {540, 960, 10}, 1e-3f);
    rig.GetTransform().SetLocalPosition({0, 0, 0});
    // The camera is now at (1, 0, 10), so the point is 3 units right and 4 up. The 192 pixels a
    // unit are 1920 / 10, a size of 5, which the test leaves at the camera's default. Only the
    // parent moved, so the camera must notice changes above it.
    ExpectNear(camera.WorldToScreenPoint({4, 4, 0}), {540 + 3 * 192, 960 + 4 * 192, 10}, 1e-2f);
}

// Which of a few cameras Main() picks, by how each is set up.
struct CameraSetup {
    // The defaults describe a camera that qualifies, so `{}` is a valid pick and each case names
    // only what rules a camera out.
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

// In most cases the ruled-out camera comes first and a valid one second, so ignoring the rule
// would return index 0 instead of 1.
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
        // Destroyed cameras are stored too, which keeps the indexes in step with the setups. The
        // pointers are only compared afterwards, never followed.
        cameras.push_back(&camera);
    }
    int expected = GetParam().expected;
    // The cast to an unsigned index is reached only when expected is not negative; -1 stands for
    // no camera.
    EXPECT_EQ(Camera::Main(), expected < 0 ? nullptr : cameras[static_cast<std::size_t>(expected)]);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainCamera, testing::ValuesIn(kMainCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Main() is asked many times a frame and keeps its answer until the scene changes: after each
// change below, asked again, it names the camera the walk would find now. Two tagged cameras,
// each under its own rig; the first is the main one until the change.
struct ChangeCase {
    const char* name;
    friend std::ostream& operator<<(std::ostream& out, const ChangeCase& c) {
        return out << c.name;
    }
    // Runs after Main() has already answered with cameras[0], and may add, move, switch off or
    // destroy objects.
    std::function<Camera*(engine::Scene& scene, std::vector<SceneObject*>& rigs,
                          std::vector<Camera*>& cameras)>
        change;                // returns the camera Main() must name afterwards
    bool afterAFrame = false;  // asked again only once a frame has run
};

const ChangeCase kChangeCases[] = {
    {"ACameraAddedAheadOfIt",
     [](engine::Scene& scene, std::vector<SceneObject*>& rigs, std::vector<Camera*>&) {
         SceneObject& object = scene.CreateObject("new camera", rigs[0]);
         // Index 0 puts the new object before the existing camera under the same rig, so a walk in
         // hierarchy order meets it first.
         object.SetSiblingIndex(0);
         object.SetTag("MainCamera");
         // The object is tagged before it has a camera, so adding the component must itself count
         // as a change.
         return &object.AddComponent<Camera>();
     }},
    {"ItsRigMovedBehindTheOther",
     [](engine::Scene&, std::vector<SceneObject*>& rigs, std::vector<Camera*>& cameras) {
         rigs[0]->SetParent(rigs[1]);
         // Under the second rig, index 1 comes after that rig's own camera. Both cameras still
         // qualify and only their order has changed.
         rigs[0]->SetSiblingIndex(1);
         return cameras[1];
     }},
    {"Retagged",
     [](engine::Scene&, std::vector<SceneObject*>&, std::vector<Camera*>& cameras) {
         cameras[0]->GetSceneObject().SetTag("Untagged");
         return cameras[1];
     }},
    {"ItsObjectDeactivated",
     [](engine::Scene&, std::vector<SceneObject*>&, std::vector<Camera*>& cameras) {
         cameras[0]->GetSceneObject().SetActive(false);
         return cameras[1];
     }},
    {"ItsRigDeactivated",
     [](engine::Scene&, std::vector<SceneObject*>& rigs, std::vector<Camera*>& cameras) {
         rigs[0]->SetActive(false);
         return cameras[1];
     }},
    {"Disabled",
     [](engine::Scene&, std::vector<SceneObject*>&, std::vector<Camera*>& cameras) {
         cameras[0]->SetEnabled(false);
         return cameras[1];
     }},
    {"Destroyed",
     [](engine::Scene& scene, std::vector<SceneObject*>&, std::vector<Camera*>& cameras) {
         // Destroys the whole object, and Main() is asked again with no frame in between, so the
         // camera must be passed over at once.
         scene.Destroy(cameras[0]->GetSceneObject());
         return cameras[1];
     }},
    {"GoneAtTheEndOfTheFrame",
     [](engine::Scene& scene, std::vector<SceneObject*>&, std::vector<Camera*>& cameras) {
         // Destroys only the component and leaves its tagged object in place. This is the case
         // checked after a frame.
         scene.Destroy(*cameras[0]);
         return cameras[1];
     },
     true},
    {"BothRetaggedAway",
     [](engine::Scene&, std::vector<SceneObject*>&, std::vector<Camera*>& cameras) {
         cameras[0]->GetSceneObject().SetTag("Player");
         cameras[1]->GetSceneObject().SetTag("Untagged");
         return static_cast<Camera*>(nullptr);
     }},
    {"AnUntaggedOneTaggedAfterTheOthersGo",
     [](engine::Scene& scene, std::vector<SceneObject*>&, std::vector<Camera*>& cameras) {
         cameras[0]->SetEnabled(false);
         cameras[1]->GetSceneObject().SetActive(false);
         SceneObject& object = scene.CreateObject("late camera");
         Camera& late = object.AddComponent<Camera>();
         // Asking here makes "none" the latest answer, so the tagging below has to overturn a kept
         // null as well.
         EXPECT_EQ(Camera::Main(), nullptr);
         object.SetTag("MainCamera");
         return &late;
     }},
};

class MainCameraCache : public testing_support::EngineFixture,
                        public testing::WithParamInterface<ChangeCase> {};

TEST_P(MainCameraCache, FollowsTheScene) {
    std::vector<SceneObject*> rigs;
    std::vector<Camera*> cameras;
    // Both cameras qualify, and the first rig is created first, so cameras[0] leads in hierarchy
    // order.
    for (int i = 0; i < 2; ++i) {
        SceneObject& rig = GetScene().CreateObject("rig");
        SceneObject& object = GetScene().CreateObject("camera", &rig);
        object.SetTag("MainCamera");
        rigs.push_back(&rig);
        cameras.push_back(&object.AddComponent<Camera>());
    }
    RunFrames(1);
    // This first call matters beyond its check: it gives Main() an answer to keep, without which
    // the change below would test only a fresh search.
    ASSERT_EQ(Camera::Main(), cameras[0]);
    ASSERT_EQ(Camera::Main(), cameras[0]) << "asked twice, unchanged";
    Camera* expected = GetParam().change(GetScene(), rigs, cameras);
    if (GetParam().afterAFrame) RunFrames(1);
    // Compares addresses only, so it does not matter whether the replaced camera still exists.
    EXPECT_EQ(Camera::Main(), expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, MainCameraCache, testing::ValuesIn(kChangeCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
