#include "engine/audio/AudioClip.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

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
    // Beside the executable first, so an installed or moved game never reads the tree it was
    // built in; the build tree last, for the test programs that run from below it.
    std::vector<std::filesystem::path> candidates;
    if (char* found = SDL_GetBasePath()) {
        const std::filesystem::path base = found;
        SDL_free(found);
        candidates.push_back(base / "assets");
#ifdef DROP_ELEVEN_INSTALLED_ASSETS
        candidates.push_back((base / DROP_ELEVEN_INSTALLED_ASSETS).lexically_normal());
#endif
    }
#ifdef DROP_ELEVEN_BUILD_ASSETS
    candidates.emplace_back(DROP_ELEVEN_BUILD_ASSETS);
#endif
    std::error_code ignored;
    for (const std::filesystem::path& candidate : candidates)
        if (std::filesystem::is_directory(candidate, ignored)) return candidate;

    // Every file then fails on its own; this one line says why, once.
    static std::once_flag warned;
    std::call_once(warned, [&] {
        std::string looked;
        for (const std::filesystem::path& candidate : candidates)
            looked += (looked.empty() ? "" : ", ") + candidate.string();
        Log::Warning("Assets: no assets directory found (looked in " +
                     (looked.empty() ? std::string("no place") : looked) +
                     "); DROP_ELEVEN_ASSETS can name one");
    });
    return candidates.empty() ? std::filesystem::path("assets") : candidates.front();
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
