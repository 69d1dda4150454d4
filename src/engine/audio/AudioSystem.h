#pragma once

namespace engine {

/// The mixer: real (SDL2_mixer) when a device opens, otherwise silent. A silent mixer still
/// keeps every source playing for its clip's length of real time.
class AudioSystem {
public:
    /// `silent` skips the device altogether (headless runs).
    explicit AudioSystem(bool silent);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    bool IsSilent() const { return silent_; }

private:
    bool silent_;
};

}  // namespace engine
