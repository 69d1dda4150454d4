#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace audio_test {

/// Writes a PCM WAV of `frames` silent sample frames in the given format. `claimedDataBytes`,
/// when given, is what its header says the data chunk holds (a damaged or cut file).
inline void WriteWav(const std::filesystem::path& file, int frequency, int channels,
                     int bitsPerSample, std::uint32_t frames,
                     std::optional<std::uint32_t> claimedDataBytes = std::nullopt) {
    auto put = [](std::string& bytes, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    };
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(channels * bitsPerSample / 8);
    const std::uint32_t dataBytes = frames * frameBytes;
    std::string bytes = "RIFF";
    put(bytes, 36 + claimedDataBytes.value_or(dataBytes), 4);
    bytes += "WAVEfmt ";
    put(bytes, 16, 4);
    put(bytes, 1, 2);
    put(bytes, static_cast<std::uint32_t>(channels), 2);
    put(bytes, static_cast<std::uint32_t>(frequency), 4);
    put(bytes, static_cast<std::uint32_t>(frequency) * frameBytes, 4);
    put(bytes, frameBytes, 2);
    put(bytes, static_cast<std::uint32_t>(bitsPerSample), 2);
    bytes += "data";
    put(bytes, claimedDataBytes.value_or(dataBytes), 4);
    // 8-bit PCM is unsigned: its silence is 128.
    bytes.append(dataBytes, bitsPerSample == 8 ? static_cast<char>(128) : '\0');
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

/// Sets an environment variable for its lifetime, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before setenv, which may invalidate the pointer from getenv. hadOld_ keeps an
        // empty value apart from an unset one.
        if (const char* old = std::getenv(name)) {
            hadOld_ = true;
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (hadOld_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool hadOld_ = false;
    std::string old_;
};

}  // namespace audio_test
