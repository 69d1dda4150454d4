/*
 * Checks that a component's Restore override runs once when the engine creates it, during a scene
 * load or on its object's first activation.
 */
#include "framework/Object/VComponent.h"

#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "support/EngineFixture.h"

using engine::Scene;
using engine::SceneObject;

namespace {

class Restoring : public VComponent {
public:
    int restores = 0;
    // This initializer runs right after the base class is constructed, so it records the flag
    // before creation can change it.
    bool initializedAtConstruction = isInitialized;

    void Restore() override { ++restores; }
};

using ComponentBase = testing_support::EngineFixture;

TEST_F(ComponentBase, CreationRunsTheSubclassRestoreOnce) {
    Restoring* loaded = nullptr;
    GetEngine().LoadScene([&](Scene& scene) {
        loaded = &scene.CreateObject("Loaded").AddComponent<Restoring>();
        EXPECT_EQ(loaded->restores, 0) << "not before its OnCreate";
    });
    EXPECT_FALSE(loaded->initializedAtConstruction);
    EXPECT_EQ(loaded->restores, 1);

    SceneObject& later = GetScene().CreateObject("Later");
    // Deactivating before AddComponent is what postpones creation; the first activation then
    // triggers it.
    later.SetActive(false);
    Restoring& added = later.AddComponent<Restoring>();
    EXPECT_EQ(added.restores, 0) << "an inactive object's component is not created yet";
    later.SetActive(true);
    EXPECT_EQ(added.restores, 1);

    // Re-enabling is not a new creation.
    later.SetActive(false);
    later.SetActive(true);
    RunFrames(2);
    EXPECT_EQ(added.restores, 1);
    EXPECT_EQ(loaded->restores, 1);
}

}  // namespace
