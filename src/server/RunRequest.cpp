/*
 * Turns the body of a run submission into a checked RunRequest, or into a RequestError carrying
 * the HTTP status to answer with. The work goes from cheap to costly: a JSON depth pass, the plain
 * fields, the caller's own check, then base64, inflating, scanning and parsing the replay. The
 * parsed replay is then held against the claimed seed, and its hash and play time are taken from
 * it. Separate helpers check a player's name and derive the key for it.
 */
#include "server/RunRequest.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "app/InputRecording.h"
#include "sdk/games/PlayerName.h"
#include "server/Crypto.h"
#include "server/ReplayCodec.h"
#include "server/Session.h"

namespace server {

namespace {
using Json = nlohmann::json;

RequestError Bad(std::string message) {
    return RequestError{400, std::move(message)};
}

// Reads without building anything and stops at the first level past the limit.
class DepthCheck final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Enter(); }
    bool end_array() override { return Leave(); }
    // False here makes sax_parse fail, so malformed JSON and JSON nested too deep end the same way
    // for the caller.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Objects and arrays share one count, so [{"a":[]}] reaches depth 3. Exactly kMostJsonDepth
    // open levels pass; one more returns false, which stops the parser at once.
    bool Enter() { return ++depth_ <= kMostJsonDepth; }
    bool Leave() {
        --depth_;
        return true;
    }
    int depth_ = 0;
};
}  // namespace

// Parses in two passes, so no tree is built for a body that is nested too deep. Failure of either
// pass gives a discarded value rather than an exception.
Json ParseRequestJson(std::string_view body) {
    DepthCheck check;
    if (!Json::sax_parse(body.begin(), body.end(), &check, Json::input_format_t::json, true, false))
        return Json(Json::value_t::discarded);
    return Json::parse(body.begin(), body.end(), nullptr, false);
}

std::variant<RunRequest, RequestError> ParseRunRequest(
    std::string_view body,
    const std::function<std::optional<RequestError>(const RunRequest&)>& early) {
    const Json json = ParseRequestJson(body);
    if (json.is_discarded() || !json.is_object()) return Bad("the body is not a JSON object");
    RunRequest run;
    // The pointer leads into `json` and lives as long as it does. A missing field gives nullptr,
    // while a JSON null gives a real pointer that then fails the type check.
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

    const Json* session = field("session");
    if (session == nullptr || !session->is_string() ||
        session->get_ref<const std::string&>().empty() ||
        session->get_ref<const std::string&>().size() > kMostSessionChars)
        return Bad("\"session\" must be the session the game was played on (POST /v1/sessions)");
    run.session = session->get<std::string>();

    const Json* seed = field("seed");
    // 1.0 is a float to the parser and is refused. An unsigned value above the int64 range turns
    // negative in get, so 18446744073709551615 reads as -1 and is caught by the test below zero.
    if (seed == nullptr || !seed->is_number_integer() || seed->get<std::int64_t>() < 0 ||
        seed->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
        return Bad("\"seed\" must be a whole number from 0 to 4294967295");
    run.seed = static_cast<std::uint32_t>(seed->get<std::int64_t>());

    const Json* score = field("score");
    if (score == nullptr || !score->is_number_integer() || score->get<std::int64_t>() < 0 ||
        score->get<std::int64_t>() > std::numeric_limits<int>::max())
        return Bad("\"score\" must be a whole number from 0");
    run.score = static_cast<int>(score->get<std::int64_t>());

    // A run is one game, from its own start.
    const Json* games = field("games");
    if (games == nullptr || !games->is_number_integer() || games->get<std::int64_t>() != 1)
        return Bad("\"games\" must be 1: a run is one game");
    run.games = 1;

    const Json* guide = field("guide");
    if (guide == nullptr || !guide->is_boolean()) return Bad("\"guide\" must be true or false");
    run.guide = guide->get<bool>();

    // The one optional field: when absent, run.autoplay keeps its default.
    if (const Json* autoplay = field("autoplay")) {
        if (!autoplay->is_boolean()) return Bad("\"autoplay\" must be true or false");
        run.autoplay = autoplay->get<bool>();
    }

    const Json* replay = field("replay");
    if (replay == nullptr || !replay->is_string())
        return Bad("\"replay\" must be the base64 of the zlib-compressed replay");
    // Runs before the costly replay work, so a refusal here saves the decoding. At this point
    // `run` has its plain fields, but no replay bytes, text, hash or play time yet.
    if (early)
        if (auto refused = early(run)) return *std::move(refused);
    if (!DecodeBase64(replay->get_ref<const std::string&>(), run.replayCompressed))
        return Bad("\"replay\" is not valid base64");
    DecodedReplay decoded = Inflate(run.replayCompressed, kMostReplayBytes);
    if (!decoded.error.empty())
        return RequestError{decoded.tooLarge ? 413 : 400, std::move(decoded.error)};
    // Only the size verdict is used here; the full parse below judges the text itself.
    const ReplayOutline outline = ScanReplay(decoded.text);
    if (outline.tooLarge) return RequestError{413, outline.error};
    // Parsed here, not first when played: its identity and its play time are the events'.
    auto parsed = app::InputRecording::Parse(decoded.text);
    if (const auto* error = std::get_if<std::string>(&parsed))
        return Bad("the replay does not parse: " + *error);
    const auto& recording = std::get<app::InputRecording>(parsed);
    if (recording.seed != run.seed)
        return Bad("the replay's seed " + std::to_string(recording.seed) + " is not the run's " +
                   std::to_string(run.seed));
    // Each game line reseeds the game: another seed there would play a game the session never
    // gave, and a second one a second game.
    int gameLines = 0;
    // With run seed 7, a single game event on seed 7 passes; a second is refused even if it is
    // also on 7.
    for (const auto& event : recording.events) {
        if (event.source != app::InputRecording::Source::Game) continue;
        if (++gameLines > 1) return Bad("the replay holds more than one game");
        if (event.gameSeed != run.seed)
            return Bad("the replay's game starts on seed " + std::to_string(event.gameSeed) +
                       ", not the run's " + std::to_string(run.seed));
    }
    // Hashed from the canonical text, not the bytes sent, so compressing the same recording
    // differently does not change its hash.
    run.replayHash = crypto::Sha256Hex(recording.CanonicalText());
    run.playSeconds = recording.PlaySeconds();
    run.replayText = std::move(decoded.text);
    return run;
}

// The typed text is judged before it is normalized. When there is a problem, name and key stay
// empty; otherwise the key comes from the normalized name.
CheckedName CheckName(std::string_view typed) {
    CheckedName checked;
    checked.problem = sdk::games::NameProblem(typed);
    if (!checked.problem.empty()) return checked;
    checked.name = sdk::games::NormalizeName(typed);
    checked.key = sdk::games::NameKey(checked.name);
    return checked;
}

// Takes the same two steps as CheckName, so both give one key for the same name, but does not test
// for problems.
std::string NameKeyOf(std::string_view kept) {
    return sdk::games::NameKey(sdk::games::NormalizeName(kept));
}

}  // namespace server
