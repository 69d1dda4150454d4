/*
 * Plays music on one looping player and effects on a row of one-shot players, all built in
 * OnCreate. Both ways in, by catalogue key or by resource path, end in PlayBgm or PlaySfx, the two
 * methods that give a player its clip and start it. _sfxPlayers and sfxGains_ run in parallel:
 * index i means the same player in both, so InitSFX builds them together. An effect player's
 * volume is sfxVolumeNow_ times its gain, which lets SetSfxVolume rescale a sounding effect
 * without losing its gain.
 */
#include "framework/Manager/VSoundManager.h"

#include <algorithm>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

using engine::AudioClip;
using engine::AudioSource;
using engine::SceneObject;

namespace VT::MANAGER {

namespace {

AudioSource& AddPlayer(SceneObject& parent, std::string name, bool loop, float volume) {
    SceneObject& object = parent.GetScene().CreateObject(std::move(name), &parent);
    AudioSource& player = object.AddComponent<AudioSource>();
    player.playOnAwake = false;
    player.loop = loop;
    player.volume = volume;
    player.mute = false;
    return player;
}

}  // namespace

void VSoundManager::OnCreate() {
    VMonoSingleton::OnCreate();
    // A condemned copy builds its players too; they go with its object.
    InitBGM();
    InitSFX();
}

void VSoundManager::InitBGM() {
    _bgmPlayer = AddPlayer(GetSceneObject(), "BgmPlayer", true, bgmVolume);
}

void VSoundManager::InitSFX() {
    _sfxPlayers.clear();
    // A negative count would turn into a huge size_t; clamped to 0 it matches the loop below,
    // which then makes no players.
    sfxGains_.assign(static_cast<std::size_t>(std::max(sfxPlayerCount, 0)), 1.0f);
    sfxVolumeNow_ = sfxVolume;
    for (int i = 0; i < sfxPlayerCount; ++i)
        _sfxPlayers.emplace_back(
            AddPlayer(GetSceneObject(), "SfxPlayer" + std::to_string(i), false, sfxVolume));
}

void VSoundManager::PlayBgmOnDict(std::string_view key) {
    for (const BGM& record : bgms) {
        if (record.Key == key) {
            PlayBgm(record.Clip);
            return;
        }
    }
    LogNotFound(key);
}

void VSoundManager::PlayBgmOnResource(std::string_view path) {
    std::shared_ptr<const AudioClip> clip = AudioClip::Load(path);
    if (!clip) {
        LogNotFound(path);
        return;
    }
    PlayBgm(clip);
}

void VSoundManager::PlaySfxOnDict(std::string_view key) {
    for (const SFX& record : sfxs) {
        if (record.Key == key) {
            PlaySfx(record.Clip);
            return;
        }
    }
    LogNotFound(key);
}

void VSoundManager::PlaySfxOnDict(std::string_view key, float gain, int maxAtOnce) {
    for (const SFX& record : sfxs) {
        if (record.Key != key) continue;
        // A record without a clip ends the search silently: the key was found, so there is nothing
        // to log.
        if (!record.Clip) return;
        int sounding = 0;
        for (const engine::Ref<AudioSource>& ref : _sfxPlayers) {
            const AudioSource* player = ref.Get();
            // The clip is compared, not the key, so two records that share one clip also share the
            // limit.
            if (player != nullptr && player->clip == record.Clip && player->IsPlaying()) ++sounding;
        }
        // With maxAtOnce 3, two sounding copies let a third start and three drop the call; 0 or
        // less drops every call.
        if (sounding >= maxAtOnce) return;
        PlaySfx(record.Clip, std::clamp(gain, 0.0f, 1.0f));
        return;
    }
    LogNotFound(key);
}

void VSoundManager::PlaySfxOnResource(std::string_view path) {
    std::shared_ptr<const AudioClip> clip = AudioClip::Load(path);
    if (!clip) {
        LogNotFound(path);
        return;
    }
    PlaySfx(clip);
}

void VSoundManager::SetBgmVolume(float volume) {
    if (AudioSource* player = _bgmPlayer.Get()) player->volume = volume;
}

void VSoundManager::MuteBgm(bool mute) {
    if (AudioSource* player = _bgmPlayer.Get()) player->mute = mute;
}

void VSoundManager::SetSfxVolume(float volume) {
    // Stored first so that effects started later use it too.
    sfxVolumeNow_ = volume;
    for (std::size_t i = 0; i < _sfxPlayers.size(); ++i) {
        // At volume 0.5 a player with gain 0.4 goes to 0.2, while one with gain 1 goes to 0.5.
        if (AudioSource* player = _sfxPlayers[i].Get()) player->volume = volume * sfxGains_[i];
    }
}

void VSoundManager::MuteSfx(bool mute) {
    for (const engine::Ref<AudioSource>& ref : _sfxPlayers) {
        if (AudioSource* player = ref.Get()) player->mute = mute;
    }
}

void VSoundManager::PlayBgm(const std::shared_ptr<const AudioClip>& clip) {
    AudioSource* player = _bgmPlayer.Get();
    if (player == nullptr) return;
    player->clip = clip;
    player->Play();
}

void VSoundManager::PlaySfx(const std::shared_ptr<const AudioClip>& clip, float gain) {
    if (!clip) return;
    for (std::size_t i = 0; i < _sfxPlayers.size(); ++i) {
        AudioSource* player = _sfxPlayers[i].Get();
        // Destroyed and busy players are both passed over; if the loop runs out, the effect is
        // dropped.
        if (player == nullptr || player->IsPlaying()) continue;
        sfxGains_[i] = gain;
        // Must be set on each start, because the player still carries the volume left by its
        // previous sound.
        player->volume = sfxVolumeNow_ * gain;
        player->clip = clip;
        player->Play();
        return;
    }
}

void VSoundManager::LogNotFound(std::string_view key) {
    engine::Log::Error("AudioClip " + std::string(key) + " is not found");
}

}  // namespace VT::MANAGER
