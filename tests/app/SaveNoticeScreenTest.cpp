// The save notice through the shipped executable: a second copy on a data folder shows it on
// screen, at the foot of the view, and changes nothing else of the picture.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "app/GameProcess.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"
// The engine tests' PNG reader, built into this executable too (no other file here uses it).
#include "engine/render/PngDecode.cpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ReadBytes;

namespace {

// The notice's band in the picture, rows from the top (the engine's band is y up).
constexpr std::uint32_t kBandLeft = 20, kBandRight = 1060, kBandTop = 1920 - 198,
                        kBandBottom = 1920 - 136;

render_testing::DecodedPng Shot(const testing_support::TempDir& dir, const fs::path& data,
                                const std::string& name, std::string& err) {
    const fs::path png = dir.Path() / name;
    const app_testing::GameRun run =
        app_testing::RunGame(dir,
                             "--headless --no-ads --seed 5 --frames 150 --data-dir '" +
                                 data.string() + "' --screenshot '" + png.string() + "'",
                             "", 60);
    EXPECT_EQ(run.status, 0) << run.err;
    err = run.err;
    return render_testing::DecodePngFile(png);
}

TEST(SaveNoticeScreen, ASecondCopyShowsItAtTheFootOfTheViewAndTheCopyThatSavesDoesNot) {
    testing_support::TempDir dir;
    const fs::path data = dir.Path() / "data";
    // Idle: it stores that the guide was shown, then writes nothing more, so both shots below
    // start from the same saves.
    app_testing::RunningGame first(dir, {"--data-dir", data.string(), "--no-ads"});
    ASSERT_GT(first.Pid(), 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ReadBytes(data / "preferences.store").find("i GuideShowed 1\n") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << first.Err();
        std::this_thread::sleep_for(5ms);
    }
    std::string secondErr;
    const render_testing::DecodedPng second = Shot(dir, data, "second.png", secondErr);
    EXPECT_NE(secondErr.find("another copy of the game holds"), std::string::npos) << secondErr;
    first.Signal(SIGTERM);
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::string aloneErr;
    const render_testing::DecodedPng alone = Shot(dir, data, "alone.png", aloneErr);
    EXPECT_EQ(aloneErr.find("warning"), std::string::npos) << aloneErr;
    ASSERT_EQ(second.error, "");
    ASSERT_EQ(alone.error, "");
    ASSERT_EQ(second.width, 1080u);
    ASSERT_EQ(second.height, 1920u);
    ASSERT_EQ(alone.width, second.width);
    ASSERT_EQ(alone.height, second.height);

    int inBand = 0;
    int outside = 0;
    int darkInBand = 0;
    for (std::uint32_t y = 0; y < second.height; ++y) {
        for (std::uint32_t x = 0; x < second.width; ++x) {
            const std::uint32_t shown = second.Pixel(x, y);
            if (shown == alone.Pixel(x, y)) continue;
            const bool band = x >= kBandLeft && x < kBandRight && y >= kBandTop && y < kBandBottom;
            (band ? inBand : outside) += 1;
            // The panel is the game's brown ink: dark where the picture around is paper.
            const auto channel = [shown](int shift) { return (shown >> shift) & 0xFFu; };
            if (band && channel(24) < 110 && channel(16) < 100 && channel(8) < 90) ++darkInBand;
        }
    }
    EXPECT_EQ(outside, 0) << "the notice covers nothing outside its band";
    EXPECT_GT(inBand, 20000) << "the notice shows in the second copy's picture";
    EXPECT_GT(darkInBand, 15000) << "on a panel of the game's ink";
}

}  // namespace
