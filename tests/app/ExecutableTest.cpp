#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/GameProcess.h"
#include "support/TempDir.h"

namespace {

using app_testing::GameRun;
using app_testing::RunGame;

TEST(Executable, HeadlessRunOfSixtyFramesEndsCleanly) {
    testing_support::TempDir dir;
    GameRun run =
        RunGame(dir, "--headless --frames 60 --data-dir '" + dir.Path().string() + "/data'");
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(Executable, BadOptionPrintsOneErrorLineAndTheUsageAndExitsWithTwo) {
    testing_support::TempDir dir;
    GameRun run = RunGame(dir, "--headless --frames ten");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(
        run.err.rfind("drop-eleven: --frames takes a whole number of frames, not 'ten'\nusage:", 0),
        0u)
        << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST(Executable, HelpAndVersionGoToStandardOutput) {
    testing_support::TempDir dir;
    GameRun help = RunGame(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    GameRun version = RunGame(dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("drop-eleven ", 0), 0u);
}

TEST(Executable, HeadlessScreenshotsOfEverySceneArePngsOfTheWholeView) {
    for (const char* scene : {"sandbox", "extras"}) {
        SCOPED_TRACE(scene);
        testing_support::TempDir dir;
        std::string png = (dir.Path() / "shot.png").string();
        GameRun run = RunGame(dir, std::string("--headless --scene ") + scene +
                                       " --frames 30 --screenshot '" + png + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
        std::ifstream in(png, std::ios::binary);
        char header[24] = {};
        in.read(header, sizeof header);
        ASSERT_TRUE(in) << "no PNG written";
        EXPECT_EQ(std::string(header + 1, 3), "PNG");
        auto be32 = [&](int at) {
            auto byte = [&](int i) {
                return static_cast<unsigned>(static_cast<unsigned char>(header[at + i]));
            };
            return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        };
        EXPECT_EQ(be32(16), 1080u);
        EXPECT_EQ(be32(20), 1920u);
    }
}

TEST(Executable, UnwritableScreenshotFailsWithAMessage) {
    testing_support::TempDir dir;
    GameRun run = RunGame(dir, "--headless --frames 2 --screenshot '" + dir.Path().string() +
                                   "/missing/dir/shot.png'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("shot.png"), std::string::npos) << run.err;
}

TEST(Executable, WindowWithoutADisplaySuggestsHeadless) {
    testing_support::TempDir dir;
    GameRun run = RunGame(dir, "--frames 1", "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Without a display, run it with --headless."), std::string::npos)
        << run.err;
}

}  // namespace
