/*
 * Checks the JSON body of a submitted run and turns it into a RunRequest, or into a RequestError
 * with an HTTP status and a message. Fields are checked one after another and the first bad one
 * ends the parse, so the cheap checks come before the replay is decoded and inflated. NameProblem
 * stands apart and puts the faults found by CheckPlayerName into words.
 */
#include "server/RunRequest.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "sdk/common/PlayerName.h"
#include "server/ReplayCodec.h"

namespace server {

namespace {
using Json = nlohmann::json;

RequestError Bad(std::string message) {
    return RequestError{400, std::move(message)};
}
}  // namespace

std::variant<RunRequest, RequestError> ParseRunRequest(std::string_view body) {
    // The final false turns exceptions off: malformed JSON comes back as a discarded value, tested
    // on the next line.
    const Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Bad("the body is not a JSON object");
    RunRequest run;
    // Gives null for a missing field, so each check tests that first. The pointer refers into
    // `json` and is good only while that lives.
    const auto field = [&](const char* name) -> const Json* {
        const auto found = json.find(name);
        return found == json.end() ? nullptr : &*found;
    };
    const Json* version = field("version");
    if (version == nullptr || !version->is_string() ||
        version->get_ref<const std::string&>().empty() ||
        version->get_ref<const std::string&>().size() > 64)
        return Bad("\"version\" must be the game's version string");
    run.version = version->get<std::string>();

    const Json* seed = field("seed");
    // The type is tested before get, which would throw on a string, for example. An integer above
    // the int64 range, such as 18446744073709551615, converts to a negative number and is refused
    // by the same test.
    if (seed == nullptr || !seed->is_number_integer() || seed->get<std::int64_t>() < 0 ||
        seed->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
        return Bad("\"seed\" must be a whole number from 0 to 4294967295");
    run.seed = static_cast<std::uint32_t>(seed->get<std::int64_t>());

    const Json* score = field("score");
    if (score == nullptr || !score->is_number_integer() || score->get<std::int64_t>() < 0 ||
        score->get<std::int64_t>() > std::numeric_limits<int>::max())
        return Bad("\"score\" must be a whole number from 0");
    run.score = static_cast<int>(score->get<std::int64_t>());

    const Json* games = field("games");
    if (games == nullptr || !games->is_number_integer() || games->get<std::int64_t>() < 1 ||
        games->get<std::int64_t>() > kMostGames)
        return Bad("\"games\" must be a whole number from 1 to " + std::to_string(kMostGames));
    run.games = static_cast<int>(games->get<std::int64_t>());

    const Json* guide = field("guide");
    if (guide == nullptr || !guide->is_boolean()) return Bad("\"guide\" must be true or false");
    run.guide = guide->get<bool>();

    const Json* replay = field("replay");
    if (replay == nullptr || !replay->is_string())
        return Bad("\"replay\" must be the base64 of the zlib-compressed replay");
    // The compressed bytes stay in the run beside the inflated text, so both forms are at hand
    // later.
    if (!DecodeBase64(replay->get_ref<const std::string&>(), run.replayCompressed))
        return Bad("\"replay\" is not valid base64");
    DecodedReplay decoded = Inflate(run.replayCompressed, kMostReplayBytes);
    // Going over the inflated limit answers 413; data that is not valid zlib answers 400.
    if (!decoded.error.empty())
        return RequestError{decoded.tooLarge ? 413 : 400, std::move(decoded.error)};
    const ReplayOutline outline = ScanReplay(decoded.text);
    if (outline.tooLarge) return RequestError{413, outline.error};
    // A replay that parses badly is still a run: it is stored and refused with the reason.
    run.lastFrame = outline.lastFrame;
    // The seed read from the replay is kept apart from the one the client stated in "seed"; the
    // two are not compared here.
    run.replaySeed = outline.seed;
    // Moved only now because ScanReplay reads this text through a view; the outline holds its own
    // copies.
    run.replayText = std::move(decoded.text);
    return run;
}

// An empty result means the name is acceptable.
std::string NameProblem(std::string_view name) {
    switch (sdk::CheckPlayerName(name)) {
        case sdk::NameFault::None:
            return {};
        case sdk::NameFault::Empty:
            return "a name needs at least one character";
        case sdk::NameFault::TooLong:
            return "a name has at most 20 characters";
        case sdk::NameFault::NotUtf8:
            return "a name must be valid UTF-8";
        case sdk::NameFault::ControlCharacter:
            return "a name may not hold control characters";
        case sdk::NameFault::EdgeSpace:
            return "a name may not start or end with a space";
    }
    return {};
}

}  // namespace server
