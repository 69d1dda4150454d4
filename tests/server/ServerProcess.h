#pragma once

#include <sys/types.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "server/Storage.h"
#include "support/TempDir.h"

namespace server_testing {

using Json = nlohmann::json;

/// What test servers run with unless `args` say otherwise: sessions issued a day early, since
/// headless games play faster than real time, and sign-ups without a limit worth meeting, since
/// every test signs up from 127.0.0.1.
inline const std::vector<std::string> kTestServerArgs{"--test-backdate-sessions", "86400",
                                                      "--signups-per-hour", "1000000"};

/// The built drop-eleven-server on a free port of 127.0.0.1, keeping SQLite in a fresh folder
/// (or the database named in `args`), run with `base` then `args`; stopped with SIGTERM (then
/// SIGKILL) when this goes.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args = {},
                           const std::vector<std::string>& base = kTestServerArgs);
    /// The folder its SQLite store is in (--data-dir).
    std::filesystem::path DataDir() const { return dir_.Path() / "db"; }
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

/// What a command of the server executable did: its exit status (-1 when it did not end by
/// itself within a minute) and its stdout and stderr together.
struct Ran {
    int status = -1;
    std::string output;
};
/// `drop-eleven-server ARGS` (admin, backup, ...), waited for.
Ran RunServerCommand(const std::vector<std::string>& args);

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
/// Played once per seed and kept for the rest of the test program; from any thread.
const RecordedRun& RecordAutoplay(std::uint32_t seed);

/// A session the server issued (POST /v1/sessions).
struct GameSession {
    std::string token;
    std::uint32_t seed = 0;
    std::int64_t issued = 0;
};
GameSession NewSession(httplib::Client& client, const Player& player);
/// A session and the whole game the autoplayer played on its seed.
struct SessionRun {
    GameSession session;
    RecordedRun run;
};
SessionRun PlaySession(httplib::Client& client, const Player& player);
/// A session for each player (one player may be named more than once), their games played at
/// once.
std::vector<SessionRun> PlaySessions(httplib::Client& client, const std::vector<Player>& players);

/// A POST /v1/runs body for `run` on `session` as sent by this build.
Json RunBody(const RecordedRun& run, const std::string& session);
Json RunBody(const SessionRun& played);
/// base64(zlib(text)).
std::string Pack(const std::string& text);
/// Records as the server would store them, for a store filled before a server starts: player
/// `n` (with no usable secret) and a pending run `n` of `player` for `run`.
server::PlayerRecord StoredPlayer(int n);
server::RunRecord StoredRun(const RecordedRun& run, const std::string& player, int n);
/// Polls the run until it is no longer pending (at most 60 s); the last answer.
Json WaitForVerdict(httplib::Client& client, const Player& player, const std::string& run);

}  // namespace server_testing
