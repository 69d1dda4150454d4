#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace server {

/// A request the server refuses before storing anything: the HTTP status and one line.
struct RequestError {
    int status = 400;
    std::string message;
};

/// The most levels a request body may nest: the API's bodies are flat objects.
inline constexpr int kMostJsonDepth = 4;

/// `body` as JSON, or a discarded value when it is not JSON or nests deeper than
/// kMostJsonDepth. A deeper body is given up at its first level too deep, before any value is
/// built: a body of nothing but brackets costs neither time nor memory.
nlohmann::json ParseRequestJson(std::string_view body);

/// A POST /v1/runs body, checked: every field there with its type and range, the replay
/// decoded (within the size limits), outlined (within the frame limit) and parsed, holding one
/// game on the run's seed.
struct RunRequest {
    std::string version;
    std::string session;
    std::uint32_t seed = 0;
    int score = 0;
    int games = 0;
    bool guide = false;
    bool autoplay = false;
    std::string replayCompressed;  // the zlib bytes as sent
    std::string replayText;
    /// SHA-256 of the replay's canonical text: the run's identity, however its text is spelled.
    std::string replayHash;
    double playSeconds = 0;
};

/// `early`, when given, judges the fields before the replay is decoded: a refusal it gives
/// costs no inflating or parsing.
std::variant<RunRequest, RequestError> ParseRunRequest(
    std::string_view body,
    const std::function<std::optional<RequestError>(const RunRequest&)>& early = {});

/// A display name as the server keeps it, or why it cannot be one.
struct CheckedName {
    std::string name;  // normalised
    std::string key;   // what look-alike names share
    std::string problem;
};
CheckedName CheckName(std::string_view typed);
/// The key of a name kept before (whatever rule it was given under).
std::string NameKeyOf(std::string_view kept);

}  // namespace server
