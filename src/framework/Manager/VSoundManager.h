#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Ref.h"
#include "framework/Manager/VMonoSingleton.h"

namespace VT::MANAGER {

/// Plays the music and the sound effects: one music player and a fixed set of effect players,
/// all made at creation as children of the manager's object. Playing allocates nothing.
class VSoundManager : public VMonoSingleton<VSoundManager> {
public:
    struct BGM {
        std::string Key;
        std::shared_ptr<const engine::AudioClip> Clip;
    };
    struct SFX {
        std::string Key;
        std::shared_ptr<const engine::AudioClip> Clip;
    };

    /// The music catalogue, searched in order by key.
    std::vector<BGM> bgms;
    /// The music player's volume at creation.
    float bgmVolume = 1.0f;
    /// How many effects can sound at once; read at creation.
    int sfxPlayerCount = 10;
    /// The effect players' volume at creation.
    float sfxVolume = 1.0f;
    /// The effect catalogue, searched in order by key.
    std::vector<SFX> sfxs;

    /// Plays the first track with this key from its start (again, if it is the one playing).
    /// An unknown key logs an error and leaves the music as it was.
    void PlayBgmOnDict(std::string_view key);
    /// Like PlayBgmOnDict, with the clip at a resource path ("sounds/merge").
    void PlayBgmOnResource(std::string_view path);
    /// Plays the first effect with this key on the first idle effect player; with every player
    /// busy the effect is dropped. An unknown key logs an error.
    void PlaySfxOnDict(std::string_view key);
    /// Like PlaySfxOnDict, with the clip at a resource path.
    void PlaySfxOnResource(std::string_view path);
    /// Like PlaySfxOnDict, at `gain` (0..1) of the effects' volume, and dropped while
    /// `maxAtOnce` players already sound this same effect: for sounds that come in bursts
    /// (many balls landing in one moment) and must not drown the rest.
    void PlaySfxOnDict(std::string_view key, float gain, int maxAtOnce);

    /// The music player's volume, the track playing now included.
    void SetBgmVolume(float volume);
    /// Silences the music without stopping it.
    void MuteBgm(bool mute);
    /// Every effect player's volume, those playing now included.
    void SetSfxVolume(float volume);
    /// Silences the effects without stopping them: they still hold their players.
    void MuteSfx(bool mute);

protected:
    void OnCreate() override;

private:
    void InitBGM();
    void InitSFX();
    void PlayBgm(const std::shared_ptr<const engine::AudioClip>& clip);
    void PlaySfx(const std::shared_ptr<const engine::AudioClip>& clip, float gain = 1.0f);
    static void LogNotFound(std::string_view key);

    engine::Ref<engine::AudioSource> _bgmPlayer;
    std::vector<engine::Ref<engine::AudioSource>> _sfxPlayers;
    // Each effect player's share of the effects' volume, for the sound it plays now.
    std::vector<float> sfxGains_;
    // The effects' volume now (sfxVolume keeps the authored one).
    float sfxVolumeNow_ = 1.0f;
};

}  // namespace VT::MANAGER
