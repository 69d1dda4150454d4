#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct Mix_Chunk;

namespace engine {

/// A sound loaded from a WAV file of the game's assets. Clips are shared and immutable.
class AudioClip {
public:
    /// The clip at a resource path: "sounds/merge" is `<assets>/sounds/merge.wav`. Loaded once
    /// per engine and shared after that. nullptr, with a warning naming the file, when the
    /// file is missing, is not a readable WAV, or would grow past kMostConvertedBytes or
    /// kMostGrowth times its size once converted for the sound device.
    static std::shared_ptr<const AudioClip> Load(std::string_view resourcePath);
    /// Where resource paths are looked up: $DROP_ELEVEN_ASSETS, else the first directory found
    /// of `assets/` next to the executable, the installed share directory relative to it
    /// (`../share/drop-eleven/assets` by default) and the build tree's assets. When none is
    /// there: the first of them, after one warning naming every place looked in.
    static std::filesystem::path AssetsDirectory();

    /// The most a WAV file may hold: the game's longest, its music, is under 1 MiB.
    static constexpr std::uint64_t kMostFileBytes = 64 * 1024 * 1024;
    /// The most a clip may take once converted for the device: six minutes of 44.1 kHz stereo.
    static constexpr std::uint64_t kMostConvertedBytes = 64 * 1024 * 1024;
    /// How many times its file a converted clip may grow: 8-bit mono at 4 kHz grows 44 times,
    /// while a damaged header claiming 1 Hz would make each sample a second of sound.
    static constexpr int kMostGrowth = 64;

    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    /// The resource path it was loaded by.
    const std::string& Name() const { return name_; }
    /// Seconds of sound.
    float Length() const { return length_; }

private:
    friend class AudioSystem;

    /// Reads `file`; with `forDevice` the samples are converted for the open mixer, otherwise
    /// only the length is kept. nullptr, after a warning, on failure.
    static std::shared_ptr<AudioClip> FromFile(std::string name, const std::filesystem::path& file,
                                               bool forDevice);
    AudioClip(std::string name, float length, Mix_Chunk* chunk);

    std::string name_;
    float length_;
    Mix_Chunk* chunk_;
    // A failure to play it has been reported: it is reported once.
    mutable bool playWarned_ = false;
};

}  // namespace engine
