#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/common/RunPacking.h"

namespace server {

/// The most the server takes of a replay: inflated bytes and frames (two hours at 60 fps).
inline constexpr std::size_t kMostReplayBytes = 16 * 1024 * 1024;
inline constexpr std::uint64_t kMostReplayFrames = 2 * 60 * 60 * 60;

/// What a decode gives: the replay text, or why not (`tooLarge` for the limits, which the
/// server answers with 413 rather than 400).
struct DecodedReplay {
    std::string text;
    std::string error;
    bool tooLarge = false;
};

/// Standard base64 (with padding, no line breaks); false for anything else.
bool DecodeBase64(std::string_view base64, std::string& bytes);
using sdk::EncodeBase64;
/// zlib (RFC 1950) data inflated, never past `most` bytes.
DecodedReplay Inflate(std::string_view compressed, std::size_t most);
using sdk::Deflate;

/// base64(zlib(replay text)) → the replay text, checked only for size; then ScanReplay.
DecodedReplay DecodeReplay(std::string_view base64);

/// A first look at replay text, without playing it: its seed line and its last frame.
struct ReplayOutline {
    std::uint32_t seed = 0;
    std::uint64_t lastFrame = 0;
    std::string error;  // empty when the outline holds
    bool tooLarge = false;
};
ReplayOutline ScanReplay(std::string_view text);

}  // namespace server
