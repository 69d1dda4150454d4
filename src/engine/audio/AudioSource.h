#pragma once

#include <memory>

#include "engine/core/Component.h"

namespace engine {

class AudioClip;
class AudioSystem;

/// Plays a clip on a mixer channel of its own. Deactivating, disabling or destroying it stops
/// the sound.
class AudioSource : public Component {
public:
    AudioSource();
    ~AudioSource() override;

    /// What Play starts. Changing it does not touch a sound already playing.
    std::shared_ptr<const AudioClip> clip;
    /// Read by Play: a looping sound plays until stopped.
    bool loop = false;
    /// 0..1; follows into a sound already playing.
    float volume = 1.0f;
    /// Silences without stopping: a muted sound goes on, unheard, for its clip's length.
    bool mute = false;
    /// Plays the clip each time the source becomes active and enabled.
    bool playOnAwake = true;

    /// Starts the clip from its start, restarting it if it is playing. Without a clip, or
    /// while the source is not active and enabled, it plays nothing (and stops what played).
    void Play();
    void Stop();
    /// A one-shot plays for its clip's length of real time (the time scale does not matter);
    /// a looping one until stopped.
    bool IsPlaying() const;
    /// The level the mixer channel has now: `volume` clamped to 0..1, 0 when muted. The fields
    /// reach the channel at Play and at every late update.
    float ChannelVolume() const { return channelVolume_; }
    /// The mixer channel, this source's alone while it lives.
    int Channel() const { return channel_; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnLateUpdate() override;

private:
    void ApplyVolume();

    AudioSystem& audio_;
    int channel_;
    // Kept while it plays, so the samples outlive a change of `clip`.
    std::shared_ptr<const AudioClip> playing_;
    bool looping_ = false;
    double endTime_ = 0.0;
    float channelVolume_ = -1.0f;
};

}  // namespace engine
