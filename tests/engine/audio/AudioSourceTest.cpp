/*
 * Checks how an audio source starts, ends, changes and gives up its sound, by stepping a headless
 * engine through measured stretches of time and asking whether the source still plays. The shared
 * fixture writes a silent half-second clip to a temporary directory, points the asset lookup there
 * and gives the clip to a source under a parent object. Many timings sit just either side of the
 * clip's 0.5 s: at 0.45 s it must still play, at 0.55 s it must not. Parameterised fixtures repeat
 * one test body over time scales, over conditions that keep Play silent and over ways of cutting a
 * sound off.
 */
#include "engine/audio/AudioSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/TestWav.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

using audio_test::ScopedEnv;
using engine::AudioClip;
using engine::AudioSource;
using engine::Ref;
using engine::Scene;
using engine::SceneObject;
using engine::Time;

namespace {

// A silent (headless) engine with one half-second clip, and a source to play it.
class Sources : public testing_support::EngineFixture {
protected:
    // Members are initialised before this body runs, so the environment variable already names the
    // temporary directory when the clip is loaded. 22050 frames at 44100 Hz make the clip 0.5 s
    // long.
    Sources() {
        audio_test::WriteWav(assets_.Path() / "sounds" / "half.wav", 44100, 1, 16, 22050);
        half_ = AudioClip::Load("sounds/half");
        parent_ = &GetScene().CreateObject("Parent");
        source_ = &MakeSource("Source", parent_);
        RunFrames(1);
    }

    AudioSource& MakeSource(const char* name, SceneObject* parent = nullptr) {
        AudioSource& source = GetScene().CreateObject(name, parent).AddComponent<AudioSource>();
        source.clip = half_;
        return source;
    }

    testing_support::TempDir assets_;
    // Declared after assets_, whose path it reads. Destruction runs the other way, so the variable
    // is put back before the directory object goes.
    ScopedEnv assetsEnv_{"DROP_ELEVEN_ASSETS", assets_.Path().c_str()};
    std::shared_ptr<const AudioClip> half_;
    SceneObject* parent_ = nullptr;
    AudioSource* source_ = nullptr;
};

TEST_F(Sources, TheHeadlessMixerIsSilent) {
    EXPECT_TRUE(GetEngine().Audio().IsSilent());
    ASSERT_NE(half_, nullptr);
}

class OneShot : public Sources, public testing::WithParamInterface<float> {};

TEST_P(OneShot, PlaysForItsClipsLengthOfRealTimeWhateverTheTimeScale) {
    // If the clip followed scaled time, scale 4 would end it after 0.125 s and scale 0 would never
    // end it, failing the checks at 0.45 s and 0.55 s.
    Time::SetTimeScale(GetParam());
    source_->Play();
    EXPECT_TRUE(source_->IsPlaying());
    RunSeconds(0.45);
    EXPECT_TRUE(source_->IsPlaying());
    RunSeconds(0.1);
    EXPECT_FALSE(source_->IsPlaying());
    RunSeconds(1.0);
    EXPECT_FALSE(source_->IsPlaying()) << "a one-shot does not come back";
}

INSTANTIATE_TEST_SUITE_P(Sources, OneShot, testing::Values(0.0f, 0.25f, 1.0f, 4.0f));

TEST_F(Sources, ALoopPlaysUntilStopped) {
    source_->loop = true;
    source_->Play();
    RunSeconds(3.0);
    EXPECT_TRUE(source_->IsPlaying());
    source_->Stop();
    EXPECT_FALSE(source_->IsPlaying());
}

TEST_F(Sources, LoopIsReadWhenPlayStarts) {
    source_->loop = true;
    source_->Play();
    // Cleared after the start: the sound already running must keep looping, and still be going at
    // 1.0 s, twice the clip's length.
    source_->loop = false;
    RunSeconds(1.0);
    EXPECT_TRUE(source_->IsPlaying());
}

TEST_F(Sources, PlayAgainRestartsFromTheStart) {
    source_->Play();
    RunSeconds(0.3);
    // Without a restart the first sound would end at 0.5 s, only 0.2 s from here.
    source_->Play();
    RunSeconds(0.45);
    EXPECT_TRUE(source_->IsPlaying()) << "0.75 s after the first start, 0.45 s after the second";
    RunSeconds(0.1);
    EXPECT_FALSE(source_->IsPlaying());
}

TEST_F(Sources, AMutedSourceGoesOnUnheardForItsClipsLength) {
    source_->mute = true;
    source_->Play();
    RunFrames(1);
    EXPECT_EQ(source_->ChannelVolume(), 0.0f);
    RunSeconds(0.4);
    EXPECT_TRUE(source_->IsPlaying());
    source_->mute = false;
    RunFrames(1);
    EXPECT_EQ(source_->ChannelVolume(), 1.0f) << "unmuting is heard in the same sound";
    // With the 0.4 s above this passes the clip's 0.5 s. Had muting paused the sound, it would
    // still be playing here.
    RunSeconds(0.15);
    EXPECT_FALSE(source_->IsPlaying());
}

TEST_F(Sources, ChangingTheClipLeavesTheSoundPlayingAsItWas) {
    // 441000 frames make a 10 s clip, so a sound that switched to it would still be playing at
    // 0.55 s.
    audio_test::WriteWav(assets_.Path() / "sounds" / "long.wav", 44100, 1, 16, 441000);
    source_->Play();
    source_->clip = AudioClip::Load("sounds/long");
    RunSeconds(0.55);
    EXPECT_FALSE(source_->IsPlaying());
}

TEST_F(Sources, VolumeReachesASoundAlreadyPlaying) {
    source_->Play();
    RunFrames(1);
    struct Case {
        float volume;
        float heard;
    };
    // Values outside 0 to 1 are held to the nearer end, and NaN must come out as silence. The
    // closing 0.5 shows that a bad value leaves nothing behind.
    const Case cases[] = {{0.25f, 0.25f},
                          {1.0f, 1.0f},
                          {3.0f, 1.0f},
                          {-1.0f, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {0.5f, 0.5f}};
    for (const Case& c : cases) {
        source_->volume = c.volume;
        RunFrames(1);
        EXPECT_EQ(source_->ChannelVolume(), c.heard) << "volume " << c.volume;
        EXPECT_TRUE(source_->IsPlaying());
    }
}

struct NothingPlaysCase {
    const char* what;
    std::function<void(AudioSource&)> prepare;
};

class NothingPlays : public Sources, public testing::WithParamInterface<NothingPlaysCase> {};

TEST_P(NothingPlays, PlayStartsNothing) {
    const NothingPlaysCase& c = GetParam();
    c.prepare(*source_);
    source_->Play();
    EXPECT_FALSE(source_->IsPlaying()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, NothingPlays,
    testing::Values(
        NothingPlaysCase{"without a clip", [](AudioSource& s) { s.clip.reset(); }},
        NothingPlaysCase{"without a clip, after playing one",
                         [](AudioSource& s) {
                             // Leaves a sound running, so the second Play, now without a clip, has
                             // to end it rather than merely start nothing.
                             s.Play();
                             s.clip.reset();
                         }},
        NothingPlaysCase{"on an inactive object",
                         [](AudioSource& s) { s.GetSceneObject().SetActive(false); }},
        NothingPlaysCase{"under an inactive parent",
                         [](AudioSource& s) { s.GetSceneObject().Parent()->SetActive(false); }},
        NothingPlaysCase{"when disabled", [](AudioSource& s) { s.SetEnabled(false); }}));

struct StopCase {
    const char* what;
    std::function<void(AudioSource&)> act;
};

class Stops : public Sources, public testing::WithParamInterface<StopCase> {};

TEST_P(Stops, WhenItsObjectGoesAwayTheSoundStopsAndStaysStopped) {
    const StopCase& c = GetParam();
    // A loop cannot run out on its own, and with playOnAwake off reactivation has no reason to
    // start it, so the checks see only the effect of the act.
    source_->loop = true;
    source_->playOnAwake = false;
    source_->Play();
    c.act(*source_);
    EXPECT_FALSE(source_->IsPlaying()) << c.what;
    source_->GetSceneObject().SetActive(true);
    parent_->SetActive(true);
    source_->SetEnabled(true);
    RunFrames(1);
    EXPECT_FALSE(source_->IsPlaying()) << c.what << ": coming back does not resume it";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Stops,
    testing::Values(StopCase{"the object deactivated",
                             [](AudioSource& s) { s.GetSceneObject().SetActive(false); }},
                    StopCase{"the parent deactivated",
                             [](AudioSource& s) { s.GetSceneObject().Parent()->SetActive(false); }},
                    StopCase{"the component disabled",
                             [](AudioSource& s) { s.SetEnabled(false); }}));

TEST_F(Sources, PlayOnAwakePlaysEachTimeTheSourceBecomesActive) {
    Ref<AudioSource> awake;
    Ref<AudioSource> quiet;
    GetEngine().LoadScene([&](Scene& scene) {
        // The fields are set after AddComponent, so the checks below need the source to act on
        // clip and playOnAwake only once they have been assigned.
        awake = &scene.CreateObject("Awake").AddComponent<AudioSource>();
        awake->clip = half_;
        quiet = &scene.CreateObject("Quiet").AddComponent<AudioSource>();
        quiet->clip = half_;
        quiet->playOnAwake = false;
    });
    EXPECT_TRUE(awake->playOnAwake) << "on by default";
    EXPECT_TRUE(awake->IsPlaying());
    EXPECT_FALSE(quiet->IsPlaying());

    RunSeconds(0.6);
    ASSERT_FALSE(awake->IsPlaying());
    awake->GetSceneObject().SetActive(false);
    awake->GetSceneObject().SetActive(true);
    EXPECT_TRUE(awake->IsPlaying()) << "from the start again";
    RunSeconds(0.45);
    EXPECT_TRUE(awake->IsPlaying());
}

TEST_F(Sources, EachSourceHasAChannelOfItsOwnAndAGoneSourcesChannelIsReused) {
    AudioSource& second = MakeSource("Second");
    Ref<AudioSource> third = &MakeSource("Third");
    EXPECT_NE(source_->Channel(), second.Channel());
    EXPECT_NE(source_->Channel(), third->Channel());
    EXPECT_NE(second.Channel(), third->Channel());
    const int count = GetEngine().Audio().ChannelCount();
    EXPECT_EQ(count, 3);

    // Read before the destruction, because the reference is empty one frame later.
    const int freed = third->Channel();
    GetScene().Destroy(third->GetSceneObject());
    RunFrames(1);
    ASSERT_FALSE(third);
    EXPECT_EQ(MakeSource("Fourth").Channel(), freed);
    EXPECT_EQ(GetEngine().Audio().ChannelCount(), count) << "a free channel is used first";
    // With the freed channel taken again, a fifth source needs a new one. Its index equals the old
    // count, 3, as channels are numbered from zero.
    EXPECT_EQ(MakeSource("Fifth").Channel(), count);
}

}  // namespace
