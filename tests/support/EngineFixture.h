#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "support/TempDir.h"

namespace testing_support {

/// A headless engine over a temporary data directory, with an empty scene loaded.
class EngineFixture : public ::testing::Test {
protected:
    EngineFixture();
    ~EngineFixture() override;

    engine::Scene& GetScene() { return engine_->GetScene(); }
    engine::Engine& GetEngine() { return *engine_; }
    void RunFrames(int count);
    /// Runs frames until `seconds` of frame time (1/60 s each) have passed.
    void RunSeconds(double seconds);
    /// Ends the engine (saving the store) and starts a new one on the same data directory,
    /// as a relaunch of the game would.
    void Relaunch();
    /// The root named `name`, or else the first object of that name under a root; a test
    /// failure when there is none.
    engine::SceneObject& Find(const char* name);

    TempDir dataDir_;
    engine::HeadlessBackend backend_;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace testing_support
