#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/core/Engine.h"

namespace {

// Tests build as Release, asserts off: this is the check a shipped build makes.
TEST(EngineCurrent, WithoutAnEngineIsAClearErrorInEveryBuild) {
    ASSERT_FALSE(engine::Engine::Exists());
    try {
        engine::Engine::Current();
        FAIL() << "Current() returned without an engine";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find("no engine is running"), std::string::npos)
            << error.what();
    }
}

}  // namespace
