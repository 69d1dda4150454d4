#pragma once

#include <sys/types.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "server/Storage.h"
#include "support/TempDir.h"

namespace server_testing {

using Json = nlohmann::json;

/// The built drop-eleven-server on a free port of 127.0.0.1, keeping SQLite in a fresh folder
/// (or the database named in `args`); stopped with SIGTERM (then SIGKILL) when this goes.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return port_; }
    httplib::Client Client() const;
    /// True while the process runs.
    bool Alive();
    pid_t Pid() const { return pid_; }
    /// Sends SIGTERM; true when the process ended within `seconds`.
    bool StopsWithin(double seconds);

private:
    testing_support::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = -1;
};

struct Reply {
    int status = 0;  // 0: no answer
    Json body;
    std::string retryAfter;
};

struct Player {
    std::string id;
    std::string secret;
    std::string Auth() const { return "Bearer " + id + ":" + secret; }
};

Reply Call(httplib::Client& client, const std::string& method, const std::string& path,
           const std::string& auth = "", const std::string& body = "");
Player NewPlayer(httplib::Client& client);

/// A whole game the game's own autoplayer played headless and recorded, with what --stats said.
struct RecordedRun {
    std::uint32_t seed = 0;
    int score = 0;
    std::string replay;  // the recording's text
};
/// Played once per seed and kept for the rest of the test program.
const RecordedRun& RecordAutoplay(std::uint32_t seed);

/// A POST /v1/runs body for `replay` as sent by this build.
Json RunBody(const RecordedRun& run);
/// base64(zlib(text)).
std::string Pack(const std::string& text);
/// Records as the server would store them, for a store filled before a server starts: player
/// `n` (with no usable secret) and a pending run `n` of `player` for `run`.
server::PlayerRecord StoredPlayer(int n);
server::RunRecord StoredRun(const RecordedRun& run, const std::string& player, int n);
/// Polls the run until it is no longer pending (at most 60 s); the last answer.
Json WaitForVerdict(httplib::Client& client, const Player& player, const std::string& run);

}  // namespace server_testing
