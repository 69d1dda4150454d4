#include "framework/System/VLog.h"

#include <gtest/gtest.h>

#include "engine/core/Color.h"
#include "engine/core/LogCapture.h"

namespace {

int evaluations = 0;

// Only ever named inside VLOG_* calls, which drop it in a shipped build.
[[maybe_unused]] const char* SideEffect() {
    ++evaluations;
    return "evaluated";
}
[[maybe_unused]] engine::Color SideEffectColor() {
    ++evaluations;
    return engine::Color::White();
}

TEST(VLogShippedTest, CallsVanishWithoutEvaluatingTheirArguments) {
#if VT_EDITOR
    GTEST_SKIP() << "editor build: VLog is compiled in";
#else
    engine::LogCapture capture;
    VLOG_LOG(SideEffect());
    VLOG_WARNING(SideEffect(), SideEffect());
    VLOG_ERROR(SideEffect(), SideEffect(), SideEffect());
    VLOG_TEST(SideEffect());
    VLOG_COLOR(SideEffect(), SideEffectColor());
    // Still a single statement, so an unbraced if/else around it keeps its meaning.
    if (evaluations == 0)
        VLOG_LOG(SideEffect());
    else
        ADD_FAILURE() << "an argument was evaluated";
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(capture.Lines().empty());
#endif
}

}  // namespace
