// The game on a copy of its assets (DROP_ELEVEN_ASSETS) that someone damaged: it starts, plays,
// and says what is wrong with each file once, in words a terminal shows as they are.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameProcess.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/TestWav.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The sounds the game loads at its start.
std::vector<std::string> Sounds(const fs::path& assets) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(assets / "sounds"))
        if (entry.path().extension() == ".wav") names.push_back(entry.path().filename().string());
    return names;
}

// A copy of the build's assets at `where`.
fs::path CopyAssets(const fs::path& where) {
    audio_test::ScopedEnv unset{"DROP_ELEVEN_ASSETS", ""};
    const fs::path built = engine::AudioClip::AssetsDirectory();
    fs::copy(built, where, fs::copy_options::recursive);
    return where;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& fragment) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(fragment) != std::string::npos) found.push_back(line);
    return found;
}

app_testing::GameRun RunOn(const testing_support::TempDir& dir, const fs::path& assets,
                           bool headless) {
    // Not headless: a real window backend (SDL's offscreen video) and a sound device (SDL's
    // dummy driver), so that every clip is converted for the mixer.
    return app_testing::RunGame(
        dir,
        std::string(headless ? "--headless " : "") +
            "--frames 30 --network none --stats --data-dir '" + (dir.Path() / "data").string() +
            "'",
        "-u DISPLAY SDL_VIDEODRIVER=offscreen DROP_ELEVEN_ASSETS='" + assets.string() + "'", 60);
}

struct DamagedSoundCase {
    const char* what;
    int frequency;
    std::uint32_t frames;                  // 16-bit mono frames in the file
    std::optional<std::uint32_t> claimed;  // what the header says the data holds
    bool refused;
};

class DamagedSounds : public testing::TestWithParam<std::tuple<DamagedSoundCase, bool>> {};

// Ten 2 KB files that claimed 1 Hz had the window game convert 1,000 s of sound each: 3 GB and
// seconds before the first frame.
TEST_P(DamagedSounds, CostOnlyWhatTheyHoldOrAreRefusedWithOneWarningEach) {
    const auto& [c, headless] = GetParam();
    testing_support::TempDir dir;
    const fs::path assets = CopyAssets(dir.Path() / "assets");
    const std::vector<std::string> sounds = Sounds(assets);
    ASSERT_FALSE(sounds.empty());
    for (const std::string& sound : sounds)
        audio_test::WriteWav(assets / "sounds" / sound, c.frequency, 1, 16, c.frames, c.claimed);

    const app_testing::GameRun run = RunOn(dir, assets, headless);
    const std::string& err = run.err;
    ASSERT_EQ(run.status, 0) << c.what << "\n" << err;
    EXPECT_EQ(app_testing::StatsFigure(run.out, "frames"), 30) << run.out;
    const int peakKb = app_testing::StatsFigure(run.out, "peak_kb_process");
    EXPECT_GT(peakKb, 0) << run.out;
    EXPECT_LT(peakKb, 400 * 1024) << c.what << ": converted sound that is not in the files";
    for (const std::string& sound : sounds) {
        const std::vector<std::string> said = LinesWith(err, sound);
        if (!c.refused) {
            EXPECT_TRUE(said.empty()) << c.what << ": " << said.front();
            continue;
        }
        ASSERT_EQ(said.size(), 1u) << c.what << ", " << sound << "\n" << err;
        EXPECT_EQ(said[0].rfind("warning: ", 0), 0u) << said[0];
        EXPECT_NE(said[0].find("plays as silence"), std::string::npos) << said[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    AssetsFolder, DamagedSounds,
    testing::Combine(testing::Values(DamagedSoundCase{"2 KB said to be at 1 Hz", 1, 1000, {}, true},
                                     DamagedSoundCase{"2 KB at 1 Hz said to hold 4 GB", 1, 1000,
                                                      0xFFFFFF00u, true},
                                     DamagedSoundCase{"2 KB at 44.1 kHz said to hold 4 GB", 44100,
                                                      1000, 0xFFFFFF00u, false}),
                     testing::Bool()),
    [](const auto& testInfo) {
        return std::to_string(testInfo.index) +
               (std::get<1>(testInfo.param) ? "_headless" : "_window");
    });

// SDL reserved what a data chunk claimed before reading it: 4 GB of address space for each 2 KB
// file, which failed as "out of memory" wherever memory is bounded.
TEST(AssetsFolder, AChunkClaimingMoreThanTheFileHoldsReservesOnlyTheFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs far more address space than the bound";
#endif
    if (std::system("prlimit --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no prlimit (Debian package util-linux)";
    testing_support::TempDir dir;
    const fs::path assets = CopyAssets(dir.Path() / "assets");
    const std::vector<std::string> sounds = Sounds(assets);
    for (const std::string& sound : sounds)
        audio_test::WriteWav(assets / "sounds" / sound, 44100, 1, 16, 1000, 0xFFFFFF00u);
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "window");
        const app_testing::GameRun run = app_testing::RunGame(
            dir,
            std::string(headless ? "--headless " : "") + "--frames 3 --data-dir '" +
                (dir.Path() / "data").string() + "'",
            "-u DISPLAY SDL_VIDEODRIVER=offscreen DROP_ELEVEN_ASSETS='" + assets.string() +
                "' prlimit --as=1500000000",
            60);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& sound : sounds)
            EXPECT_TRUE(LinesWith(run.err, sound).empty()) << run.err;
    }
}

// A folder's name may hold anything a file name can: a terminal escape, a line break.
TEST(AssetsFolder, APathWithControlBytesIsShownWithoutThemOnOneLinePerFile) {
    testing_support::TempDir dir;
    const fs::path assets = CopyAssets(dir.Path() / "assets\x1b[2J\nwarning: forged");
    const std::vector<std::string> sounds = Sounds(assets);
    ASSERT_GE(sounds.size(), 2u);
    fs::remove(assets / "sounds" / sounds[0]);
    audio_test::WriteWav(assets / "sounds" / sounds[1], 1, 1, 16, 1000);

    for (const bool headless : {true, false}) {
        const app_testing::GameRun run = RunOn(dir, assets, headless);
        const std::string& err = run.err;
        ASSERT_EQ(run.status, 0) << err;
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
        EXPECT_TRUE(app_testing::LinesStartingWith(err, "warning: forged").empty()) << err;
        const std::vector<std::string> missing = LinesWith(err, sounds[0]);
        ASSERT_EQ(missing.size(), 1u) << err;
        EXPECT_NE(missing[0].find("is missing"), std::string::npos) << missing[0];
        EXPECT_NE(missing[0].find("assets?[2J?warning: forged"), std::string::npos) << missing[0];
        const std::vector<std::string> refused = LinesWith(err, sounds[1]);
        ASSERT_EQ(refused.size(), 1u) << err;
        EXPECT_NE(refused[0].find("plays as silence"), std::string::npos) << refused[0];
    }

    // A catalogue that does not parse stops the game, saying so on one line.
    std::ofstream(assets / "balls.catalogue") << "not a catalogue\n";
    const app_testing::GameRun run = RunOn(dir, assets, true);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    const std::vector<std::string> said = LinesWith(run.err, "balls.catalogue");
    ASSERT_EQ(said.size(), 1u) << run.err;
    EXPECT_NE(said[0].find("assets?[2J?warning: forged"), std::string::npos) << said[0];
}

}  // namespace
