/*
 * Drives one engine frame by frame for tests, keeping the backend and data directory across
 * relaunches while the engine itself is replaced.
 */
#include "support/EngineFixture.h"

#include <cmath>

#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

namespace testing_support {

EngineFixture::EngineFixture()
    : engine_(std::make_unique<engine::Engine>(backend_, engine::EngineSettings{dataDir_.Path()})) {
}

EngineFixture::~EngineFixture() = default;

void EngineFixture::RunFrames(int count) {
    for (int i = 0; i < count; ++i)
        engine_->RunFrame();
}

void EngineFixture::RunSeconds(double seconds) {
    RunFrames(static_cast<int>(std::lround(seconds * 60.0)));
}

void EngineFixture::Relaunch() {
    engine_->Shutdown();
    // Destroyed before the next is built; assigning alone would construct the new engine while the
    // old one still lived.
    engine_.reset();
    engine_ = std::make_unique<engine::Engine>(backend_, engine::EngineSettings{dataDir_.Path()});
}

engine::SceneObject& EngineFixture::Find(const char* name) {
    for (engine::SceneObject* root : GetScene().Roots()) {
        if (root->Name() == name) return *root;
        if (engine::SceneObject* found = root->FindChild(name)) return *found;
    }
    // Records the failure without stopping the test, so a reference must still be returned.
    ADD_FAILURE() << name;
    return *GetScene().Roots().front();
}

}  // namespace testing_support
