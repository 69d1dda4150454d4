#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace app_testing {

/// The leaderboard server of this build on a free port of 127.0.0.1, with a data folder of its
/// own, stopped when this goes. Not Built() in a build without it.
class BoardServer {
public:
    /// How sessions are dated: as a real server does, or a day back so that runs of headless
    /// games, played faster than the clock, pass the play-time bound.
    enum class Clock { Real, BackdatedForHeadlessRuns };

    BoardServer(const std::filesystem::path& dataDir, Clock clock);
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    bool Built() const { return built_; }
    bool Running() const { return pid_ > 0; }
    std::string Url() const;
    /// The body of the answer, or empty when there was none.
    std::string Request(const std::string& method, const std::string& path,
                        const std::string& bearer = {}) const;
    /// "ID:SECRET" of a new player, to read the board as somebody else does.
    std::string SignUpViewer() const;

private:
    bool built_ = false;
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace app_testing
