/*
 * Turns the command-line arguments into an Options value, or into one message saying what was
 * wrong. Parse walks the list once from left to right and returns at the first argument it can't
 * accept, so a caller gets either a complete Options or an error text, never half of each. Numbers
 * and sizes are checked by the file-local helpers here, while scene names, leaderboard addresses
 * and player names are put to the modules that use them. Nothing is printed or started here: even
 * help and version only set a flag for the caller to act on.
 */
#include "app/CommandLine.h"

#include "engine/core/MessageText.h"
#include "scene/SceneCatalog.h"
#include "sdk/games/OnlineClient.h"
#include "sdk/games/PlayerName.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace app {

namespace {

// Accepts text only if the whole of it is one decimal number within min and max, both inclusive.
// std::from_chars ignores the locale and takes no leading space or plus sign, and for unsigned
// types no minus either. Empty text and a number too big for the type come back as errors, so
// nothing wraps around.
template <class Number>
std::optional<Number> ParseNumber(std::string_view text, Number min, Number max) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters: for "60x" from_chars reads 60 without error but
    // stops at the x, short of the end of the text.
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// A value as an error quotes it: the command line may hold anything, newlines and terminal
// escapes included.
std::string Shown(const std::string& value) {
    return engine::MessageText::Quoted(value);
}

// Splits at the first lowercase x: "540x960" has it at index 3, giving "540" and "960".
// "540x960x2" fails because "960x2" is not a whole number. Both outputs stay untouched unless both
// halves pass.
bool ParseSize(std::string_view text, int& width, int& height) {
    std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    auto w = ParseNumber<int>(text.substr(0, x), 100, 16384);
    // With the x as last character, as in "540x", x + 1 equals the length, which substr allows;
    // the empty rest then fails as a number.
    auto h = ParseNumber<int>(text.substr(x + 1), 100, 16384);
    if (!w || !h) return false;
    width = *w;
    height = *h;
    return true;
}

}  // namespace

// Kept by hand beside Parse: a new option needs a branch there and its lines here. The scene names
// are also written out here, whereas the error for --scene takes them from SceneCatalog.
std::string CommandLine::Usage() {
    return "usage: drop-eleven [options]\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "  --headless           no window and no audio device; fixed 1/60 s frames, as fast as "
           "it can\n"
           "  --frames N           quit after N frames\n"
           "  --games N            quit after the N-th game over\n"
           "  --seed N             seed of the random draw (default: from the clock)\n"
           "  --data-dir DIR       where the stored preferences live\n"
           "  --scene NAME         the scene to play: main (the game), sandbox (the engine at "
           "work) or extras (the framework extras)\n"
           "  --screenshot FILE    write the last frame as a PNG\n"
           "  --autoplay           a built-in player drops every ball and restarts after a game "
           "over\n"
           "  --stats              at exit, print one JSON line of run figures\n"
           "  --record FILE        write the pointer and key input, frame by frame\n"
           "  --replay FILE        play back a recorded run (its seed included)\n"
           "  --window WxH         window size in pixels\n"
           "  --fullscreen         fill the screen\n"
           "  --network KIND       report the internet as reachable through wifi or carrier, or "
           "as none\n"
           "  --no-ads             show no ads (the game's flow keeps its waits)\n"
           "  --leaderboard-url URL  send finished runs to the online leaderboard at URL (kept "
           "for later launches; \"off\" forgets it)\n"
           "  --player-name NAME   the name the online leaderboard shows\n"
           "  --test-game-replays DIR  for tests: write each game's replay, as the online "
           "leaderboard gets it, to DIR/game-N.replay\n";
}

// Options may come in any order, and a repeated one overwrites its earlier value. Since help and
// version don't stop the loop, a bad argument after them still yields an error.
std::variant<Options, std::string> CommandLine::Parse(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the option's value and moves i onto it, so the loop's own
        // step then passes it; call it once per option. It gives null at the end of the list. A
        // value isn't tested for leading dashes: "--data-dir --stats" names a directory "--stats".
        // The pointer refers into args, not to a copy.
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--fullscreen") {
            options.fullscreen = true;
        } else if (arg == "--frames") {
            const std::string* text = value();
            if (!text) return "--frames needs a number of frames";
            options.frames =
                ParseNumber<std::uint64_t>(*text, 0, std::numeric_limits<std::uint64_t>::max());
            // Tests whether a number was parsed, not whether it is nonzero, so "--frames 0" is
            // accepted.
            if (!options.frames)
                return "--frames takes a whole number of frames, not " + Shown(*text);
        } else if (arg == "--games") {
            const std::string* text = value();
            if (!text) return "--games needs a number of games";
            // The lower bound is 1, so "--games 0" is refused, unlike zero frames.
            options.games = ParseNumber<int>(*text, 1, std::numeric_limits<int>::max());
            if (!options.games)
                return "--games takes a whole number of games from 1, not " + Shown(*text);
        } else if (arg == "--seed") {
            const std::string* text = value();
            if (!text) return "--seed needs a number";
            options.seed =
                ParseNumber<std::uint32_t>(*text, 0, std::numeric_limits<std::uint32_t>::max());
            // A seed of 0 is valid and differs from no seed, which leaves the optional empty.
            // 4294967296 is one too many for 32 bits and ends here.
            if (!options.seed)
                return "--seed takes a whole number from 0 to 4294967295, not " + Shown(*text);
        } else if (arg == "--data-dir") {
            const std::string* text = value();
            if (!text || text->empty()) return "--data-dir needs a directory";
            options.dataDir = *text;
        } else if (arg == "--scene") {
            const std::string* text = value();
            if (!text) return "--scene needs a scene name";
            if (scene::SceneCatalog::Find(*text) == nullptr)
                return "--scene takes one of " + scene::SceneCatalog::Names() + ", not " +
                       Shown(*text);
            options.scene = *text;
        } else if (arg == "--autoplay") {
            options.autoplay = true;
        } else if (arg == "--stats") {
            options.stats = true;
        } else if (arg == "--no-ads") {
            options.noAds = true;
        } else if (arg == "--record" || arg == "--replay") {
            const std::string* text = value();
            // Both options share this branch, so the message starts with whichever was typed.
            if (!text || text->empty()) return arg + " needs a file name";
            (arg == "--record" ? options.record : options.replay) = *text;
        } else if (arg == "--test-game-replays") {
            const std::string* text = value();
            if (!text || text->empty()) return "--test-game-replays needs a directory";
            options.testGameReplays = *text;
        } else if (arg == "--screenshot") {
            const std::string* text = value();
            if (!text || text->empty()) return "--screenshot needs a file name";
            options.screenshot = *text;
        } else if (arg == "--window") {
            const std::string* text = value();
            if (!text) return "--window needs a size such as 540x960";
            if (!ParseSize(*text, options.windowWidth, options.windowHeight))
                return "--window takes WIDTHxHEIGHT from 100 to 16384 pixels, not " + Shown(*text);
        } else if (arg == "--network") {
            const std::string* text = value();
            if (!text) return "--network needs wifi, carrier or none";
            if (*text == "wifi") {
                options.network = sdk::network::ReachabilityKind::LocalArea;
            } else if (*text == "carrier") {
                options.network = sdk::network::ReachabilityKind::CarrierData;
            } else if (*text == "none") {
                options.network = sdk::network::ReachabilityKind::NotReachable;
            } else {
                return "--network takes wifi, carrier or none, not " + Shown(*text);
            }
        } else if (arg == "--leaderboard-url") {
            const std::string* text = value();
            if (!text || text->empty())
                return "--leaderboard-url needs an http:// or https:// address";
            // The word "off" skips the address check and is stored as it stands, so code reading
            // leaderboardUrl must tell it from an address.
            if (*text != "off") {
                const std::string problem = sdk::games::OnlineClient::UrlProblem(*text);
                // An empty problem text means the address was accepted.
                if (!problem.empty())
                    return "--leaderboard-url: " + problem + ", not " + Shown(*text);
            }
            options.leaderboardUrl = *text;
        } else if (arg == "--player-name") {
            const std::string* text = value();
            if (!text) return "--player-name needs a name";
            const std::string problem = sdk::games::OnlineClient::NameProblem(*text);
            if (!problem.empty()) return "--player-name: " + problem + ", not " + Shown(*text);
            // The name is checked as typed and stored in normalized form, so an error quotes
            // exactly what the player entered.
            options.playerName = sdk::games::NormalizeName(*text);
        } else {
            // Options match as whole strings, so "--frames=10", a bare word and an empty argument
            // all end here.
            return "unknown option " + Shown(arg);
        }
    }
    return options;
}

}  // namespace app
