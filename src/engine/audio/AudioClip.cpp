#include "engine/audio/AudioClip.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <system_error>

#include "engine/audio/AudioSystem.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace engine {

namespace {

// Bytes per sample frame of an SDL audio format with `channels` channels.
int FrameBytes(SDL_AudioFormat format, int channels) {
    return static_cast<int>(SDL_AUDIO_BITSIZE(format) / 8) * channels;
}

}  // namespace

std::shared_ptr<const AudioClip> AudioClip::Load(std::string_view resourcePath) {
    return Engine::Current().Audio().Load(resourcePath);
}

std::filesystem::path AudioClip::AssetsDirectory() {
    if (const char* set = std::getenv("DROP_ELEVEN_ASSETS"); set != nullptr && *set != '\0')
        return set;
    std::error_code ignored;
#ifdef DROP_ELEVEN_BUILD_ASSETS
    if (std::filesystem::is_directory(DROP_ELEVEN_BUILD_ASSETS, ignored))
        return DROP_ELEVEN_BUILD_ASSETS;
#endif
    std::filesystem::path base;
    if (char* found = SDL_GetBasePath()) {
        base = found;
        SDL_free(found);
    }
    return base / "assets";
}

std::shared_ptr<AudioClip> AudioClip::FromFile(std::string name, const std::filesystem::path& file,
                                               bool forDevice) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        Log::Warning("AudioClip: " + file.string() + " is missing");
        return nullptr;
    }
    if (forDevice) {
        Mix_Chunk* chunk = Mix_LoadWAV(file.string().c_str());
        if (chunk == nullptr) {
            Log::Warning("AudioClip: " + file.string() + " is not a readable WAV (" +
                         Mix_GetError() + ")");
            return nullptr;
        }
        // The chunk is in the device's format, so its length comes from that format.
        int frequency = 0;
        Uint16 format = 0;
        int channels = 0;
        Mix_QuerySpec(&frequency, &format, &channels);
        const double frames = static_cast<double>(chunk->alen) / FrameBytes(format, channels);
        return std::shared_ptr<AudioClip>(
            new AudioClip(std::move(name), static_cast<float>(frames / frequency), chunk));
    }
    // Silent: the samples are read only to learn the length, then let go.
    SDL_AudioSpec wavFormat;
    Uint8* buffer = nullptr;
    Uint32 bytes = 0;
    if (SDL_LoadWAV(file.string().c_str(), &wavFormat, &buffer, &bytes) == nullptr) {
        Log::Warning("AudioClip: " + file.string() + " is not a readable WAV (" + SDL_GetError() +
                     ")");
        return nullptr;
    }
    SDL_FreeWAV(buffer);
    const double frames =
        static_cast<double>(bytes) / FrameBytes(wavFormat.format, wavFormat.channels);
    return std::shared_ptr<AudioClip>(
        new AudioClip(std::move(name), static_cast<float>(frames / wavFormat.freq), nullptr));
}

AudioClip::AudioClip(std::string name, float length, Mix_Chunk* chunk)
    : name_(std::move(name)), length_(length), chunk_(chunk) {}

AudioClip::~AudioClip() {
    if (chunk_ != nullptr) Mix_FreeChunk(chunk_);
}

}  // namespace engine
