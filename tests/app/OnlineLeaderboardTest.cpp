// The game as a player runs it, against a small real HTTP server of the test that answers as
// the leaderboard server does and keeps what it was sent.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/GameProcess.h"
#include "sdk/games/OnlineClient.h"
#include "support/TempDir.h"

namespace {

using app_testing::RunGame;
using app_testing::StatsFigure;
using sdk::games::OnlineClient;

// Also part of the route for names below, so a name is recorded only if the game uses the id it
// got when signing up.
const std::string kPlayer = "0123456789abcdef0123456789abcdef";
const std::string kSecret(64, 'e');

struct Received {
    std::string body;
    std::string authorization;
};

// Serves three routes from a thread of its own and records what arrives. The game under test is a
// separate process, so these records are how a test learns what it sent.
class LeaderboardStandIn {
public:
    LeaderboardStandIn() {
        server_.Post("/v1/players", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++signUps;
            res.status = 201;
            res.set_content("{\"player\": \"" + kPlayer + "\", \"secret\": \"" + kSecret + "\"}",
                            "application/json");
        });
        server_.Put("/v1/players/" + kPlayer + "/name",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(mutex_);
                        names.push_back(req.body);
                        res.set_content("{}", "application/json");
                    });
        server_.Post("/v1/runs", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            runs.push_back({req.body, req.get_header_value("Authorization")});
            // 202 means accepted but not yet judged. The client must drop the run from its queue
            // on this answer alone, as the tests check with QueuedLines.
            res.status = 202;
            res.set_content("{\"run\": \"" + kPlayer + "\", \"status\": \"pending\"}",
                            "application/json");
        });
        // Binding happens here, before the thread starts, so port_ is set by the time anyone calls
        // Url(). Listening blocks, which is why it gets the thread.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Returns only once the server is running, so that the first request and the stop() in the
        // destructor both meet a live one.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LeaderboardStandIn() {
        // Stopping makes listen_after_bind return, which lets the join finish. The join has to
        // come before the members go, as the handlers use them and destroying a joinable thread
        // ends the program.
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Gives a copy made under the lock, so the caller can go through it while handlers add more.
    std::vector<Received> Runs() {
        std::lock_guard lock(mutex_);
        return runs;
    }

    int signUps = 0;
    std::vector<std::string> names;
    std::vector<Received> runs;

private:
    httplib::Server server_;
    // Guards signUps, names and runs, which the handlers change on the server's threads. The tests
    // read the first two directly, after the game has exited.
    std::mutex mutex_;
    int port_ = 0;
    std::thread thread_;
};

// A field of the flat JSON the client sends, as its text.
std::string Field(const std::string& json, const std::string& name) {
    // Matches only with exactly one space after the colon. The 4 added below covers two quotes,
    // the colon and that space: in {"name": "Ada"} the key is found at 1, so the value starts at 1
    // + 4 + 4 = 9.
    const std::size_t at = json.find("\"" + name + "\": ");
    if (at == std::string::npos) return {};
    const std::size_t from = at + name.size() + 4;
    // The value ends at the first comma or closing brace, so this doesn't suit values that contain
    // either. Base64, numbers and hex ids don't.
    const std::size_t end = json.find_first_of(",}", from);
    std::string value = json.substr(from, end - from);
    if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// Undoes base64, then zlib, to get the replay's text. Returns an empty string when the data
// doesn't inflate, which then fails the caller's check for the seed line.
std::string Replay(const std::string& base64) {
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : base64) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || at == nullptr) break;
        bits = bits << 6 | static_cast<unsigned>(at - digits);
        // Each character adds six bits, and a byte is taken from the top once eight are waiting.
        // For "TW", 19 and 22 make 1238 with count 12; count drops to 4, and 1238 >> 4 is 77, the
        // letter M. The mask removes bits already used.
        if ((count += 6) >= 8) bytes += static_cast<char>((bits >> (count -= 8)) & 0xFF);
    }
    // uncompress needs room for the whole result up front, and a text over 64 MiB counts as a
    // failure. `size` goes in as the room and comes out as the real length, to which the text is
    // then cut.
    std::string text(64 * 1024 * 1024, '\0');
    uLongf size = text.size();
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                   reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()) != Z_OK)
        return {};
    text.resize(size);
    return text;
}

// Counts the runs still waiting to be sent, one per line. A missing file counts as 0, so this
// can't tell an emptied queue from one never made.
std::size_t QueuedLines(const std::filesystem::path& data) {
    std::ifstream in(data / OnlineClient::kQueueFile);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        lines += !line.empty();
    return lines;
}

TEST(OnlineLeaderboard, EachGameOverSendsTheSessionSoFarWhichReplaysToTheClaimedScore) {
    LeaderboardStandIn server;
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    const auto run = RunGame(dir,
                             "--headless --autoplay --seed 11 --games 2 --network wifi --stats "
                             "--player-name Ada --data-dir " +
                                 data.string() + " --leaderboard-url " + server.Url());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(server.signUps, 1);
    ASSERT_EQ(server.names.size(), 1u);
    EXPECT_EQ(server.names[0], "{\"name\": \"Ada\"}");
    const auto runs = server.Runs();
    ASSERT_EQ(runs.size(), 2u) << run.err;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string& body = runs[i].body;
        EXPECT_EQ(runs[i].authorization, "Bearer " + kPlayer + ":" + kSecret);
        EXPECT_EQ(Field(body, "version"), DROP_ELEVEN_VERSION);
        EXPECT_EQ(Field(body, "seed"), "11");
        // The second body covers both games from the start of the session, not only the second, so
        // both carry seed 11 and the game count grows.
        EXPECT_EQ(Field(body, "games"), std::to_string(i + 1));
        EXPECT_EQ(Field(body, "guide"), "true");  // a fresh data directory
        // What a server does with it: plays the replay on a fresh device up to that game over.
        const std::string replay = Replay(Field(body, "replay"));
        // rfind from position 0 tests for a prefix without searching the rest.
        ASSERT_EQ(replay.rfind("seed 11\n", 0), 0u);
        testing_support::TempDir again;
        const auto file = again.Path() / "run.txt";
        std::ofstream(file) << replay;
        const auto played = RunGame(again, "--headless --stats --games " + std::to_string(i + 1) +
                                               " --replay " + file.string());
        ASSERT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(Field(body, "score"), std::to_string(StatsFigure(played.out, "score")));
        // The stats of the original run describe its end, so only the last game over can be
        // compared with them.
        if (i + 1 == runs.size()) {
            EXPECT_EQ(StatsFigure(played.out, "score"), StatsFigure(run.out, "score"));
        }
    }
    // The secret is the player's own.
    struct stat info {};
    ASSERT_EQ(stat((data / OnlineClient::kPlayerFile).c_str(), &info), 0);
    // The mask keeps the nine permission bits: read and write for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QueuedLines(data), 0u);

    // The address is kept: a later launch signs in as the same player and sends on its own.
    const auto later = RunGame(dir,
                               "--headless --autoplay --seed 12 --games 1 --network wifi "
                               "--data-dir " +
                                   data.string());
    ASSERT_EQ(later.status, 0) << later.err;
    // Still one: the player stored by the first launch was used again.
    EXPECT_EQ(server.signUps, 1);
    ASSERT_EQ(server.Runs().size(), 3u);
    // The data directory has been played in by now, unlike at the first launch.
    EXPECT_EQ(Field(server.Runs()[2].body, "guide"), "false");
}

TEST(OnlineLeaderboard, RunsMadeOfflineWaitOnDiskAndGoOutOnALaterConnection) {
    LeaderboardStandIn server;
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    const std::string common =
        "--headless --data-dir " + data.string() + " --leaderboard-url " + server.Url();
    const auto offline = RunGame(dir, common + " --autoplay --seed 5 --games 1 --network none");
    ASSERT_EQ(offline.status, 0) << offline.err;
    // Offline, signing up isn't tried either; it waits for the later launch along with the run.
    EXPECT_EQ(server.signUps, 0);
    EXPECT_TRUE(server.Runs().empty());
    EXPECT_EQ(QueuedLines(data), 1u);

    // No autoplay here, and only 30 frames, so the run that arrives has to be the queued one; its
    // seed of 5 confirms it.
    const auto online = RunGame(dir, common + " --frames 30 --network wifi");
    ASSERT_EQ(online.status, 0) << online.err;
    ASSERT_EQ(server.Runs().size(), 1u);
    EXPECT_EQ(Field(server.Runs()[0].body, "seed"), "5");
    EXPECT_EQ(QueuedLines(data), 0u);
}

TEST(OnlineLeaderboard, NothingIsSentWithoutAnAddress) {
    LeaderboardStandIn server;
    testing_support::TempDir dir;
    const auto run = RunGame(dir,
                             "--headless --autoplay --seed 3 --games 1 --network wifi "
                             "--data-dir " +
                                 (dir.Path() / "data").string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(server.signUps, 0);
    // The server is up but the game is never told its address. Without one, runs aren't even
    // queued.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "data" / OnlineClient::kQueueFile));
}

// The leaderboard server of this build, on a free port of 127.0.0.1 with a data directory of its
// own; skipped in a build without it.
class RealServer {
public:
    explicit RealServer(const std::filesystem::path& dataDir) {
        const std::filesystem::path exe =
            std::filesystem::path(DROP_ELEVEN_EXE).parent_path() / "drop-eleven-server";
        // pid_ stays 0, so Running() is false and the test skips itself.
        if (!std::filesystem::exists(exe)) return;
        port_ = FreePort();
        const std::string port = std::to_string(port_);
        const std::string data = dataDir.string();
        // argv below points into these strings, so they must stay unchanged until the spawn has
        // been made. posix_spawn also needs the closing null pointer.
        std::vector<std::string> args = {exe.string(), "--host", "127.0.0.1", "--port", port,
                                         "--data-dir", data,     "--workers", "2"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawn returns its error, and pid_ can't be relied on after a failure. Setting it
        // to 0 keeps the rule that a positive pid_ is a child to be stopped.
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
        // Up to 200 tries, 25 ms apart, so about five seconds of waiting. Any HTTP answer ends it,
        // whatever its status, because the result is true once a response has come.
        for (int i = 0; pid_ > 0 && i < 200; ++i) {
            httplib::Client probe(Url());
            if (probe.Get("/v1/leaderboard")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~RealServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the child and waits until it has really ended, so it no longer uses its data
        // directory when that is removed.
        waitpid(pid_, &status, 0);
    }
    bool Running() const { return pid_ > 0; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // Binding to port 0 makes the kernel choose a free port, and getsockname tells which. The
    // socket is closed again so that the server can bind the port itself.
    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    pid_t pid_ = 0;
    int port_ = 0;
};

// The board as the player sees it, fetched with their stored id and secret.
std::string BoardOf(const std::string& url, const std::filesystem::path& data) {
    std::ifstream in(data / OnlineClient::kPlayerFile);
    const std::string stored((std::istreambuf_iterator<char>(in)), {});
    httplib::Client client(url);
    const auto answer = client.Get(
        "/v1/leaderboard",
        {{"Authorization", "Bearer " + Field(stored, "player") + ":" + Field(stored, "secret")}});
    // No answer gives an empty board, which the polling loop treats like one without the score
    // yet.
    return answer ? answer->body : std::string{};
}

TEST(OnlineLeaderboard, TheServerPlaysAnOfflineRunAgainOnceItGoesOutAndRanksIt) {
    testing_support::TempDir dir;
    // Declared after `dir`, so it is destroyed first and the server stops before its directory
    // goes.
    RealServer server(dir.Path() / "server");
    if (!server.Running()) GTEST_SKIP() << "no drop-eleven-server in this build";
    const auto data = dir.Path() / "data";
    const std::string common = "--headless --data-dir " + data.string() + " --leaderboard-url " +
                               server.Url() + " --player-name Tester";
    const auto offline =
        RunGame(dir, common + " --autoplay --seed 21 --games 1 --network none --stats");
    ASSERT_EQ(offline.status, 0) << offline.err;
    EXPECT_EQ(QueuedLines(data), 1u);
    const int score = StatsFigure(offline.out, "score");
    ASSERT_GT(score, 0);

    const auto online = RunGame(dir, common + " --frames 30 --network wifi");
    ASSERT_EQ(online.status, 0) << online.err;
    EXPECT_EQ(QueuedLines(data), 0u);
    // Ranked once the server has played it again.
    std::string board;
    // Up to 600 tries, 100 ms apart, so about a minute. Running out isn't a failure here; the
    // checks below then fail and print the last board.
    for (int i = 0; i < 600; ++i) {
        board = BoardOf(server.Url(), data);
        if (board.find("\"score\":" + std::to_string(score)) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(board.find("\"name\":\"Tester\""), std::string::npos) << board;
    // Rank 1 is certain because the server started with an empty directory and has one player. The
    // board has no space after its colons, so Field can't read it and the raw text is searched.
    EXPECT_NE(board.find("\"you\":{\"best\":" + std::to_string(score) + ",\"rank\":1}"),
              std::string::npos)
        << board;
}

}  // namespace
