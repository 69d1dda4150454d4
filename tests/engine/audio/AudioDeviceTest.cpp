/*
 * Opens the engine's audio through SDL_mixer, mostly on SDL's dummy driver, and checks what the
 * mixer and the log show. Environment variables pick the driver and the assets folder, so they are
 * set before an AudioSystem or Engine is built and put back after it is gone. The tests write
 * silent WAV files, load them as clips by name, play them through AudioSource components and then
 * ask SDL_mixer directly about the source's channel. SDL's audio state and the environment belong
 * to the whole process, so each test must close what it opened.
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/TestWav.h"
#include "engine/backend/Backend.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Engine.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Ref.h"
#include "support/TempDir.h"

using audio_test::ScopedEnv;
using engine::AudioClip;
using engine::AudioSource;
using engine::AudioSystem;
using engine::LogCapture;
using engine::LogLevel;

namespace {

struct OpenCase {
    const char* what;
    bool silent;
    const char* driver;
    const char* diskFile;  // where SDL's disk driver would write
    bool expectSilent;
    // Compared with the warnings and also with all captured lines, so a case fails if anything
    // else is logged at another level.
    std::size_t expectWarnings;
};

class OpeningTheDevice : public testing::TestWithParam<OpenCase> {};

TEST_P(OpeningTheDevice, FallsBackToSilenceWithOneWarning) {
    const OpenCase& c = GetParam();
#ifdef __EMSCRIPTEN__
    // Only the cases that need an open device are skipped; those expecting silence still run.
    if (!c.expectSilent)
        GTEST_SKIP() << "no device opens under node: SDL's dummy driver needs a thread";
#endif
    // SDL reads both variables while it opens audio, so they must be in place before the
    // AudioSystem is constructed.
    ScopedEnv driver{"SDL_AUDIODRIVER", c.driver};
    ScopedEnv diskFile{"SDL_DISKAUDIOFILE", c.diskFile};
    LogCapture log;
    {
        // The inner scope destroys the mixer while the log is still capturing, so the checks after
        // it cover closing as well as opening.
        AudioSystem audio(c.silent);
        EXPECT_EQ(audio.IsSilent(), c.expectSilent) << c.what;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO) != 0, !c.expectSilent)
            << c.what << ": a silent mixer holds no audio subsystem";
    }
    EXPECT_EQ(log.Count(LogLevel::Warning), c.expectWarnings) << c.what;
    EXPECT_EQ(log.Lines().size(), c.expectWarnings) << c.what;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << c.what << ": closed with the mixer";
}

INSTANTIATE_TEST_SUITE_P(
    Audio, OpeningTheDevice,
    testing::Values(OpenCase{"a device that opens", false, "dummy", "", false, 0},
                    OpenCase{"no such driver", false, "no-such-driver", "", true, 1},
                    OpenCase{"a driver whose device will not open", false, "disk",
                             "/nonexistent-folder/sound.raw", true, 1},
                    OpenCase{"asked to be silent", true, "dummy", "", true, 0}));

// A backend that is not headless, so the engine opens a real mixer (on SDL's dummy driver,
// which consumes the sound in real time), with no window and nothing drawn.
class DeviceBackend final : public engine::Backend {
public:
    // Engine time advances by a fixed sixtieth of a second per frame, while the mixer drains sound
    // by the wall clock; the two do not keep step.
    double NextFrameSeconds() override { return 1.0 / 60.0; }
    void PollEvents() override {}
    void Present() override {}
    bool CloseRequested() const override { return false; }
    bool IsHeadless() const override { return false; }
    SDL_Renderer* Renderer() override { return nullptr; }
    bool ShouldDraw() const override { return false; }
};

// Runs an engine with an open mixer and one clip on disk. The members are built before the
// constructor body, so both variables are already set when the engine is made there. Declaring the
// engine last matters for the same reason: it needs the folders, the environment and the backend.
class Device : public testing::Test {
protected:
    Device() {
        // 11025 frames at 22050 Hz is half a second of sound.
        audio_test::WriteWav(assets_.Path() / "sounds" / "mono.wav", 22050, 1, 16, 11025);
        engine_ = std::make_unique<engine::Engine>(backend_, engine::EngineSettings{data_.Path()});
    }
    // The engine holds a reference to the backend and has audio open, so it goes first, while
    // everything it was built on still exists.
    ~Device() override { engine_.reset(); }
#ifdef __EMSCRIPTEN__
    // GTEST_SKIP returns from the function it is in, which a constructor cannot do; from SetUp it
    // keeps the test body from running.
    void SetUp() override {
        GTEST_SKIP() << "no device opens under node: SDL's dummy driver needs a thread";
    }
#endif

    // Makes a scene object with a source that waits for an explicit Play, so a channel seen
    // playing was started by the test. The reference lasts only as long as the scene keeps the
    // object.
    AudioSource& MakeSource(const char* name) {
        AudioSource& source = engine_->GetScene().CreateObject(name).AddComponent<AudioSource>();
        source.clip = AudioClip::Load("sounds/mono");
        source.playOnAwake = false;
        return source;
    }
    void RunFrames(int count) {
        for (int i = 0; i < count; ++i)
            engine_->RunFrame();
    }

    testing_support::TempDir data_;
    testing_support::TempDir assets_;
    // Must follow assets_, whose path it reads. setenv copies the value, so the pointer only has
    // to last through this initialization.
    ScopedEnv assetsEnv_{"DROP_ELEVEN_ASSETS", assets_.Path().c_str()};
    ScopedEnv driver_{"SDL_AUDIODRIVER", "dummy"};
    DeviceBackend backend_;
    std::unique_ptr<engine::Engine> engine_;
};

// Conversion doubles the frames, from 11025 at 22050 Hz to 22050 at 44100 Hz, and the length stays
// 0.5 s. Dividing the converted frames by the file's own rate would give 1 s.
TEST_F(Device, AClipConvertedForTheDeviceKeepsItsLength) {
    ASSERT_FALSE(engine_->Audio().IsSilent());
    std::shared_ptr<const AudioClip> clip = AudioClip::Load("sounds/mono");
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->Length(), 0.5f, 1e-3) << "22.05 kHz mono, played at 44.1 kHz stereo";
}

TEST_F(Device, TheMixerChannelFollowsTheSource) {
    ASSERT_FALSE(engine_->Audio().IsSilent());
    AudioSource& a = MakeSource("A");
    AudioSource& b = MakeSource("B");
    ASSERT_NE(a.Channel(), b.Channel());
    // An argument of -1 asks for the number of channels without changing it.
    EXPECT_GE(Mix_AllocateChannels(-1), engine_->Audio().ChannelCount());

    // The clip lasts half a second of real time; looping keeps it from ending by itself before the
    // checks are done.
    a.loop = true;
    a.Play();
    EXPECT_EQ(Mix_Playing(a.Channel()), 1);
    EXPECT_EQ(Mix_Playing(b.Channel()), 0) << "each source on its own channel";

    a.volume = 0.5f;
    // Volume and mute are only assigned on the source, so a frame is run before the mixer is asked
    // about them. Mix_Volume with -1 reads without setting: half of 128 is 64.
    RunFrames(1);
    EXPECT_EQ(Mix_Volume(a.Channel(), -1), MIX_MAX_VOLUME / 2);
    a.mute = true;
    RunFrames(1);
    EXPECT_EQ(Mix_Volume(a.Channel(), -1), 0);
    EXPECT_EQ(Mix_Playing(a.Channel()), 1) << "muting does not stop the channel";
    a.mute = false;
    RunFrames(1);
    EXPECT_EQ(Mix_Volume(a.Channel(), -1), MIX_MAX_VOLUME / 2);

    a.Stop();
    EXPECT_EQ(Mix_Playing(a.Channel()), 0);
}

// Such a clip would fail at every play (every merge, say); the player hears nothing either way.
TEST_F(Device, AClipWithNoSamplesWarnsOncePerClipHoweverOftenItIsPlayed) {
    ASSERT_FALSE(engine_->Audio().IsSilent());
    audio_test::WriteWav(assets_.Path() / "sounds" / "empty.wav", 44100, 1, 16, 0);
    audio_test::WriteWav(assets_.Path() / "sounds" / "blank.wav", 22050, 2, 16, 0);
    AudioSource& a = MakeSource("A");
    AudioSource& b = MakeSource("B");
    // Capture starts after the sources are made, so only the plays and loads below are counted.
    LogCapture log;
    // Three rounds on two sources make six plays of one clip, loaded anew each time, and should
    // leave a single warning. The two plays of the other clip add one more, hence two lines in
    // all.
    for (int i = 0; i < 3; ++i) {
        for (AudioSource* source : {&a, &b}) {
            source->clip = AudioClip::Load("sounds/empty");
            ASSERT_NE(source->clip, nullptr);
            source->Play();
            RunFrames(1);
        }
    }
    a.clip = AudioClip::Load("sounds/blank");
    a.Play();
    a.Play();
    ASSERT_EQ(log.Lines().size(), 2u) << (log.Lines().empty() ? "" : log.Lines()[0].text);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "sounds/empty"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "sounds/blank")) << "each clip has its own";
    EXPECT_FALSE(a.IsPlaying());
}

// A damaged header must not make the mixer convert sound that is not in the file: what is
// converted is the samples there, and a clip that would grow past the bound is refused once,
// the same headless as on a device.
struct DamagedHeaderCase {
    const char* what;
    int frequency;
    int channels;
    int bits;
    std::uint32_t frames;
    // Empty when the header tells the truth; otherwise the size it gives in place of the bytes
    // really written.
    std::optional<std::uint32_t> claimedDataBytes;
    float seconds;  // < 0: refused
};

// Each case runs headless and on a device. The engine is built in the test body, since the backend
// depends on the parameter.
class DamagedHeader : public testing::TestWithParam<std::tuple<DamagedHeaderCase, bool>> {
protected:
    testing_support::TempDir data_;
    testing_support::TempDir assets_;
    ScopedEnv assetsEnv_{"DROP_ELEVEN_ASSETS", assets_.Path().c_str()};
    ScopedEnv driver_{"SDL_AUDIODRIVER", "dummy"};
};

TEST_P(DamagedHeader, ConvertsOnlyTheSamplesThereOrRefusesTheClipOnce) {
    const auto& [c, onDevice] = GetParam();
#ifdef __EMSCRIPTEN__
    if (onDevice) GTEST_SKIP() << "no device opens under node: SDL's dummy driver needs a thread";
#endif
    audio_test::WriteWav(assets_.Path() / "sounds" / "clip.wav", c.frequency, c.channels, c.bits,
                         c.frames, c.claimedDataBytes);
    DeviceBackend device;
    engine::HeadlessBackend headless;
    // The two backends are unrelated types to the conditional operator, so one is cast to the base
    // for the other to convert to it. Both are declared before the engine and outlive it.
    engine::Backend& backend = onDevice ? static_cast<engine::Backend&>(device) : headless;
    engine::Engine engine(backend, engine::EngineSettings{data_.Path()});
    ASSERT_EQ(engine.Audio().IsSilent(), !onDevice);
    LogCapture log;
    std::shared_ptr<const AudioClip> clip = AudioClip::Load("sounds/clip");
    if (c.seconds < 0) {
        EXPECT_EQ(clip, nullptr) << c.what;
        ASSERT_EQ(log.Lines().size(), 1u) << c.what;
        EXPECT_EQ(log.Lines()[0].level, LogLevel::Warning);
        EXPECT_NE(log.Lines()[0].text.find("clip.wav"), std::string::npos) << log.Lines()[0].text;
        EXPECT_NE(log.Lines()[0].text.find("plays as silence"), std::string::npos)
            << log.Lines()[0].text;
        // A refused clip is not cached: the second load returns null again and adds a second
        // warning.
        EXPECT_EQ(AudioClip::Load("sounds/clip"), nullptr);
        EXPECT_EQ(log.Lines().size(), 2u) << "refused again, not kept";
        return;
    }
    ASSERT_NE(clip, nullptr) << c.what;
    // The message is evaluated only on failure, when there is at least one line to index.
    EXPECT_TRUE(log.Lines().empty()) << c.what << ": " << log.Lines()[0].text;
    EXPECT_NEAR(clip->Length(), c.seconds, 1e-3) << c.what;
}

// 1000 frames of 16-bit mono are 2000 bytes, yet at 1 Hz they last 1000 s, which is 44.1 million
// frames at 44.1 kHz. Where only the data size is wrong, the length comes from the frames present:
// 2000 at 8 kHz give 0.25 s.
INSTANTIATE_TEST_SUITE_P(
    Audio, DamagedHeader,
    testing::Combine(
        testing::Values(
            DamagedHeaderCase{"2 KB said to be at 1 Hz: 1000 s", 1, 1, 16, 1000, {}, -1},
            DamagedHeaderCase{"2 KB said to be at 30 Hz: 33 s", 30, 1, 16, 1000, {}, -1},
            DamagedHeaderCase{
                "an hour of real 8 kHz samples, past the bound", 8000, 1, 8, 8000 * 3600, {}, -1},
            DamagedHeaderCase{"a data chunk said to hold 4 GB", 44100, 1, 16, 1000, 0xFFFFFF00u,
                              1000.0f / 44100},
            DamagedHeaderCase{"said to hold 12 days at 1 Hz, 2 KB there", 1, 1, 16, 1000,
                              2'000'000u, -1},
            DamagedHeaderCase{"said to hold 4 GB at 8 kHz, 2 KB there", 8000, 1, 8, 2000,
                              0xFFFFFF00u, 0.25f},
            DamagedHeaderCase{"real 8-bit mono at 4 kHz", 4000, 1, 8, 2000, {}, 0.5f},
            DamagedHeaderCase{"real 16-bit stereo at 96 kHz", 96000, 2, 16, 9600, {}, 0.1f}),
        testing::Bool()),
    [](const auto& testInfo) {
        // The index counts both runs of a case, so 0_headless and 1_device share the first one.
        return std::to_string(testInfo.index) +
               (std::get<1>(testInfo.param) ? "_device" : "_headless");
    });

struct DeviceStopCase {
    const char* what;
    std::function<void(engine::Engine&, AudioSource&)> act;
};

// Device already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DeviceStops : public Device, public testing::WithParamInterface<DeviceStopCase> {};

TEST_P(DeviceStops, TheChannelFallsSilent) {
    const DeviceStopCase& c = GetParam();
    ASSERT_FALSE(engine_->Audio().IsSilent());
    AudioSource& source = MakeSource("Source");
    // Kept before the action, which may destroy the source; afterwards only the number is used.
    const int channel = source.Channel();
    source.loop = true;
    source.Play();
    ASSERT_EQ(Mix_Playing(channel), 1);
    c.act(*engine_, source);
    EXPECT_EQ(Mix_Playing(channel), 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Device, DeviceStops,
    testing::Values(DeviceStopCase{"deactivated",
                                   [](engine::Engine&, AudioSource& s) {
                                       s.GetSceneObject().SetActive(false);
                                   }},
                    DeviceStopCase{"destroyed",
                                   [](engine::Engine& e, AudioSource& s) {
                                       e.GetScene().Destroy(s.GetSceneObject());
                                       // Destroying is checked after a frame has run, while the
                                       // other two actions are checked straight away.
                                       e.RunFrame();
                                   }},
                    DeviceStopCase{"the scene unloaded", [](engine::Engine& e, AudioSource&) {
                                       e.LoadScene([](engine::Scene&) {});
                                   }}));

}  // namespace
