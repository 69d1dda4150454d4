// The first look the server takes at a replay before it plays anything: the frame cap holds to
// the frame.
#include "server/ReplayCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReplayOutline, AReplayEndingAtTheFrameCapIsTakenAndOneFramePastItIsNot) {
    const std::uint64_t cap = server::kMostReplayFrames;
    ASSERT_EQ(cap, 432000u) << "two hours at 60 frames a second, as the API says";
    struct Case {
        std::uint64_t lastFrame;
        bool taken;
    };
    for (const Case& tested : {Case{cap - 1, true}, Case{cap, true}, Case{cap + 1, false}}) {
        SCOPED_TRACE(tested.lastFrame);
        const std::string text =
            "seed 7\n1 game 7\n" + std::to_string(tested.lastFrame) + " down 540 1000\n";
        const server::ReplayOutline outline = server::ScanReplay(text);
        EXPECT_EQ(outline.error.empty(), tested.taken) << outline.error;
        EXPECT_EQ(outline.tooLarge, !tested.taken);
        if (tested.taken) {
            EXPECT_EQ(outline.lastFrame, tested.lastFrame);
            EXPECT_EQ(outline.seed, 7u);
        }
    }
}

}  // namespace
