#include "engine/audio/AudioClip.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "engine/audio/AudioSystem.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/MessageText.h"
#include "engine/storage/FileRead.h"

namespace engine {

namespace {

// Bytes per sample frame of an SDL audio format with `channels` channels.
int FrameBytes(SDL_AudioFormat format, int channels) {
    return static_cast<int>(SDL_AUDIO_BITSIZE(format) / 8) * channels;
}

std::uint32_t ReadLittleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void WriteLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}

// SDL reserves what a chunk's header claims before it reads it: a 2 KB file whose data chunk
// claims 4 GB took 4 GB of address space. A claim past the end of the file is cut to what is
// there, which is all SDL would have read anyway.
void CutClaimsToTheFile(std::string& wav) {
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0) return;
    const auto left = [&](std::size_t from) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(wav.size() - from, UINT32_MAX));
    };
    if (ReadLittleEndian32(wav, 4) > left(8)) WriteLittleEndian32(wav, 4, left(8));
    std::size_t at = 12;
    // SDL itself gives up after 10000 chunks.
    for (int chunk = 0; chunk < 10000 && at + 8 <= wav.size(); ++chunk) {
        const std::uint32_t claimed = ReadLittleEndian32(wav, at + 4);
        if (claimed > left(at + 8)) {
            WriteLittleEndian32(wav, at + 4, left(at + 8));
            return;
        }
        at += 8 + static_cast<std::size_t>(claimed) + (claimed & 1u);
    }
}

// What an Ogg Vorbis file's pages say of its sound: the identification header's rate and
// channels, and the last page's granule position, which is the stream's length in frames.
struct OggVorbis {
    std::string problem;  // empty when the rest holds
    int frequency = 0;
    int channels = 0;
    std::uint64_t frames = 0;
};

std::uint64_t ReadLittleEndian64(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint64_t>(ReadLittleEndian32(bytes, at + 4)) << 32 |
           ReadLittleEndian32(bytes, at);
}

OggVorbis ReadOggVorbis(const std::string& ogg) {
    OggVorbis vorbis;
    std::size_t at = 0;
    bool first = true;
    std::uint32_t serial = 0;
    while (at < ogg.size()) {
        if (ogg.size() - at < 27 || ogg.compare(at, 4, "OggS") != 0) {
            vorbis.problem = "a page is cut short or damaged";
            return vorbis;
        }
        const std::size_t segments = static_cast<unsigned char>(ogg[at + 26]);
        if (ogg.size() - at - 27 < segments) {
            vorbis.problem = "a page is cut short";
            return vorbis;
        }
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(ogg[at + 27 + i]);
        const std::size_t bodyAt = at + 27 + segments;
        if (ogg.size() - bodyAt < body) {
            vorbis.problem = "a page is cut short";
            return vorbis;
        }
        const std::uint32_t pageSerial = ReadLittleEndian32(ogg, at + 14);
        if (first) {
            // The identification header: type 1, "vorbis", version 0, channels, rate.
            if (body < 16 || ogg.compare(bodyAt, 7, "\x01vorbis") != 0 ||
                ReadLittleEndian32(ogg, bodyAt + 7) != 0) {
                vorbis.problem = "it is not Ogg Vorbis";
                return vorbis;
            }
            vorbis.channels = static_cast<unsigned char>(ogg[bodyAt + 11]);
            vorbis.frequency = static_cast<int>(
                std::min<std::uint32_t>(ReadLittleEndian32(ogg, bodyAt + 12), INT_MAX));
            serial = pageSerial;
            first = false;
        } else if (pageSerial != serial) {
            // A chained or multiplexed file: its length is not one stream's.
            vorbis.problem = "it holds more than one stream";
            return vorbis;
        }
        const std::uint64_t granule = ReadLittleEndian64(ogg, at + 6);
        // All ones: no packet ends on this page.
        if (granule != UINT64_MAX) vorbis.frames = granule;
        at = bodyAt + body;
    }
    if (first) vorbis.problem = "it is empty";
    return vorbis;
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
            looked += (looked.empty() ? "" : ", ") +
                      MessageText::Quoted(candidate.string(), MessageText::kMostShownOfPath);
        Log::Warning("Assets: no assets directory found (looked in " +
                     (looked.empty() ? std::string("no place") : looked) +
                     "); DROP_ELEVEN_ASSETS can name one");
    });
    return candidates.empty() ? std::filesystem::path("assets") : candidates.front();
}

std::shared_ptr<AudioClip> AudioClip::FromFile(std::string name, const std::filesystem::path& file,
                                               bool forDevice) {
    const std::string shown = MessageText::Quoted(file.string(), MessageText::kMostShownOfPath);
    // Read once, whole and bounded: what is judged below is what the mixer gets.
    FileRead read = FileRead::Whole(file, kMostFileBytes);
    if (read.outcome == FileRead::Outcome::Missing) {
        Log::Warning("AudioClip: " + shown + " is missing");
        return nullptr;
    }
    if (!read.Ok()) {
        Log::Warning("AudioClip: " + shown + " cannot be read: " + read.Problem());
        return nullptr;
    }
    // The page's music is Ogg Vorbis, which grows many times over once decoded: its length
    // comes from its pages, checked against what the decoder gives below.
    const bool vorbis = read.content.compare(0, 4, "OggS") == 0;
    SDL_AudioSpec wavFormat{};
    double seconds = 0.0;
    if (vorbis) {
        const OggVorbis ogg = ReadOggVorbis(read.content);
        if (!ogg.problem.empty() || ogg.frequency <= 0 || ogg.channels <= 0) {
            Log::Warning("AudioClip: " + shown + " is not a readable Ogg Vorbis (" +
                         (ogg.problem.empty() ? "no sample rate or channels" : ogg.problem) + ")");
            return nullptr;
        }
        wavFormat.freq = ogg.frequency;
        seconds = static_cast<double>(ogg.frames) / ogg.frequency;
    } else {
        CutClaimsToTheFile(read.content);
        // The samples actually there, not what the header claims: a damaged header may say
        // 1 Hz or a data chunk larger than the file.
        Uint8* buffer = nullptr;
        Uint32 bytes = 0;
        if (SDL_LoadWAV_RW(
                SDL_RWFromConstMem(read.content.data(), static_cast<int>(read.content.size())), 1,
                &wavFormat, &buffer, &bytes) == nullptr) {
            Log::Warning("AudioClip: " + shown + " is not a readable WAV (" + SDL_GetError() + ")");
            return nullptr;
        }
        SDL_FreeWAV(buffer);
        if (wavFormat.freq <= 0 || FrameBytes(wavFormat.format, wavFormat.channels) <= 0) {
            Log::Warning("AudioClip: " + shown + " gives no sample rate or sample size");
            return nullptr;
        }
        const double frames = std::floor(static_cast<double>(bytes) /
                                         FrameBytes(wavFormat.format, wavFormat.channels));
        seconds = frames / wavFormat.freq;
    }

    // Converted for the device, the same frames at its rate and format. Judged headless too, so
    // that a clip plays (or stays silent) the same in every run.
    int frequency = AudioSystem::kFrequency;
    Uint16 format = MIX_DEFAULT_FORMAT;
    int channels = AudioSystem::kChannels;
    if (forDevice) Mix_QuerySpec(&frequency, &format, &channels);
    const double converted = std::ceil(seconds * frequency) * FrameBytes(format, channels);
    if (converted > static_cast<double>(kMostConvertedBytes) ||
        (!vorbis &&
         converted > static_cast<double>(kMostGrowth) * static_cast<double>(read.content.size()))) {
        char figures[160];
        std::snprintf(figures, sizeof figures,
                      " is %.1f s of sound at %d Hz: %.0f MiB once converted for the sound "
                      "device, over the %s (or %d times its file) a clip may take",
                      seconds, wavFormat.freq, std::ceil(converted / (1024.0 * 1024.0)),
                      FileRead::SizeText(kMostConvertedBytes).c_str(), kMostGrowth);
        Log::Warning("AudioClip: " + shown + figures + "; it plays as silence");
        return nullptr;
    }
    if (!forDevice)
        return std::shared_ptr<AudioClip>(
            new AudioClip(std::move(name), static_cast<float>(seconds), nullptr));

    Mix_Chunk* chunk = Mix_LoadWAV_RW(
        SDL_RWFromConstMem(read.content.data(), static_cast<int>(read.content.size())), 1);
    if (chunk == nullptr) {
        Log::Warning("AudioClip: " + shown + " is not a readable " +
                     (vorbis ? "Ogg Vorbis" : "WAV") + " (" + Mix_GetError() + ")");
        return nullptr;
    }
    // Decoded, an Ogg must be the length its pages gave (within a second), or it is not the
    // file judged above.
    if (vorbis &&
        static_cast<double>(chunk->alen) > converted + frequency * FrameBytes(format, channels)) {
        Log::Warning("AudioClip: " + shown +
                     " decodes to more than its pages say; it plays as silence");
        Mix_FreeChunk(chunk);
        return nullptr;
    }
    // The chunk is in the device's format, so its length comes from that format.
    const double deviceFrames = static_cast<double>(chunk->alen) / FrameBytes(format, channels);
    return std::shared_ptr<AudioClip>(
        new AudioClip(std::move(name), static_cast<float>(deviceFrames / frequency), chunk));
}

AudioClip::AudioClip(std::string name, float length, Mix_Chunk* chunk)
    : name_(std::move(name)), length_(length), chunk_(chunk) {}

AudioClip::~AudioClip() {
    if (chunk_ != nullptr) Mix_FreeChunk(chunk_);
}

}  // namespace engine
