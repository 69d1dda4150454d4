#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AudioClip;

/// The mixer: real (SDL2_mixer, 44.1 kHz stereo) when a device opens, otherwise silent. A
/// silent mixer still keeps every source playing for its clip's length of real time, so the
/// playing state is the same either way. Each audio source gets a mixer channel of its own.
class AudioSystem {
public:
    /// `silent` skips the device altogether (headless runs). When the device cannot open, one
    /// warning says why and the mixer is silent from then on.
    explicit AudioSystem(bool silent);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    /// What the device is opened as: 16-bit samples at this rate and on this many channels.
    static constexpr int kFrequency = 44100;
    static constexpr int kChannels = 2;

    /// No device: nothing is heard, playing state is still kept.
    bool IsSilent() const { return silent_; }
    /// Channels handed out so far; released ones are handed out again before this grows.
    int ChannelCount() const { return channelCount_; }
    /// Muted, everything plays on as it would, unheard. Unmuted again, what loops (the music)
    /// is heard from where it is, and the sounds that played meanwhile are cut, so that none
    /// of them is heard late.
    void SetMuted(bool muted);

private:
    friend class AudioClip;
    friend class AudioSource;

    std::shared_ptr<const AudioClip> Load(std::string_view resourcePath);
    int AcquireChannel();
    void ReleaseChannel(int channel);
    void Play(int channel, const AudioClip& clip, bool loop);
    void Halt(int channel);
    void SetVolume(int channel, float volume);

    bool silent_;
    int channelCount_ = 0;
    std::vector<int> freeChannels_;
    std::vector<bool> looping_;
    bool muted_ = false;
    std::map<std::string, std::shared_ptr<const AudioClip>, std::less<>> clips_;
};

}  // namespace engine
