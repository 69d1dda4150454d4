#include "engine/audio/AudioSource.h"

#include <algorithm>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Engine.h"
#include "engine/core/Time.h"

namespace engine {

AudioSource::AudioSource()
    : audio_(Engine::Current().Audio()), channel_(audio_.AcquireChannel()), channelVolume_(1.0f) {}

AudioSource::~AudioSource() {
    // The engine clears its scene before its mixer goes, so the mixer is still here.
    audio_.ReleaseChannel(channel_);
}

void AudioSource::Play() {
    Stop();
    if (!clip || !IsActiveAndEnabled()) return;
    playing_ = clip;
    looping_ = loop;
    endTime_ = Time::UnscaledTime() + static_cast<double>(playing_->Length());
    ApplyVolume();
    audio_.Play(channel_, *playing_, looping_);
}

void AudioSource::Stop() {
    if (!playing_) return;
    audio_.Halt(channel_);
    playing_.reset();
}

bool AudioSource::IsPlaying() const {
    return playing_ && (looping_ || Time::UnscaledTime() < endTime_);
}

void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() {
    Stop();
}

void AudioSource::OnLateUpdate() {
    ApplyVolume();
}

void AudioSource::ApplyVolume() {
    // Written so that a NaN volume reads as silence rather than reaching the mixer.
    const float level = mute || !(volume > 0.0f) ? 0.0f : std::min(volume, 1.0f);
    if (level == channelVolume_) return;
    channelVolume_ = level;
    audio_.SetVolume(channel_, level);
}

}  // namespace engine
