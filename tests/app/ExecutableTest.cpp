/*
 * Runs the built game as its own process and judges it by what a user or script would see: exit
 * status, standard output, standard error and the files it leaves. In these cases 0 is a finished
 * run, 1 a run that could not go on, and 2 a bad command line. RunGame returns once the process
 * has ended, with its output already read back, so one temporary folder can serve several runs in
 * turn.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/GameProcess.h"
#include "support/TempDir.h"

namespace {

using app_testing::GameRun;
using app_testing::LinesStartingWith;
using app_testing::RunGame;

TEST(Executable, HeadlessRunOfSixtyFramesEndsCleanly) {
    testing_support::TempDir dir;
    // The path is in single quotes because RunGame hands the arguments to a shell, which would
    // split it at a space.
    GameRun run =
        RunGame(dir, "--headless --frames 60 --data-dir '" + dir.Path().string() + "/data'");
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(Executable, BadOptionPrintsOneErrorLineAndTheUsageAndExitsWithTwo) {
    testing_support::TempDir dir;
    GameRun run = RunGame(dir, "--headless --frames ten");
    EXPECT_EQ(run.status, 2);
    // Searching back from position 0 can match only at the start. The expected text runs past the
    // newline into the usage, so a second error line would fail.
    EXPECT_EQ(run.err.rfind(
                  "drop-eleven: --frames takes a whole number of frames, not \"ten\"\nusage:", 0),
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
        // 24 bytes reach just past the picture size: an 8-byte signature, the first chunk's length
        // and type at 8 and 12, then width at 16 and height at 20.
        char header[24] = {};
        in.read(header, sizeof header);
        ASSERT_TRUE(in) << "no PNG written";
        EXPECT_EQ(std::string(header + 1, 3), "PNG");
        // PNG numbers are big-endian. The cast to unsigned char matters: 1920 is stored as 00 00
        // 07 80, and as a signed char the 80 would turn negative and set all the higher bits.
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
    // The options are well formed, so this is a failed run with status 1, not the 2 of a bad
    // command line.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("shot.png"), std::string::npos) << run.err;
}

TEST(Executable, WindowWithoutADisplaySuggestsHeadless) {
    testing_support::TempDir dir;
    // The third argument goes to env, whose -u drops a variable. SDL_VIDEODRIVER goes too, or an
    // inherited offscreen driver could open a window without a display.
    GameRun run = RunGame(dir, "--frames 1", "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Without a display, run it with --headless."), std::string::npos)
        << run.err;
}

// The window game on SDL's offscreen video driver, so that no display is needed, drawing in
// software: a GL driver loaded for nothing leaks at exit, which fails the sanitizer build.
const std::string kOffscreen =
    "SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0";

TEST(Executable, WindowGameWithoutASoundDevicePlaysOnSilentlyWithOneWarning) {
    // These settings come after RunGame's own dummy audio driver and so replace it.
    const struct {
        const char* what;
        std::string env;
    } cases[] = {
        {"no such driver", "SDL_AUDIODRIVER=no-such-driver"},
        {"a device that will not open",
         "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/nonexistent-folder/sound.raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempDir dir;
        GameRun run = RunGame(dir,
                              "--frames 180 --autoplay --seed 3 --stats --data-dir '" +
                                  dir.Path().string() + "/data'",
                              kOffscreen + " " + c.env);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> warnings = LinesStartingWith(run.err, "warning:");
        // One warning for the whole run: a warning for each ball's sound would break the count.
        ASSERT_EQ(warnings.size(), 1u) << run.err;
        EXPECT_NE(warnings[0].find("plays on silently"), std::string::npos) << warnings[0];
        EXPECT_EQ(LinesStartingWith(run.err, "error:").size(), 0u) << run.err;
        // Balls were dropped, each with its sound, into no device.
        EXPECT_NE(run.out.find("\"frames\": 180,"), std::string::npos) << run.out;
        // Without a dropped ball the silence would prove nothing, so a count of 0 fails the test.
        EXPECT_EQ(run.out.find("\"balls\": 0,"), std::string::npos) << run.out;
    }
}

TEST(Executable, MissingOrBrokenFontStopsWithOneMessageAndExitOne) {
    testing_support::TempDir dir;
    const std::string missing = (dir.Path() / "fonts" / "Missing.ttf").string();
    const std::string notAFont = (dir.Path() / "NotAFont.ttf").string();
    std::ofstream(notAFont) << "plain text, not a TrueType font\n";
    const struct {
        const char* what;
        std::string font;
        std::string mode;  // the window game's environment, or --headless
        const char* problem;
    } cases[] = {
        {"missing, headless", missing, "--headless", "no such file"},
        {"missing, window", missing, "", "no such file"},
        {"not a font, window", notAFont, "", "cannot be read as a TrueType font"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameRun run =
            RunGame(dir, c.mode + " --frames 30 --data-dir '" + dir.Path().string() + "/data'",
                    kOffscreen + " DROP_ELEVEN_FONT='" + c.font + "'");
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string expected = "drop-eleven: UI font \"" + c.font + "\": " + c.problem;
        EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("DROP_ELEVEN_FONT"), std::string::npos) << "says how to fix it";
        // The first newline must also be the last character. Empty output would pass this line,
        // since both sides would then be npos; the prefix check above rules it out.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

}  // namespace
