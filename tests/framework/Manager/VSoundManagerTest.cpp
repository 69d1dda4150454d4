/*
 * Plays sounds through a manager in a running engine and checks which of its audio sources take
 * them. Load builds a scene with filled catalogues, runs a frame and leaves the manager in
 * manager_, which the tests then call by catalogue key or resource path. Results are read from
 * outside, from the child objects BgmPlayer and SfxPlayer0 upwards, with Busy condensing the
 * effect players into a string of digits. Time matters throughout: a player is freed only when its
 * clip has run out, so tests advance the engine by amounts taken from the clip lengths.
 */
#include "framework/Manager/VSoundManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "support/EngineFixture.h"

using engine::AudioClip;
using engine::AudioSource;
using engine::LogCapture;
using engine::LogLevel;
using engine::Ref;
using engine::Scene;
using engine::SceneObject;
using testing::ElementsAre;
using testing::ElementsAreArray;
using VT::MANAGER::VSoundManager;

namespace {

// Each key is also the last part of a resource path: "merge" is loaded from "sounds/merge", which
// is the clip name the tests compare with.
const char* const kGameKeys[] = {"merge",  "maxMerge", "combo1", "combo2",
                                 "combo3", "gameover", "click"};

// The players, read from the manager's object by name, as a scene author would see them.
AudioSource* Player(const VSoundManager& manager, const std::string& name) {
    // A missing child gives null instead of a failure, and Busy relies on that to find the end of
    // the players.
    SceneObject* object = manager.GetSceneObject().FindChild(name);
    return object ? object->GetComponent<AudioSource>() : nullptr;
}
AudioSource* Sfx(const VSoundManager& manager, int index) {
    return Player(manager, "SfxPlayer" + std::to_string(index));
}

// Which effect players are busy, as a string of 0/1 from player 0 up.
std::string Busy(const VSoundManager& manager) {
    std::string busy;
    // The loop stops at the first index without a player, so the string is as long as the number
    // of players: "1010000000" means ten players with 0 and 2 busy.
    for (int i = 0; AudioSource* player = Sfx(manager, i); ++i)
        busy += player->IsPlaying() ? '1' : '0';
    return busy;
}

// A loaded scene with a sound manager whose catalogues hold the game's sounds, as the main
// scene sets them up, plus a music track "theme".
class SoundManager : public testing_support::EngineFixture {
protected:
    // The author callback runs last, after the default records are in, so it can change fields,
    // append records or put one in front. It runs while the scene is still loading, which is why a
    // player count set there decides how many players are built.
    void Load(const std::function<void(VSoundManager&)>& author = {}) {
        GetEngine().LoadScene([&](Scene& scene) {
            VSoundManager& manager = scene.CreateObject("Sound").AddComponent<VSoundManager>();
            for (const char* key : kGameKeys)
                manager.sfxs.push_back({key, AudioClip::Load(std::string("sounds/") + key)});
            manager.bgms.push_back({"theme", AudioClip::Load("sounds/maxMerge")});
            if (author) author(manager);
        });
        RunFrames(1);
        manager_ = &VSoundManager::Instance();
    }
    // Waits are worked out from this, so the tests do not depend on how long a particular sound
    // file is.
    float Length(const char* key) {
        return AudioClip::Load(std::string("sounds/") + key)->Length();
    }

    // Stays null until Load has run; tests that build their own scene must not use it.
    VSoundManager* manager_ = nullptr;
};

TEST_F(SoundManager, BuildsAMusicPlayerAndTheEffectPlayersUnderItsObject) {
    Load([](VSoundManager& m) {
        // The two volumes differ, so a mix-up between music and effects would show.
        m.bgmVolume = 0.3f;
        m.sfxVolume = 0.6f;
        m.sfxPlayerCount = 3;
    });
    std::vector<std::string> names;
    for (SceneObject* child : manager_->GetSceneObject().Children())
        names.push_back(child->Name());
    EXPECT_THAT(names, ElementsAre("BgmPlayer", "SfxPlayer0", "SfxPlayer1", "SfxPlayer2"));

    AudioSource* music = Player(*manager_, "BgmPlayer");
    ASSERT_NE(music, nullptr);
    EXPECT_FALSE(music->playOnAwake);
    EXPECT_TRUE(music->loop);
    // Exact comparison works because the value is stored and read back without arithmetic.
    EXPECT_EQ(music->volume, 0.3f);
    EXPECT_FALSE(music->mute);
    EXPECT_FALSE(music->IsPlaying());
    for (int i = 0; i < 3; ++i) {
        AudioSource* sfx = Sfx(*manager_, i);
        ASSERT_NE(sfx, nullptr) << i;
        EXPECT_FALSE(sfx->playOnAwake) << i;
        EXPECT_FALSE(sfx->loop) << i;
        EXPECT_EQ(sfx->volume, 0.6f) << i;
        EXPECT_FALSE(sfx->mute) << i;
    }
}

TEST_F(SoundManager, TenOverlappingEffectsAllStartAndAnEleventhIsDroppedQuietly) {
    Load();
    const float length = Length("gameover");
    for (int i = 0; i < 10; ++i)
        manager_->PlaySfxOnDict("gameover");
    EXPECT_EQ(Busy(*manager_), "1111111111");

    RunSeconds(0.1);
    LogCapture log;
    // Both sounds exist, so neither the key nor the path route has an error to report; the
    // requests are dropped only because all ten players are busy.
    manager_->PlaySfxOnDict("click");
    manager_->PlaySfxOnResource("sounds/click");
    EXPECT_TRUE(log.Lines().empty());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Sfx(*manager_, i)->clip->Name(), "sounds/gameover") << i;

    // Had a dropped request restarted a player, that one would still be busy after this.
    RunSeconds(length - 0.1 - 0.05);
    // The waits so far add up to length - 0.05 seconds, just before the clips end. The next 0.1
    // brings the total to length + 0.05, just after.
    EXPECT_EQ(Busy(*manager_), "1111111111");
    RunSeconds(0.1);
    EXPECT_EQ(Busy(*manager_), "0000000000");
}

TEST_F(SoundManager, AnEffectGoesToTheFirstIdlePlayer) {
    Load();
    manager_->PlaySfxOnDict("gameover");
    manager_->PlaySfxOnDict("click");
    manager_->PlaySfxOnDict("gameover");
    EXPECT_EQ(Busy(*manager_), "1110000000");
    RunSeconds(Length("click") + 0.05);
    // Asserted because the rest needs this exact gap: the click must have ended while both longer
    // sounds still play.
    ASSERT_EQ(Busy(*manager_), "1010000000");

    // Player 1 is the lowest idle one and is filled before player 3, which gets the request after
    // it.
    manager_->PlaySfxOnResource("sounds/merge");
    EXPECT_EQ(Busy(*manager_), "1110000000");
    EXPECT_EQ(Sfx(*manager_, 1)->clip->Name(), "sounds/merge");
    manager_->PlaySfxOnDict("combo1");
    EXPECT_EQ(Busy(*manager_), "1111000000");
    EXPECT_EQ(Sfx(*manager_, 3)->clip->Name(), "sounds/combo1");
}

// One request that cannot be met, with the full text of the error it must log.
struct UnknownCase {
    const char* what;
    std::function<void(VSoundManager&)> request;
    const char* line;
};

// Joins the sound fixture with the parameter interface, so a TEST_P body can use both Load and
// GetParam.
class UnknownSound : public SoundManager, public testing::WithParamInterface<UnknownCase> {};

TEST_P(UnknownSound, LogsTheExactLineOncePerRequestAndPlaysNothing) {
    const UnknownCase& c = GetParam();
    Load();
    // Music is started first so that a failed request has something it could wrongly stop or
    // replace.
    manager_->PlayBgmOnDict("theme");
    AudioSource* music = Player(*manager_, "BgmPlayer");
    const std::shared_ptr<const AudioClip> theme = music->clip;

    LogCapture log;
    c.request(*manager_);
    // Repeating the request shows that an error is logged each time, not just the first time a
    // name is missed.
    c.request(*manager_);
    std::vector<std::string> errors;
    for (const LogCapture::Line& line : log.Lines()) {
        // Lines of other levels are left out, so only the errors have to match exactly.
        if (line.level == LogLevel::Error) errors.push_back(line.text);
    }
    EXPECT_THAT(errors, ElementsAre(c.line, c.line)) << c.what;
    EXPECT_EQ(Busy(*manager_), "0000000000") << c.what;
    EXPECT_EQ(music->clip, theme) << c.what << ": the music player is untouched";
    EXPECT_TRUE(music->IsPlaying()) << c.what;
}

// The "merge" case uses a key that is present among the effects but not in the music list, which
// shows that the two catalogues are searched separately.
INSTANTIATE_TEST_SUITE_P(
    SoundManager, UnknownSound,
    testing::Values(
        UnknownCase{"an effect key", [](VSoundManager& m) { m.PlaySfxOnDict("boom"); },
                    "AudioClip boom is not found"},
        UnknownCase{"keys are case-sensitive", [](VSoundManager& m) { m.PlaySfxOnDict("Merge"); },
                    "AudioClip Merge is not found"},
        UnknownCase{"an effect path", [](VSoundManager& m) { m.PlaySfxOnResource("sounds/boom"); },
                    "AudioClip sounds/boom is not found"},
        UnknownCase{"a music key", [](VSoundManager& m) { m.PlayBgmOnDict("march"); },
                    "AudioClip march is not found"},
        UnknownCase{"a music key is not an effect key",
                    [](VSoundManager& m) { m.PlayBgmOnDict("merge"); },
                    "AudioClip merge is not found"},
        UnknownCase{"a music path", [](VSoundManager& m) { m.PlayBgmOnResource("music/march"); },
                    "AudioClip music/march is not found"}));

TEST_F(SoundManager, MusicPlaysTheFirstMatchingTrackInALoop) {
    // This record lands behind the "theme" that Load has already added, so the key occurs twice
    // with different clips.
    Load([](VSoundManager& m) { m.bgms.push_back({"theme", AudioClip::Load("sounds/merge")}); });
    AudioSource* music = Player(*manager_, "BgmPlayer");
    manager_->PlayBgmOnDict("theme");
    EXPECT_EQ(music->clip->Name(), "sounds/maxMerge") << "the first record with the key";
    // After three clip lengths a track that did not loop would have stopped.
    RunSeconds(Length("maxMerge") * 3);
    EXPECT_TRUE(music->IsPlaying());

    manager_->PlayBgmOnResource("sounds/gameover");
    EXPECT_EQ(music->clip->Name(), "sounds/gameover");
    EXPECT_TRUE(music->IsPlaying());
    EXPECT_EQ(Busy(*manager_), "0000000000") << "music never takes an effect player";
}

TEST_F(SoundManager, AnEffectRecordWithoutAClipPlaysNothingAndSaysNothing) {
    // The record goes in front of the usable "merge", so a lookup that skipped records without a
    // clip would play the later one. The key is found, which is why no error is logged, unlike for
    // an unknown key.
    Load([](VSoundManager& m) { m.sfxs.insert(m.sfxs.begin(), VSoundManager::SFX{"merge", {}}); });
    LogCapture log;
    manager_->PlaySfxOnDict("merge");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(Busy(*manager_), "0000000000");
    EXPECT_EQ(Sfx(*manager_, 0)->clip, nullptr) << "no player was given the empty clip";
}

TEST_F(SoundManager, MutedEffectsStillHoldTheirPlayersForTheirLength) {
    Load();
    manager_->MuteSfx(true);
    // Eleven requests for ten players: muted sounds fill the players like audible ones, and the
    // last request finds none idle.
    for (int i = 0; i < 11; ++i)
        manager_->PlaySfxOnDict("merge");
    EXPECT_EQ(Busy(*manager_), "1111111111");
    RunFrames(1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(Sfx(*manager_, i)->mute) << i;
        EXPECT_EQ(Sfx(*manager_, i)->ChannelVolume(), 0.0f) << i;
    }
    EXPECT_FALSE(Player(*manager_, "BgmPlayer")->mute) << "effects only";
    // Together with the frame already run, this takes the clips past their end.
    RunSeconds(Length("merge"));
    EXPECT_EQ(Busy(*manager_), "0000000000");

    manager_->PlayBgmOnDict("theme");
    // Muting after the start silences the music without stopping it.
    manager_->MuteBgm(true);
    RunFrames(1);
    EXPECT_TRUE(Player(*manager_, "BgmPlayer")->IsPlaying());
    EXPECT_EQ(Player(*manager_, "BgmPlayer")->ChannelVolume(), 0.0f);
}

TEST_F(SoundManager, VolumesReachEveryPlayerOfTheirKindButNotTheFields) {
    Load();
    manager_->PlaySfxOnDict("gameover");
    manager_->PlaySfxOnDict("gameover");
    manager_->PlayBgmOnDict("theme");
    manager_->SetSfxVolume(0.5f);
    manager_->SetBgmVolume(0.25f);
    RunFrames(1);
    // Two effects are playing, but all ten players are checked, because an idle one must have the
    // new volume ready for its next sound.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Sfx(*manager_, i)->volume, 0.5f) << i;
        EXPECT_EQ(Sfx(*manager_, i)->ChannelVolume(), 0.5f) << i << ", playing or not";
    }
    AudioSource* music = Player(*manager_, "BgmPlayer");
    EXPECT_EQ(music->volume, 0.25f);
    EXPECT_EQ(music->ChannelVolume(), 0.25f);
    // The fields keep their starting value of 1, so they do not tell the current volume after a
    // setter call.
    EXPECT_EQ(manager_->sfxVolume, 1.0f);
    EXPECT_EQ(manager_->bgmVolume, 1.0f);
    EXPECT_EQ(Busy(*manager_), "1100000000");
}

TEST_F(SoundManager, WithNoEffectPlayersEveryEffectIsDropped) {
    Load([](VSoundManager& m) { m.sfxPlayerCount = 0; });
    EXPECT_EQ(Sfx(*manager_, 0), nullptr);
    // Only the music player is left.
    EXPECT_EQ(manager_->GetSceneObject().ChildCount(), 1u);
    LogCapture log;
    manager_->PlaySfxOnDict("merge");
    manager_->PlaySfxOnResource("sounds/click");
    // The setters have no effect player to reach and must cope with that silently too.
    manager_->SetSfxVolume(0.5f);
    manager_->MuteSfx(true);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SoundManager, PlayingMakesNoSceneObject) {
    Load();
    // Counted after Load, so the players built with the manager are already included and any rise
    // comes from playing.
    const std::size_t objects = GetScene().ObjectCount();
    for (int round = 0; round < 3; ++round) {
        for (const char* key : kGameKeys)
            manager_->PlaySfxOnDict(key);
        manager_->PlaySfxOnResource("sounds/merge");
        manager_->PlayBgmOnDict("theme");
        RunSeconds(0.5);
    }
    EXPECT_EQ(GetScene().ObjectCount(), objects);
}

TEST_F(SoundManager, ASecondManagerBuildsItsOwnPlayersAndTheyGoWithIt) {
    // Uses its own scene instead of Load because it needs two managers at once.
    GetEngine().LoadScene([](Scene& scene) {
        scene.CreateObject("First").AddComponent<VSoundManager>();
        scene.CreateObject("Second").AddComponent<VSoundManager>();
    });
    SceneObject* second = nullptr;
    for (SceneObject* root : GetScene().Roots()) {
        if (root->Name() == "Second") second = root;
    }
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->IsDestroyPending());
    // One music player and ten effect players make 11. The second manager has built them even
    // though it is already marked for destruction.
    ASSERT_EQ(second->ChildCount(), 11u);
    // A Ref turns false once its object is destroyed, so it can still be tested after the frame,
    // when a raw pointer would dangle. Index 10 is SfxPlayer9 because the music player is child 0.
    Ref<SceneObject> secondsPlayer = second->Child(10);
    EXPECT_EQ(secondsPlayer->Name(), "SfxPlayer9");

    RunFrames(1);
    EXPECT_FALSE(secondsPlayer);
    EXPECT_EQ(VSoundManager::Instance().GetSceneObject().Name(), "First");
    EXPECT_EQ(VSoundManager::Instance().GetSceneObject().ChildCount(), 11u);
}

TEST_F(SoundManager, WithoutOneInTheSceneInstanceMakesAnEmptyManager) {
    // Load is not called, so this call itself has to create the manager, with default settings and
    // no records.
    VSoundManager& made = VSoundManager::Instance();
    EXPECT_EQ(made.GetSceneObject().Name(), "VSoundManager");
    EXPECT_TRUE(made.bgms.empty());
    EXPECT_TRUE(made.sfxs.empty());
    std::vector<std::string> names;
    for (SceneObject* child : made.GetSceneObject().Children())
        names.push_back(child->Name());
    std::vector<std::string> expected = {"BgmPlayer"};
    for (int i = 0; i < 10; ++i)
        expected.push_back("SfxPlayer" + std::to_string(i));
    EXPECT_THAT(names, ElementsAreArray(expected));

    LogCapture log;
    for (const char* key : kGameKeys) {
        made.PlaySfxOnDict(key);
        made.PlayBgmOnDict(key);
    }
    // Seven keys, each tried once as an effect and once as music, give 14 errors.
    EXPECT_EQ(log.Count(LogLevel::Error), 2 * std::size(kGameKeys));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "AudioClip maxMerge is not found"));
    EXPECT_EQ(Busy(made), "0000000000");
}

}  // namespace
