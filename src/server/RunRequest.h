#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace server {

/// A request the server refuses before storing anything: the HTTP status and one line.
struct RequestError {
    int status = 400;
    std::string message;
};

/// A POST /v1/runs body, checked: every field there with its type and range, the replay
/// decoded (within the size limits) and outlined (within the frame limit).
struct RunRequest {
    std::string version;
    std::uint32_t seed = 0;
    int score = 0;
    int games = 0;
    bool guide = false;
    std::string replayCompressed;  // the zlib bytes as sent
    std::string replayText;
    std::uint64_t lastFrame = 0;
    std::uint32_t replaySeed = 0;
};

/// The most games one run may hold.
inline constexpr int kMostGames = 100;

std::variant<RunRequest, RequestError> ParseRunRequest(std::string_view body);

/// Why `name` cannot be a display name (empty when it can): valid UTF-8, 1 to 20 code
/// points, no control characters, no space at either end.
std::string NameProblem(std::string_view name);

}  // namespace server
