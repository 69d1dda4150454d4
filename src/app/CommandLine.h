#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sdk/network/ReachabilityKind.h"

namespace app {

/// What the command line asked for.
struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool fullscreen = false;
    std::optional<std::uint64_t> frames;
    /// Quit after this many game overs.
    std::optional<int> games;
    std::optional<std::uint32_t> seed;
    std::filesystem::path dataDir;
    std::filesystem::path screenshot;
    std::filesystem::path record;
    std::filesystem::path replay;
    bool autoplay = false;
    bool stats = false;
    bool noAds = false;
    std::string scene = "main";
    /// The reachability report to force; empty: read from the system.
    std::optional<sdk::network::ReachabilityKind> network;
    /// The online leaderboard's server; empty: nothing is sent anywhere.
    std::string leaderboardUrl;
    /// The name the online leaderboard shows; empty: left as it is.
    std::string playerName;
    /// For tests only: each game's replay, as the online leaderboard gets it, is written to
    /// game-N.replay here at its game over (N from 1). Empty: nothing.
    std::filesystem::path testGameReplays;
    int windowWidth = 0;  // 0: chosen from the display
    int windowHeight = 0;
};

/// Parses and checks the command line without touching anything else.
class CommandLine {
public:
    /// Options, or a one-line error naming the bad option or value.
    static std::variant<Options, std::string> Parse(const std::vector<std::string>& args);
    static std::string Usage();
};

}  // namespace app
