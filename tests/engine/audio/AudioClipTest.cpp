/*
 * Checks how AudioClip turns a resource path into a loaded sound: its length, its caching and its
 * behaviour on files it cannot use. The tests write files into a temporary assets folder that an
 * environment variable points to, then load them by a path relative to that folder and without the
 * .wav extension. A success is shared between loads, while a failure gives null and one warning
 * and is not remembered.
 */
#include "engine/audio/AudioClip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "engine/audio/TestWav.h"
#include "engine/core/LogCapture.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

using audio_test::ScopedEnv;
using audio_test::WriteWav;
using engine::AudioClip;
using engine::LogCapture;
using engine::LogLevel;

namespace {

// A headless engine whose assets are a temporary folder the test fills.
class Clips : public testing_support::EngineFixture {
protected:
    std::filesystem::path Sounds() const { return assets_.Path() / "sounds"; }

    testing_support::TempDir assets_;
    // Must stay declared after `assets_`: members are initialised in declaration order, and this
    // one reads the folder's path.
    ScopedEnv assetsEnv_{"DROP_ELEVEN_ASSETS", assets_.Path().c_str()};
};

struct FormatCase {
    const char* what;
    int frequency;
    int channels;
    int bits;
    // A frame holds one sample per channel, so the length is frames / frequency whatever the
    // channel count or sample size: 12000 / 8000 = 1.5 seconds.
    std::uint32_t frames;
    float seconds;
};

class ClipLength : public Clips, public testing::WithParamInterface<FormatCase> {};

TEST_P(ClipLength, ComesFromTheWavData) {
    const FormatCase& c = GetParam();
    WriteWav(Sounds() / "tone.wav", c.frequency, c.channels, c.bits, c.frames);
    std::shared_ptr<const AudioClip> clip = AudioClip::Load("sounds/tone");
    ASSERT_NE(clip, nullptr) << c.what;
    // The tolerance is needed for the stereo row, where 5512 / 22050 is about 0.24998 rather than
    // 0.25. The row with no frames must still load, with length 0.
    EXPECT_NEAR(clip->Length(), c.seconds, 1e-4) << c.what;
    EXPECT_EQ(clip->Name(), "sounds/tone");
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ClipLength,
    testing::Values(FormatCase{"mono 16-bit 44.1 kHz", 44100, 1, 16, 22050, 0.5f},
                    FormatCase{"stereo 16-bit 22.05 kHz", 22050, 2, 16, 5512, 0.25f},
                    FormatCase{"mono 8-bit 8 kHz", 8000, 1, 8, 12000, 1.5f},
                    FormatCase{"no samples at all", 44100, 1, 16, 0, 0.0f}));

TEST_F(Clips, AreLoadedOncePerPathAndShared) {
    WriteWav(Sounds() / "a.wav", 44100, 1, 16, 441);
    WriteWav(Sounds() / "b.wav", 44100, 1, 16, 882);
    std::shared_ptr<const AudioClip> a = AudioClip::Load("sounds/a");
    ASSERT_NE(a, nullptr);
    // With the file gone, a second load can succeed only without reading the disk. `a` is still
    // held here, so the test does not tell whether the cache alone would keep a clip alive.
    std::filesystem::remove(Sounds() / "a.wav");
    EXPECT_EQ(AudioClip::Load("sounds/a"), a) << "the second load comes from the cache";
    std::shared_ptr<const AudioClip> b = AudioClip::Load("sounds/b");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NEAR(b->Length(), 0.02f, 1e-5);
}

struct BadFileCase {
    const char* what;
    const char* resourcePath;
    const char* file;      // written under the assets folder, or nullptr for none
    const char* contents;  // nullptr: a folder instead of a file
    // Relative to the assets folder. The loader appends .wav even when the path already ends in
    // it, so sounds/x.wav looks for sounds/x.wav.wav.
    const char* looksFor;  // the file the warning names
};

class BadClipFile : public Clips, public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadClipFile, GivesNothingAndOneWarningNamingTheFile) {
    const BadFileCase& c = GetParam();
    if (c.file != nullptr) {
        std::filesystem::path path = assets_.Path() / c.file;
        std::filesystem::create_directories(path.parent_path());
        if (c.contents == nullptr) {
            std::filesystem::create_directory(path);
        } else {
            // The temporary stream is closed at the end of this statement, so the contents are on
            // disk before Load reads them.
            std::ofstream(path, std::ios::binary) << c.contents;
        }
    }
    LogCapture log;
    EXPECT_EQ(AudioClip::Load(c.resourcePath), nullptr) << c.what;
    // This has to be an ASSERT, because the next lines index the first entry.
    ASSERT_EQ(log.Lines().size(), 1u) << c.what;
    EXPECT_EQ(log.Lines()[0].level, LogLevel::Warning) << c.what;
    EXPECT_NE(log.Lines()[0].text.find((assets_.Path() / c.looksFor).string()), std::string::npos)
        << c.what << ": " << log.Lines()[0].text;
}

// The rows fail at different depths: nothing to open, a file with no bytes, bytes that are not
// RIFF, and a RIFF header that stops right after the fmt chunk's name, before its size and any
// samples.
INSTANTIATE_TEST_SUITE_P(
    Clips, BadClipFile,
    testing::Values(BadFileCase{"no such file", "sounds/none", nullptr, "", "sounds/none.wav"},
                    BadFileCase{"the extension is not part of a resource path", "sounds/x.wav",
                                "sounds/x.wav", "", "sounds/x.wav.wav"},
                    BadFileCase{"an empty file", "sounds/empty", "sounds/empty.wav", "",
                                "sounds/empty.wav"},
                    BadFileCase{"text, not a WAV", "sounds/text", "sounds/text.wav",
                                "hello, not a sound", "sounds/text.wav"},
                    BadFileCase{"a header cut short", "sounds/cut", "sounds/cut.wav",
                                "RIFFxxxxWAVEfmt ", "sounds/cut.wav"},
                    BadFileCase{"a folder where the file should be", "sounds/dir", "sounds/dir.wav",
                                nullptr, "sounds/dir.wav"}));

TEST_F(Clips, AFailedLoadIsTriedAgainOnceTheFileIsThere) {
    LogCapture log;
    EXPECT_EQ(AudioClip::Load("sounds/later"), nullptr);
    WriteWav(Sounds() / "later.wav", 44100, 1, 16, 4410);
    std::shared_ptr<const AudioClip> clip = AudioClip::Load("sounds/later");
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->Length(), 0.1f, 1e-5);
    // The one warning comes from the first attempt; the successful retry adds none.
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
}

// Uses no fixture, since Clips would point the variable at its own temporary folder.
TEST(ClipAssets, TheBuildTreesGeneratedSoundsAreFoundWithoutTheVariable) {
    ScopedEnv unset{"DROP_ELEVEN_ASSETS", ""};
    EXPECT_TRUE(
        std::filesystem::is_regular_file(AudioClip::AssetsDirectory() / "sounds" / "merge.wav"))
        << AudioClip::AssetsDirectory();
    // Set while the first guard is still alive, so the new value must be seen on the next call; a
    // directory remembered from the check above would fail. The path comes back as given, although
    // nothing here creates it.
    ScopedEnv set{"DROP_ELEVEN_ASSETS", "/some/where"};
    EXPECT_EQ(AudioClip::AssetsDirectory(), std::filesystem::path("/some/where"));
}

}  // namespace
