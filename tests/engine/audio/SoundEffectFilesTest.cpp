/*
 * Checks the game's sound files twice over: as raw bytes on disk, then as clips loaded through the
 * engine. A small parser turns a file into format fields and samples, and reports a bad layout or
 * size as a message rather than by throwing. The tests of file content look at that message first,
 * since the samples mean little without it. They then check length, loudness, quiet edges and
 * rough pitch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "support/EngineFixture.h"

using engine::AudioClip;

namespace {

// The build tool's output, read byte by byte rather than through SDL, so a header SDL would
// quietly accept (a wrong size, a stereo file) still fails here.
struct Wav {
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t frequency = 0;
    std::uint16_t bits = 0;
    std::vector<std::int16_t> samples;
    std::string problem;  // empty when the file is sound

    // Counts one sample as one frame, which holds for mono only.
    double Seconds() const { return frequency ? double(samples.size()) / frequency : 0.0; }
};

// Assembles a little-endian number from its last byte down: bytes 44 AC give 0xAC, then 0xAC44,
// which is 44100. The cast to unsigned char keeps bytes from 0x80 up from sign-extending. The
// caller must ensure that at + size stays within the string.
std::uint32_t Read(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

Wav ReadWav(const std::filesystem::path& file) {
    Wav wav;
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream), {}};
    // The fixed offsets read below all lie under 44, so this test must come first.
    if (bytes.size() < 44) {
        wav.problem = "shorter than a header";
        return wav;
    }
    if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0) {
        wav.problem = "not a plain RIFF/WAVE file with fmt then data";
        return wav;
    }
    // From here on a mismatch is recorded but parsing continues, and a later message replaces an
    // earlier one. The RIFF size leaves out the first 8 bytes.
    if (Read(bytes, 4, 4) != bytes.size() - 8) wav.problem = "RIFF size does not match the file";
    wav.format = static_cast<std::uint16_t>(Read(bytes, 20, 2));
    wav.channels = static_cast<std::uint16_t>(Read(bytes, 22, 2));
    wav.frequency = Read(bytes, 24, 4);
    wav.bits = static_cast<std::uint16_t>(Read(bytes, 34, 2));
    if (Read(bytes, 28, 4) != wav.frequency * 2 || Read(bytes, 32, 2) != 2)
        wav.problem = "byte rate or frame size do not fit 16-bit mono";
    const std::uint32_t dataBytes = Read(bytes, 40, 4);
    if (dataBytes != bytes.size() - 44) wav.problem = "data size does not match the file";
    // The bound at + 1 skips an odd last byte instead of reading past the end.
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
        wav.samples.push_back(static_cast<std::int16_t>(Read(bytes, at, 2)));
    return wav;
}

// Sign changes per second: the pitch of a tone, roughly, and more with brighter partials.
double CrossingsPerSecond(const std::vector<std::int16_t>& samples, std::size_t from,
                          std::size_t to, std::uint32_t frequency) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        // Zero counts as positive, so a run from negative through zero to positive is one
        // crossing.
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    // The range lasts (to - from) / frequency seconds, so it must not be empty. A plain 440 Hz
    // tone crosses twice a cycle and gives about 880.
    return crossings * double(frequency) / double(to - from);
}

std::filesystem::path SoundFile(const std::string& key) {
    return AudioClip::AssetsDirectory() / "sounds" / (key + ".wav");
}

struct EffectCase {
    const char* key;
    double minSeconds;
    double maxSeconds;
};

class GeneratedEffect : public testing::TestWithParam<EffectCase> {};

TEST_P(GeneratedEffect, IsA16BitMonoWavOfPlausibleLengthWithCleanEdges) {
    const EffectCase& c = GetParam();
    const Wav wav = ReadWav(SoundFile(c.key));
    ASSERT_EQ(wav.problem, "") << SoundFile(c.key);
    EXPECT_EQ(wav.format, 1) << "PCM";
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.frequency, 44100u);
    EXPECT_GE(wav.Seconds(), c.minSeconds);
    EXPECT_LE(wav.Seconds(), c.maxSeconds);

    int peak = 0;
    for (std::int16_t s : wav.samples)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 32767 / 4) << "loud enough to hear";
    EXPECT_LT(peak, 32767 * 95 / 100) << "headroom: full scale would clip in the mixer";
    // Starting or stopping away from zero is an audible click: the envelope must close both
    // ends.
    const std::size_t edge = 11;  // a quarter of a millisecond
    // With a peak of 20000, the first and last 11 samples must each stay under 5000.
    for (std::size_t i = 0; i < edge; ++i) {
        EXPECT_LT(std::abs(int(wav.samples[i])), peak / 4) << "sample " << i;
        EXPECT_LT(std::abs(int(wav.samples[wav.samples.size() - 1 - i])), peak / 4)
            << "sample " << i << " from the end";
    }
    EXPECT_EQ(wav.samples.front(), 0);
    EXPECT_EQ(wav.samples.back(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sounds, GeneratedEffect,
    testing::Values(EffectCase{"merge", 0.12, 0.3}, EffectCase{"maxMerge", 0.6, 1.0},
                    EffectCase{"combo1", 0.2, 0.4}, EffectCase{"combo2", 0.2, 0.4},
                    EffectCase{"combo3", 0.2, 0.4}, EffectCase{"gameover", 1.0, 1.5},
                    EffectCase{"click", 0.02, 0.08}),
    [](const testing::TestParamInfo<EffectCase>& param) { return std::string(param.param.key); });

TEST(Sounds, EachComboSoundsHigherThanTheLastAndGameOverFalls) {
    double previous = 0.0;
    for (const char* key : {"combo1", "combo2", "combo3"}) {
        const Wav wav = ReadWav(SoundFile(key));
        ASSERT_EQ(wav.problem, "") << key;
        const double rate = CrossingsPerSecond(wav.samples, 0, wav.samples.size(), wav.frequency);
        // The first key is compared with 0. After that each rate must beat the one before by over
        // a tenth, so 1000 demands more than 1100.
        EXPECT_GT(rate, previous * 1.1) << key;
        previous = rate;
    }
    const Wav over = ReadWav(SoundFile("gameover"));
    ASSERT_EQ(over.problem, "");
    // A falling pitch shows as fewer crossings in the last quarter than in the first.
    const std::size_t quarter = over.samples.size() / 4;
    EXPECT_GT(
        CrossingsPerSecond(over.samples, 0, quarter, over.frequency),
        1.5 * CrossingsPerSecond(over.samples, 3 * quarter, over.samples.size(), over.frequency));
}

using SoundsInTheEngine = testing_support::EngineFixture;

TEST_F(SoundsInTheEngine, EveryGameSoundLoadsByItsResourcePathWithTheFilesLength) {
    for (const char* key :
         {"merge", "maxMerge", "combo1", "combo2", "combo3", "gameover", "click"}) {
        std::shared_ptr<const AudioClip> clip = AudioClip::Load(std::string("sounds/") + key);
        ASSERT_NE(clip, nullptr) << key;
        // 0.0001 s is about four samples at 44100 Hz, which allows for rounding but not for a
        // wrong length.
        EXPECT_NEAR(clip->Length(), ReadWav(SoundFile(key)).Seconds(), 1e-4) << key;
    }
}

}  // namespace
