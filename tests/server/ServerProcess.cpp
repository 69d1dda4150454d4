/*
 * Runs the server and the game as child processes and talks to the server over HTTP on behalf of
 * the tests. A ServerProcess learns its port from the child's output and makes clients for it, and
 * Call turns their answers into a status and JSON. A run is built in order: a player, a session
 * for that player, a game recorded with the session's seed, then the body to post. Recorded games
 * are kept by seed for the life of the test program, behind a mutex. StoredPlayer and StoredRun
 * make records for storage tests with no server at all.
 */
#include "server/ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "server/Crypto.h"
#include "server/ReplayCodec.h"

extern char** environ;

namespace server_testing {

namespace {
// The pointers in `raw` lead into `copy`, because argv wants writable strings; both must outlive
// the posix_spawn call. The dup2 onto 1 drops close-on-exec for the child's stdout alone, so
// `outFd` itself may be O_CLOEXEC. The caller still owns `outFd` and must reap the pid; -1 means
// nothing was started.
pid_t Spawn(const std::vector<std::string>& args, int outFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    std::vector<std::string> copy = args;
    std::vector<char*> raw;
    for (auto& arg : copy)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> args, const std::vector<std::string>& base) {
    // A server that refuses a body unread closes on the rest of it: a write error, not a kill.
    signal(SIGPIPE, SIG_IGN);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> command{DROP_ELEVEN_SERVER_EXE, "--port", "0", "--data-dir",
                                     DataDir().string()};
    // The last of an option given twice counts: `args` override `base`.
    command.insert(command.end(), base.begin(), base.end());
    command.insert(command.end(), args.begin(), args.end());
    pid_ = Spawn(command, out[1]);
    // While this end stayed open here, a server that died at start would look merely silent until
    // the deadline instead of giving end of file.
    close(out[1]);
    // The first line names the port; 10 s for it.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && line.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out[0], POLLIN, 0};
        // The short wait brings the loop back to its deadline even if the server prints nothing.
        if (poll(&fd, 1, 200) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // Text ending in ":40123" gives port 40123, as atoi stops at the newline. With no colon port_
    // is left alone and the expectation below shows what was read.
    const std::size_t colon = line.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
    EXPECT_GT(port_, 0) << "the server said: " << line;
}

// Waits up to 5 s (100 times 50 ms) after SIGTERM, then kills. The last waitpid blocks, so no
// zombie outlives the object.
ServerProcess::~ServerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool ServerProcess::StopsWithin(double seconds) {
    if (pid_ <= 0) return false;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The pid is reaped and may be reused by the system, so the destructor must not signal
            // it. On a timeout pid_ stays, and the destructor finishes the job.
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ServerProcess::Alive() {
    // With WNOHANG, waitpid gives 0 only while the child still runs.
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

httplib::Client ServerProcess::Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(30, 0);
    client.set_write_timeout(30, 0);
    return client;
}

// Any method but GET and PUT goes out as a POST, and a GET drops `body`. With no answer at all the
// Reply comes back as constructed.
Reply Call(httplib::Client& client, const std::string& method, const std::string& path,
           const std::string& auth, const std::string& body) {
    httplib::Headers headers;
    if (!auth.empty()) headers.emplace("Authorization", auth);
    httplib::Result result = method == "GET" ? client.Get(path, headers)
                             : method == "PUT"
                                 ? client.Put(path, headers, body, "application/json")
                                 : client.Post(path, headers, body, "application/json");
    Reply reply;
    if (!result) return reply;
    reply.status = result->status;
    // With exceptions off, a body that is not JSON becomes a discarded value, so callers can look
    // at the status first.
    reply.body = Json::parse(result->body, nullptr, false);
    reply.retryAfter = result->get_header_value("Retry-After");
    return reply;
}

Player NewPlayer(httplib::Client& client) {
    const Reply reply = Call(client, "POST", "/v1/players");
    EXPECT_EQ(reply.status, 201);
    if (reply.status != 201) return {};
    return Player{reply.body["player"].get<std::string>(), reply.body["secret"].get<std::string>()};
}

// The lock is let go while the game plays, so different seeds record at the same time. The
// reference returned stays good as other seeds are added, since a std::map does not move its
// elements.
const RecordedRun& RecordAutoplay(std::uint32_t seed) {
    static std::mutex mutex;
    static std::map<std::uint32_t, RecordedRun> runs;
    static testing_support::TempDir dir;
    {
        std::lock_guard lock(mutex);
        if (auto found = runs.find(seed); found != runs.end()) return found->second;
    }
    const auto replay = dir.Path() / ("run" + std::to_string(seed) + ".replay");
    const auto stats = dir.Path() / ("run" + std::to_string(seed) + ".json");
    const auto data = dir.Path() / ("data" + std::to_string(seed));
    // A fresh data folder: the first-run guide shows, as RunBody says.
    const int out = open(stats.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = Spawn(
        {DROP_ELEVEN_EXE, "--headless", "--autoplay", "--games", "1", "--seed",
         std::to_string(seed), "--record", replay.string(), "--stats", "--data-dir", data.string()},
        out);
    close(out);
    // Starts at -1 so that a failed spawn fails the expectation too. The files are read only after
    // the wait, when the game has finished writing them.
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0) << "the game could not record a run";
    std::ifstream statsFile(stats), replayFile(replay);
    std::stringstream statsText, replayText;
    statsText << statsFile.rdbuf();
    replayText << replayFile.rdbuf();
    RecordedRun run;
    run.seed = seed;
    const Json figures = Json::parse(statsText.str(), nullptr, false);
    run.score = figures.is_object() ? figures.value("score", -1) : -1;
    run.replay = replayText.str();
    std::lock_guard lock(mutex);
    return runs[seed] = run;
}

std::string Pack(const std::string& text) {
    return server::EncodeBase64(server::Deflate(text));
}

GameSession NewSession(httplib::Client& client, const Player& player) {
    const Reply reply = Call(client, "POST", "/v1/sessions", player.Auth());
    EXPECT_EQ(reply.status, 201) << reply.body.dump();
    if (reply.status != 201) return {};
    return GameSession{reply.body["session"].get<std::string>(),
                       reply.body["seed"].get<std::uint32_t>(),
                       reply.body["issued"].get<std::int64_t>()};
}

SessionRun PlaySession(httplib::Client& client, const Player& player) {
    return PlaySessions(client, {player}).front();
}

// Sessions are opened one by one over the single client, then the games play in parallel. `played`
// has its full size before any thread starts, so each thread writes to its own element without a
// lock, and results keep the order of `players`.
std::vector<SessionRun> PlaySessions(httplib::Client& client, const std::vector<Player>& players) {
    std::vector<SessionRun> played(players.size());
    for (std::size_t i = 0; i < players.size(); ++i)
        played[i].session = NewSession(client, players[i]);
    std::vector<std::thread> games;
    for (auto& each : played)
        games.emplace_back([&each] { each.run = RecordAutoplay(each.session.seed); });
    for (auto& game : games)
        game.join();
    return played;
}

Json RunBody(const SessionRun& played) {
    return RunBody(played.run, played.session.token);
}

// "games" and "guide" repeat how RecordAutoplay runs the game: one game, fresh data folder. Change
// them together.
Json RunBody(const RecordedRun& run, const std::string& session) {
    return Json{{"version", DROP_ELEVEN_VERSION},
                {"session", session},
                {"seed", run.seed},
                {"score", run.score},
                {"games", 1},
                {"guide", true},
                {"replay", Pack(run.replay)}};
}

namespace {
// Pads with zeros on the left: 7 with 32 digits is 31 zeros and "7". `n` must not have more
// characters than `digits`, or the subtraction wraps.
std::string NumberedId(int n, std::size_t digits) {
    std::string id = std::to_string(n);
    return std::string(digits - id.size(), '0') + id;
}
}  // namespace

server::PlayerRecord StoredPlayer(int n) {
    server::PlayerRecord player;
    player.id = NumberedId(n, 32);
    player.salt = std::string(32, '0');
    player.secretHash = std::string(64, '0');
    return player;
}

// `n` sets both the id and the time received, so a higher number is a later run. The hash is of
// the plain replay, while the record holds it deflated. Runs made from the same recording share a
// hash.
server::RunRecord StoredRun(const RecordedRun& run, const std::string& player, int n) {
    server::RunRecord record;
    record.id = NumberedId(n, 32);
    record.player = player;
    record.replayHash = server::crypto::Sha256Hex(run.replay);
    record.version = DROP_ELEVEN_VERSION;
    record.seed = run.seed;
    record.claimedScore = run.score;
    record.games = 1;
    record.guide = true;
    record.replay = server::Deflate(run.replay);
    record.createdMs = n;
    return record;
}

// Any answer other than 200 ends the wait, as does a status other than "pending". After 60 s the
// last pending body is returned, so callers must check the status.
Json WaitForVerdict(httplib::Client& client, const Player& player, const std::string& run) {
    Reply reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        reply = Call(client, "GET", "/v1/runs/" + run, player.Auth());
        if (reply.status != 200 || reply.body.value("status", "") != "pending") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return reply.body;
}

// Output goes to a file, not a pipe, so a talkative command cannot block while nobody reads.
// ran.status is set only by a normal exit, not by a signal or the kill after 60 s.
Ran RunServerCommand(const std::vector<std::string>& args) {
    testing_support::TempDir dir;
    const auto outFile = dir.Path() / "out.txt";
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    // Both streams share one open file and its offset, so neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    std::vector<std::string> command{DROP_ELEVEN_SERVER_EXE};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& arg : command)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    Ran ran;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid > 0) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
            break;
        }
        if (done < 0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::stringstream text;
    text << std::ifstream(outFile).rdbuf();
    ran.output = text.str();
    return ran;
}

}  // namespace server_testing
