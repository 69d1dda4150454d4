// Clips read from Ogg Vorbis (the page's music): the length from the pages, what a damaged file
// does, and a WAV of the same name first. Headless, so only the pages are read, never decoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/TestWav.h"
#include "engine/core/LogCapture.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

using engine::AudioClip;
using engine::LogCapture;
using engine::LogLevel;

namespace {

// `value` little-endian in `bytes` bytes; bytes past its eight are zeros.
void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
}

// One Ogg page holding one packet (under 255 bytes); the checksum is left at zero, as the
// reader does not judge it.
std::string Page(std::uint32_t serial, std::uint64_t granule, const std::string& packet) {
    std::string page = "OggS";
    page += '\0';  // version
    page += '\0';  // header type
    Put(page, granule, 8);
    Put(page, serial, 4);
    Put(page, 0, 4);  // sequence
    Put(page, 0, 4);  // checksum
    page += '\1';
    page += static_cast<char>(packet.size());
    return page + packet;
}

std::string Identification(int channels, std::uint32_t rate) {
    std::string packet = "\x01vorbis";
    Put(packet, 0, 4);  // version
    packet += static_cast<char>(channels);
    Put(packet, rate, 4);
    Put(packet, 0, 12);  // bitrates
    packet += '\xb8';    // block sizes
    packet += '\x01';    // framing
    return packet;
}

// A stream of `frames` at `rate`: its identification header, a page without a packet end
// (granule all ones) and the last page.
std::string Stream(std::uint32_t rate, std::uint64_t frames, std::uint32_t serial = 7) {
    return Page(serial, 0, Identification(1, rate)) + Page(serial, UINT64_MAX, "audio") +
           Page(serial, frames, "audio");
}

class OggClips : public testing_support::EngineFixture {
protected:
    std::filesystem::path Sounds() const { return assets_.Path() / "sounds"; }
    void Write(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(Sounds());
        std::ofstream(Sounds() / name, std::ios::binary) << bytes;
    }

    testing_support::TempDir assets_;
    audio_test::ScopedEnv assetsEnv_{"DROP_ELEVEN_ASSETS", assets_.Path().c_str()};
};

TEST_F(OggClips, TakeTheirLengthFromTheLastPage) {
    Write("music.ogg", Stream(22050, 441000));
    LogCapture log;
    std::shared_ptr<const AudioClip> clip = AudioClip::Load("sounds/music");
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->Length(), 20.0f, 1e-4);
    EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
}

TEST_F(OggClips, AWavOfTheSameNameComesFirst) {
    Write("music.ogg", Stream(22050, 441000));
    audio_test::WriteWav(Sounds() / "music.wav", 44100, 1, 16, 4410);
    std::shared_ptr<const AudioClip> clip = AudioClip::Load("sounds/music");
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->Length(), 0.1f, 1e-5);
}

struct DamagedOggCase {
    const char* what;
    std::string bytes;
    const char* says;
};

class DamagedOgg : public OggClips, public testing::WithParamInterface<DamagedOggCase> {};

TEST_P(DamagedOgg, IsOneWarningAndNoClip) {
    const DamagedOggCase& c = GetParam();
    Write("bad.ogg", c.bytes);
    LogCapture log;
    EXPECT_EQ(AudioClip::Load("sounds/bad"), nullptr) << c.what;
    ASSERT_EQ(log.Lines().size(), 1u) << c.what;
    const std::string& text = log.Lines()[0].text;
    EXPECT_NE(text.find((Sounds() / "bad.ogg").string()), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.what << ": " << text;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, DamagedOgg,
    testing::Values(
        DamagedOggCase{"a page cut short", Stream(22050, 441000).substr(0, 60), "cut short"},
        DamagedOggCase{"no Vorbis inside", Page(7, 0, std::string(30, 'x')), "not Ogg Vorbis"},
        DamagedOggCase{"a second stream", Stream(22050, 100) + Stream(22050, 100, 8),
                       "more than one stream"},
        DamagedOggCase{"no sample rate", Stream(0, 441000), "no sample rate"},
        DamagedOggCase{"bytes after the last page", Stream(22050, 100) + "junk", "damaged"},
        DamagedOggCase{"six hours claimed", Stream(22050, 22050ull * 3600 * 6),
                       "plays as silence"}));

}  // namespace
