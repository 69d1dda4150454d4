#include "engine/audio/AudioSystem.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/audio/AudioClip.h"
#include "engine/core/Log.h"

namespace engine {

namespace {
// Samples per device buffer: about 23 ms at 44.1 kHz, short enough for a tap to sound at once.
constexpr int kChunkSize = 1024;
}  // namespace

AudioSystem::AudioSystem(bool silent) : silent_(silent) {
    if (silent_) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("Audio: no sound device (") + SDL_GetError() +
                     "); the game plays on silently");
        silent_ = true;
        return;
    }
    if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, kChannels, kChunkSize) != 0) {
        Log::Warning(std::string("Audio: cannot open the sound device (") + Mix_GetError() +
                     "); the game plays on silently");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        silent_ = true;
    }
}

AudioSystem::~AudioSystem() {
    if (silent_) return;
    Mix_HaltChannel(-1);
    // The cache lets go of its clips before the device closes; a clip still held elsewhere
    // frees its samples later, which the mixer allows once closed.
    clips_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::shared_ptr<const AudioClip> AudioSystem::Load(std::string_view resourcePath) {
    if (auto found = clips_.find(resourcePath); found != clips_.end()) return found->second;
    if (resourcePath.empty()) {
        Log::Warning("AudioClip: an empty resource path names no file");
        return nullptr;
    }
    const std::filesystem::path base = AudioClip::AssetsDirectory() / resourcePath;
    std::filesystem::path file = base;
    file += ".wav";
    // The page packs its music as Ogg Vorbis: where no WAV is, an Ogg of the same name.
    std::filesystem::path ogg = base;
    ogg += ".ogg";
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored) && std::filesystem::exists(ogg, ignored))
        file = ogg;
    // A failure is not kept: the file may be there next time.
    std::shared_ptr<const AudioClip> clip =
        AudioClip::FromFile(std::string(resourcePath), file, !silent_);
    if (clip) clips_.emplace(std::string(resourcePath), clip);
    return clip;
}

int AudioSystem::AcquireChannel() {
    int channel;
    if (!freeChannels_.empty()) {
        channel = freeChannels_.back();
        freeChannels_.pop_back();
    } else {
        channel = channelCount_++;
        if (!silent_ && Mix_AllocateChannels(-1) < channelCount_)
            Mix_AllocateChannels(channelCount_);
    }
    SetVolume(channel, 1.0f);
    return channel;
}

void AudioSystem::ReleaseChannel(int channel) {
    Halt(channel);
    freeChannels_.push_back(channel);
}

void AudioSystem::Play(int channel, const AudioClip& clip, bool loop) {
    if (silent_ || clip.chunk_ == nullptr) return;
    // A clip that cannot play fails the same way every time it is played (at every merge, say):
    // it is said once.
    if (clip.chunk_->alen == 0) {
        // The mixer refuses an empty chunk with a message about frames; this says what it is.
        if (!std::exchange(clip.playWarned_, true))
            Log::Warning("Audio: " + clip.Name() + " has no samples; it plays as silence");
        return;
    }
    if (channel >= 0) {
        if (looping_.size() <= static_cast<std::size_t>(channel)) looping_.resize(channel + 1);
        looping_[static_cast<std::size_t>(channel)] = loop;
    }
    if (Mix_PlayChannel(channel, clip.chunk_, loop ? -1 : 0) < 0 &&
        !std::exchange(clip.playWarned_, true))
        Log::Warning("Audio: cannot play " + clip.Name() + ": " + Mix_GetError());
}

void AudioSystem::SetMuted(bool muted) {
    if (muted == muted_) return;
    muted_ = muted;
    if (silent_) return;
    if (!muted)
        for (std::size_t channel = 0; channel < looping_.size(); ++channel)
            if (!looping_[channel]) Mix_HaltChannel(static_cast<int>(channel));
    Mix_MasterVolume(muted ? 0 : MIX_MAX_VOLUME);
}

void AudioSystem::Halt(int channel) {
    if (!silent_) Mix_HaltChannel(channel);
}

void AudioSystem::SetVolume(int channel, float volume) {
    if (silent_) return;
    Mix_Volume(channel, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) *
                                                     static_cast<float>(MIX_MAX_VOLUME))));
}

}  // namespace engine
