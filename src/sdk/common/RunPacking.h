#pragma once

#include <string>
#include <string_view>

namespace sdk {

/// How a run's replay travels to the leaderboard server: zlib (RFC 1950) data, in standard
/// base64 (with padding, no line breaks). The client packs with these; the server unpacks with
/// its own bounded readers.
std::string EncodeBase64(std::string_view bytes);
/// `text` deflated at the best compression, or empty when zlib fails.
std::string Deflate(std::string_view text);

}  // namespace sdk
