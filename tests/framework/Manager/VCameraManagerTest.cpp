/*
 * Checks which camera VCameraManager holds on to and for how long. Each parameterised case builds
 * a scene with the manager ahead of the cameras and compares the stored camera's object name with
 * the expected one. The remaining test follows one stored camera through deactivation and
 * destruction while a second tagged camera is available.
 */
#include "framework/Manager/VCameraManager.h"

#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "support/EngineFixture.h"

using engine::Camera;
using engine::Scene;
using engine::SceneObject;
using VT::MANAGER::VCameraManager;

namespace {

// Returns the camera so that a case can go on to disable it or deactivate its object in the same
// expression.
Camera& AddCamera(Scene& scene, const char* name, const char* tag) {
    SceneObject& object = scene.CreateObject(name);
    object.SetTag(tag);
    return object.AddComponent<Camera>();
}

using CameraManager = testing_support::EngineFixture;

struct MainCameraCase {
    const char* what;
    void (*build)(Scene& scene);
    const char* expected;  // the camera's object, or nullptr for none
};

// The build function adds only the cameras. The test body itself puts the manager first, so that
// order holds for all the cases.
class MainCameraAtCreate : public CameraManager,
                           public testing::WithParamInterface<MainCameraCase> {};

// The manager comes first in the scene, and managers are created before anything else, so the
// cameras exist but have not been created yet when it looks.
TEST_P(MainCameraAtCreate, StoresTheMainCameraOfTheScene) {
    const MainCameraCase& c = GetParam();
    GetEngine().LoadScene([&](Scene& scene) {
        scene.CreateObject("Managers").AddComponent<VCameraManager>();
        c.build(scene);
    });
    Camera* stored = VCameraManager::Instance().MainCamera();
    if (c.expected == nullptr) {
        EXPECT_EQ(stored, nullptr) << c.what;
    } else {
        ASSERT_NE(stored, nullptr) << c.what;
        EXPECT_EQ(stored->GetSceneObject().Name(), c.expected) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CameraManager, MainCameraAtCreate,
    testing::Values(MainCameraCase{"a tagged camera",
                                   [](Scene& s) { AddCamera(s, "Main", "MainCamera"); }, "Main"},
                    MainCameraCase{"no camera at all", [](Scene&) {}, nullptr},
                    MainCameraCase{"an untagged camera is not the main one",
                                   [](Scene& s) { AddCamera(s, "Plain", "Untagged"); }, nullptr},
                    MainCameraCase{
                        "disabled and inactive tagged cameras are skipped",
                        [](Scene& s) {
                            // Off and Hidden come before Main, so a lookup that took the first
                            // tagged camera regardless of state would store the wrong one. One is
                            // ruled out by its component, the other by its object.
                            AddCamera(s, "Off", "MainCamera").SetEnabled(false);
                            AddCamera(s, "Hidden", "MainCamera").GetSceneObject().SetActive(false);
                            AddCamera(s, "Main", "MainCamera");
                        },
                        "Main"}));

TEST_F(CameraManager, KeepsTheCameraItFoundAndReadsNoneOnceThatIsDestroyed) {
    GetEngine().LoadScene([](Scene& scene) { AddCamera(scene, "First", "MainCamera"); });
    // The scene holds no manager, so Instance() makes one here, and it finds First.
    VCameraManager& manager = VCameraManager::Instance();
    EXPECT_EQ(manager.currnetResolution.x, 720.0f);
    EXPECT_EQ(manager.currnetResolution.y, 1280.0f);
    Camera* first = manager.MainCamera();
    ASSERT_NE(first, nullptr);

    // With First inactive, Camera::Main() no longer returns it. The ASSERT below confirms that,
    // since otherwise the next check could not tell a stored camera from a fresh lookup.
    first->GetSceneObject().SetActive(false);
    AddCamera(GetScene(), "Second", "MainCamera");
    ASSERT_NE(Camera::Main(), first);
    EXPECT_EQ(manager.MainCamera(), first) << "the stored camera is not looked up again";

    GetScene().Destroy(first->GetSceneObject());
    RunFrames(1);
    // Null although Second is active and tagged: losing the stored camera does not start a new
    // search.
    EXPECT_EQ(manager.MainCamera(), nullptr);
}

}  // namespace
