// The music and the landing knock, through the authored main scene and its real sound
// manager (a silent mixer that still keeps each player's clip, playing state and level).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Scripts/BallManager.h"
#include "Scripts/BallPrefab.h"
#include "Scripts/GameManager.h"
#include "Scripts/UI/PlayerSettings.h"
#include "Scripts/UserPrefs.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/SceneObject.h"
#include "framework/Button/VToggle.h"
#include "framework/Manager/VSoundManager.h"
#include "support/MainSceneFixture.h"

namespace {

using engine::AudioSource;
using engine::SceneObject;

// The 16-bit mono samples of a generated WAV (its data chunk), empty when unreadable.
std::vector<int> ReadWav(const std::string& name, int* rate) {
    std::ifstream in(engine::AudioClip::AssetsDirectory() / "sounds" / (name + ".wav"),
                     std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]))
                     << (8 * i);
        return value;
    };
    std::vector<int> samples;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || word(22, 2) != 1 ||
        word(34, 2) != 16)
        return samples;
    *rate = static_cast<int>(word(24, 4));
    const std::size_t data = bytes.find("data", 12);
    if (data == std::string::npos) return samples;
    const std::size_t count = std::min<std::size_t>(word(data + 4, 4), bytes.size() - data - 8) / 2;
    for (std::size_t i = 0; i < count; ++i)
        samples.push_back(static_cast<std::int16_t>(word(data + 8 + 2 * i, 2)));
    return samples;
}

int Peak(const std::vector<int>& samples) {
    int peak = 0;
    for (int s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

TEST(MusicTrack, LoopsWithoutASeamAndSitsUnderTheEffects) {
    int rate = 0;
    const std::vector<int> music = ReadWav("music", &rate);
    ASSERT_GT(music.size(), 100u);
    const double seconds = static_cast<double>(music.size()) / rate;
    EXPECT_GE(seconds, 15.0);
    EXPECT_LE(seconds, 60.0);
    EXPECT_LE(rate, 22050) << "kept small for the page";

    // The joint, last sample to first, is a step like any other inside the track, and the
    // slope carries on across it as it does from sample to sample inside.
    int largestStep = 0;
    int largestBend = 0;
    for (std::size_t i = 1; i < music.size(); ++i) {
        largestStep = std::max(largestStep, std::abs(music[i] - music[i - 1]));
        if (i >= 2)
            largestBend =
                std::max(largestBend, std::abs(music[i] - 2 * music[i - 1] + music[i - 2]));
    }
    const std::size_t n = music.size();
    const int seamStep = std::abs(music[0] - music[n - 1]);
    const int bendBefore = std::abs(music[0] - 2 * music[n - 1] + music[n - 2]);
    const int bendAfter = std::abs(music[1] - 2 * music[0] + music[n - 1]);
    EXPECT_LE(seamStep, largestStep);
    EXPECT_LE(bendBefore, largestBend);
    EXPECT_LE(bendAfter, largestBend);
    // A click would be a step far above the track's typical one; this bounds it tighter.
    EXPECT_LT(seamStep, largestStep / 4);

    int effectRate = 0;
    EXPECT_LT(Peak(music), Peak(ReadWav("merge", &effectRate)) / 2) << "quiet under the effects";
}

class GameSounds : public main_scene_testing::MainSceneFixture {
protected:
    static VT::MANAGER::VSoundManager& Sounds() { return VT::MANAGER::VSoundManager::Instance(); }
    static AudioSource& Music() {
        return *Sounds().GetSceneObject().FindChild("BgmPlayer")->GetComponent<AudioSource>();
    }
    // The effect players sounding the landing knock right now.
    static std::vector<AudioSource*> Knocks() {
        std::vector<AudioSource*> sounding;
        for (SceneObject* object : Sounds().GetSceneObject().Children()) {
            auto* player = object->GetComponent<AudioSource>();
            if (object->Name().starts_with("Sfx") && player->IsPlaying() && player->clip &&
                player->clip->Name() == "sounds/land")
                sounding.push_back(player);
        }
        return sounding;
    }
    // Runs `seconds`, counting knocks as they start (a player newly sounding it), and noting
    // the most that sound together and the loudest.
    struct Heard {
        int started = 0;
        int together = 0;
        float loudest = 0.0f;
    };
    Heard Listen(double seconds) {
        Heard heard;
        std::vector<AudioSource*> before = Knocks();
        for (int frame = 0; frame < static_cast<int>(seconds * 60.0); ++frame) {
            RunFrames(1);
            std::vector<AudioSource*> now = Knocks();
            for (AudioSource* player : now) {
                if (std::find(before.begin(), before.end(), player) == before.end())
                    ++heard.started;
                heard.loudest = std::max(heard.loudest, player->ChannelVolume());
            }
            heard.together = std::max(heard.together, static_cast<int>(now.size()));
            before = now;
        }
        return heard;
    }
    // A ball of `cost` let go at (x, y), as the player's drop lets the held ball go.
    static BallPrefab& Drop(int cost, float x, float y) {
        BallPrefab* ball = BallManager::Instance()->GetBall(cost - 1, {x, y, 0.0f}, false);
        EXPECT_NE(ball, nullptr);
        ball->SetActiveSimultion(true);
        return *ball;
    }
};

TEST_F(GameSounds, TheMusicLoopsFromTheFirstGameAndTheMusicSwitchSilencesItForGood) {
    UserPrefs::BgmVolume(0.4f);
    Launch();
    AudioSource& music = Music();
    ASSERT_TRUE(music.clip);
    EXPECT_EQ(music.clip->Name(), "sounds/music");
    EXPECT_TRUE(music.loop);
    RunSeconds(25.0);  // past the track's length: it loops on
    EXPECT_TRUE(music.IsPlaying());
    EXPECT_FLOAT_EQ(music.ChannelVolume(), 0.4f) << "the stored music volume";

    PressKey(engine::KeyCode::Escape);
    RunSeconds(0.5);
    Tap("Music Toggle");
    EXPECT_TRUE(UserPrefs::MuteBgm());
    RunFrames(1);
    EXPECT_EQ(music.ChannelVolume(), 0.0f);
    Tap("Music Toggle");
    EXPECT_FALSE(UserPrefs::MuteBgm());
    RunFrames(1);
    EXPECT_FLOAT_EQ(music.ChannelVolume(), 0.4f);
    EXPECT_TRUE(music.IsPlaying()) << "switching only mutes; the loop went on";

    Tap("Music Toggle");
    Relaunch();
    EXPECT_TRUE(UserPrefs::MuteBgm()) << "stored";
    Launch();
    EXPECT_TRUE(Music().IsPlaying());
    EXPECT_EQ(Music().ChannelVolume(), 0.0f) << "a muted store starts silent";
    EXPECT_FALSE(Find("Music Toggle").GetComponent<VToggle>()->IsOn());
    EXPECT_TRUE(Find("Sound Toggle").GetComponent<VToggle>()->IsOn()) << "effects untouched";
}

TEST_F(GameSounds, EachDroppedBallKnocksOnceWhenItLandsLouderForAHarderImpact) {
    Launch();
    BallManager::Instance()->StopSpawn();
    RunSeconds(1.0);
    struct Case {
        float height;  // above the floor's top (y -12)
        int cost;
    };
    float previous = 0.0f;
    for (const Case& drop : {Case{0.8f, 1}, Case{6.0f, 2}, Case{20.0f, 3}}) {
        SCOPED_TRACE(drop.height);
        BallPrefab& ball = Drop(drop.cost, -4.0f + drop.cost * 3.0f, -12.0f + drop.height);
        const Heard heard = Listen(2.0);
        EXPECT_TRUE(ball.IsCanDead());
        EXPECT_EQ(heard.started, 1) << "once, however it bounces";
        EXPECT_GT(heard.loudest, previous);
        previous = heard.loudest;
    }
    EXPECT_FLOAT_EQ(previous, 1.0f) << "a drop from the top knocks at full volume";
}

TEST_F(GameSounds, KnocksAreCappedAndMergesDoNotKnock) {
    Launch();
    BallManager::Instance()->StopSpawn();
    RunSeconds(1.0);
    // Six balls of different neighbours land in the same step.
    const int costs[] = {1, 2, 3, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        Drop(costs[i], -6.5f + 2.6f * i, 0.0f);
    Heard heard = Listen(2.0);
    EXPECT_EQ(heard.together, BallPrefab::kMaxLandingSounds);
    EXPECT_EQ(heard.started, BallPrefab::kMaxLandingSounds) << "the rest were dropped";

    // A 4 dropped onto a resting 4 merges: only the merge sounds, and the 5 it makes lands
    // in silence.
    GameManager::Instance().Restart();
    BallManager::Instance()->StopSpawn();
    RunSeconds(0.1);
    Drop(4, 0.0f, -10.0f);
    Listen(1.5);
    Drop(4, 0.0f, 0.0f);
    heard = Listen(2.0);
    EXPECT_EQ(heard.started, 0);
}

}  // namespace
