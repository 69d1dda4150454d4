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
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/BoardServer.h"
#include "app/GameProcess.h"
#include "sdk/games/OnlineClient.h"
#include "support/ReadBytes.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

namespace {

using app_testing::BoardServer;
using app_testing::LinesStartingWith;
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
        // Tokens s-1, s-2, ... on seeds 1001, 1002, ..., for a week.
        server_.Post("/v1/sessions", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            const int n = ++sessions;
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            res.status = 201;
            res.set_content("{\"session\": \"s-" + std::to_string(n) + "\", \"seed\": " +
                                std::to_string(1000 + n) + ", \"issued\": " + std::to_string(now) +
                                ", \"expires\": " + std::to_string(now + 7LL * 24 * 3600 * 1000) +
                                "}",
                            "application/json");
        });
        server_.Post("/v1/runs", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            runs.push_back({req.body, req.get_header_value("Authorization")});
            res.status = 202;
            res.set_content("{\"run\": \"" + kPlayer + "\", \"status\": \"accepted\"}",
                            "application/json");
        });
        server_.Get("/v1/leaderboard", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            boards.push_back(req.get_param_value("board"));
            res.set_content(R"({"entries": [], "you": {"rank": 0, "best": 0}})",
                            "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LeaderboardStandIn() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Received> Runs() {
        std::lock_guard lock(mutex_);
        return runs;
    }
    std::vector<std::string> Boards() {
        std::lock_guard lock(mutex_);
        return boards;
    }

    int signUps = 0;
    int sessions = 0;
    std::vector<std::string> names;
    std::vector<Received> runs;
    /// The board= of each listing asked for.
    std::vector<std::string> boards;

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

// The queued runs' bodies, oldest first.
std::vector<std::string> Queued(const std::filesystem::path& data) {
    std::ifstream in(data / OnlineClient::kQueueFile);
    std::vector<std::string> bodies;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) bodies.push_back(line);
    return bodies;
}

// The stored sessions' tokens and seeds ("s-1 1001"), in the order they are taken.
std::vector<std::string> StoredSessions(const std::filesystem::path& data) {
    std::ifstream in(data / OnlineClient::kSessionsFile);
    std::vector<std::string> sessions;
    for (std::string id, seed, expires; in >> id >> seed >> expires;)
        sessions.push_back(id + " " + seed);
    return sessions;
}

// A launch that plays no game (the opening lasts longer): it signs up, sets the name and
// fetches the sessions later games start on.
void Prime(const testing_support::TempDir& dir, const std::string& common) {
    const auto run = RunGame(dir, common + " --frames 30 --network wifi");
    ASSERT_EQ(run.status, 0) << run.err;
}

TEST(OnlineLeaderboard, EachGameIsSentOnTheSessionItStartedOnAndReplaysToTheClaimedScore) {
    LeaderboardStandIn server;
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    const std::string common =
        "--headless --data-dir " + data.string() + " --leaderboard-url " + server.Url();
    Prime(dir, common + " --player-name Ada");
    EXPECT_EQ(server.signUps, 1);
    ASSERT_EQ(server.names.size(), 1u);
    EXPECT_EQ(server.names[0], "{\"name\": \"Ada\"}");
    EXPECT_EQ(StoredSessions(data), (std::vector<std::string>{"s-1 1001", "s-2 1002", "s-3 1003"}));
    EXPECT_EQ(server.Boards(), std::vector<std::string>{"players"});

    const auto run = RunGame(dir, common + " --autoplay --games 2 --network wifi --stats");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto runs = server.Runs();
    ASSERT_EQ(runs.size(), 2u) << run.err;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("game " + std::to_string(i + 1));
        const std::string& body = runs[i].body;
        const std::string seed = std::to_string(1001 + i);
        EXPECT_EQ(runs[i].authorization, "Bearer " + kPlayer + ":" + kSecret);
        EXPECT_EQ(Field(body, "version"), DROP_ELEVEN_VERSION);
        EXPECT_EQ(Field(body, "session"), "s-" + std::to_string(i + 1));
        EXPECT_EQ(Field(body, "seed"), seed) << "the session's seed";
        EXPECT_EQ(Field(body, "games"), "1");
        EXPECT_EQ(Field(body, "autoplay"), "true");
        // The guide showed at the start of this data folder's first game.
        EXPECT_EQ(Field(body, "guide"), i == 0 ? "true" : "false");
        // What a server does with it: plays the game again on a fresh device.
        const std::string replay = Replay(Field(body, "replay"));
        ASSERT_EQ(replay.rfind("seed " + seed + "\n", 0), 0u) << replay.substr(0, 80);
        testing_support::TempDir again;
        const auto file = again.Path() / "run.txt";
        std::ofstream(file) << replay;
        // A game that began with the guide seen begins so there too (the verifier's store says
        // so): a launch that reaches the first game shows it and keeps that.
        if (Field(body, "guide") == "false") {
            ASSERT_EQ(RunGame(again, "--headless --frames 70").status, 0);
        }
        const auto played = RunGame(
            again, "--headless --stats --games 1 --frames 200000 --replay " + file.string());
        ASSERT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(Field(body, "score"), std::to_string(StatsFigure(played.out, "score")));
    }
    // Used ones are replaced; the built-in player's launch lists its own board.
    EXPECT_EQ(StoredSessions(data), (std::vector<std::string>{"s-3 1003", "s-4 1004", "s-5 1005"}));
    EXPECT_EQ(server.Boards().back(), "autoplay");
    // The secret is the player's own.
    struct stat info {};
    ASSERT_EQ(stat((data / OnlineClient::kPlayerFile).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QueuedLines(data), 0u);
    EXPECT_EQ(server.signUps, 1);
}

// Offline, games start on the stored sessions and wait in the queue; once those are used up a
// game is played on a seed of its own, said to be unranked, and never sent.
TEST(OnlineLeaderboard, OfflineGamesOnStoredSessionsGoOutLaterAndOneWithoutASessionNeverDoes) {
    LeaderboardStandIn server;
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    const std::string common =
        "--headless --data-dir " + data.string() + " --leaderboard-url " + server.Url();
    Prime(dir, common);
    ASSERT_EQ(StoredSessions(data).size(), 3u);

    const auto offline = RunGame(dir, common + " --autoplay --games 4 --network none");
    ASSERT_EQ(offline.status, 0) << offline.err;
    EXPECT_TRUE(server.Runs().empty());
    EXPECT_EQ(QueuedLines(data), 3u);
    EXPECT_TRUE(StoredSessions(data).empty());
    EXPECT_EQ(LinesStartingWith(offline.err,
                                "info: online leaderboard: a game played without a "
                                "session is not ranked")
                  .size(),
              1u)
        << offline.err;

    const auto online = RunGame(dir, common + " --frames 30 --network wifi");
    ASSERT_EQ(online.status, 0) << online.err;
    const auto runs = server.Runs();
    ASSERT_EQ(runs.size(), 3u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(Field(runs[i].body, "session"), "s-" + std::to_string(i + 1));
        EXPECT_EQ(Field(runs[i].body, "seed"), std::to_string(1001 + i));
    }
    EXPECT_EQ(QueuedLines(data), 0u);
}

// A session is off the disk before its game starts: a game killed midway leaves it used, and the
// next launch's game starts on the next one.
TEST(OnlineLeaderboard, ASessionIsUsedOnceEvenWhenItsGameIsKilled) {
    LeaderboardStandIn server;
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    const std::string common =
        "--headless --data-dir " + data.string() + " --leaderboard-url " + server.Url();
    Prime(dir, common);
    ASSERT_EQ(StoredSessions(data), (std::vector<std::string>{"s-1 1001", "s-2 1002", "s-3 1003"}));
    {
        app_testing::RunningGame game(dir, {"--autoplay", "--network", "none", "--data-dir",
                                            data.string(), "--leaderboard-url", server.Url()});
        ASSERT_TRUE(game.Started());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (game.Running() && StoredSessions(data).size() == 3 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(game.Running()) << game.Err();
        ASSERT_EQ(StoredSessions(data), (std::vector<std::string>{"s-2 1002", "s-3 1003"}));
        game.Signal(SIGKILL);
        const int status = game.Wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    EXPECT_EQ(QueuedLines(data), 0u) << "the killed game never ended";

    const auto relaunch = RunGame(dir, common + " --autoplay --games 1 --network none");
    ASSERT_EQ(relaunch.status, 0) << relaunch.err;
    const auto queued = Queued(data);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(Field(queued[0], "session"), "s-2");
    EXPECT_EQ(Field(queued[0], "seed"), "1002");

    const auto online = RunGame(dir, common + " --frames 30 --network wifi");
    ASSERT_EQ(online.status, 0) << online.err;
    const auto runs = server.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(Field(runs[0].body, "session"), "s-2");
}

// An address the HTTP library cannot read (a port past 65535, kept by an older build) never
// ends the game: refused when given, and when found kept, warned of once and left unused.
TEST(OnlineLeaderboard, AnAddressWithAPortNoServerHasIsRefusedGivenAndIgnoredKept) {
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    const std::string common = "--headless --frames 30 --network wifi --data-dir " + data.string();
    const auto given =
        RunGame(dir, common + " --leaderboard-url https://scores.example.org:99999999999");
    EXPECT_EQ(given.status, 2) << given.err;
    EXPECT_NE(given.err.find("port must be a number from 1 to 65535"), std::string::npos)
        << given.err;

    std::filesystem::create_directories(data);
    std::ofstream(data / OnlineClient::kServerFile) << "https://scores.example.org:2147483648\n";
    const auto kept = RunGame(dir, common);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(LinesStartingWith(kept.err, "warning: online leaderboard:").size(), 1u) << kept.err;
    EXPECT_TRUE(std::filesystem::exists(data / OnlineClient::kServerFile))
        << "the kept file is left";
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

// The board of the built-in player's runs as the player sees it, fetched with their stored id and
// secret.
std::string BoardOf(const std::string& url, const std::filesystem::path& data) {
    std::ifstream in(data / OnlineClient::kPlayerFile);
    const std::string stored((std::istreambuf_iterator<char>(in)), {});
    httplib::Client client(url);
    const auto answer = client.Get(
        "/v1/leaderboard?board=autoplay",
        {{"Authorization", "Bearer " + Field(stored, "player") + ":" + Field(stored, "secret")}});
    return answer ? answer->body : std::string{};
}

TEST(OnlineLeaderboard, TheServerRanksAGamePlayedOfflineOnAStoredSessionOnceItGoesOut) {
    testing_support::TempDir dir;
    BoardServer server(dir.Path() / "server", BoardServer::Clock::BackdatedForHeadlessRuns);
    if (!server.Built()) GTEST_SKIP() << "no drop-eleven-server in this build";
    ASSERT_TRUE(server.Running());
    const auto data = dir.Path() / "data";
    const std::string common = "--headless --data-dir " + data.string() + " --leaderboard-url " +
                               server.Url() + " --player-name Tester";
    Prime(dir, common);
    const auto sessions = StoredSessions(data);
    ASSERT_EQ(sessions.size(), 3u);
    const auto offline = RunGame(dir, common + " --autoplay --games 1 --network none --stats");
    ASSERT_EQ(offline.status, 0) << offline.err;
    ASSERT_EQ(QueuedLines(data), 1u);
    EXPECT_EQ(Field(Queued(data)[0], "seed"), sessions[0].substr(sessions[0].find(' ') + 1));
    const int score = StatsFigure(offline.out, "score");
    ASSERT_GT(score, 0);

    const auto online = RunGame(dir, common + " --frames 30 --network wifi");
    ASSERT_EQ(online.status, 0) << online.err;
    EXPECT_EQ(QueuedLines(data), 0u);
    // Ranked once the server has played it again.
    std::string board;
    for (int i = 0; i < 600; ++i) {
        board = BoardOf(server.Url(), data);
        if (board.find("\"score\":" + std::to_string(score)) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(board.find("\"name\":\"Tester\""), std::string::npos) << board;
    EXPECT_NE(board.find("\"you\":{\"best\":" + std::to_string(score) + ",\"rank\":1}"),
              std::string::npos)
        << board;
}

// Every file in `folder` but the lock, with its content: what a copy of the game wrote there.
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() == "drop-eleven.lock") continue;
        std::stringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    return files;
}

// Two copies on one folder: the one that holds its lock owns the online files. The other plays,
// but signs nobody up (two sign-ups at once would leave one player lost), queues nothing (the
// first copy's next save would drop it) and neither keeps nor forgets an address.
TEST(OnlineLeaderboard, ASecondCopyWritesNoneOfTheOnlineFilesAndSignsNobodyUp) {
    LeaderboardStandIn server;
    testing_support::TempDir dir;
    const auto data = dir.Path() / "data";
    // The first copy's own saves of a launch, made before the second comes.
    ASSERT_EQ(
        RunGame(dir, "--headless --frames 600 --network none --data-dir " + data.string()).status,
        0);
    std::ofstream(data / OnlineClient::kServerFile) << server.Url() << "\n";
    app_testing::RunningGame first(
        dir, {"--frames", "100000000", "--network", "none", "--data-dir", data.string()});
    ASSERT_TRUE(first.Started());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testing_support::ReadBytes(data / "drop-eleven.lock") !=
               std::to_string(first.Pid()) + "\n" &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(first.Running()) << first.Err();
    const auto before = FolderFiles(data);

    for (const std::string& url : {server.Url(), std::string("off"), std::string()}) {
        SCOPED_TRACE(url);
        const auto second =
            RunGame(dir,
                    "--headless --autoplay --games 1 --network wifi "
                    "--data-dir " +
                        data.string() + (url.empty() ? "" : " --leaderboard-url " + url));
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_NE(second.err.find("plays on without saving"), std::string::npos) << second.err;
        EXPECT_EQ(FolderFiles(data), before);
    }
    EXPECT_EQ(server.signUps, 0);
    EXPECT_TRUE(server.Runs().empty());
    first.Signal(SIGKILL);
    first.Wait();
}

// A long session online keeps no more than one offline: each run is one game, packed and sent
// and then let go, and the queue is bounded in runs, not by how long the launch has been.
TEST(OnlineLeaderboard, MemoryStaysFlatOverAThreeHundredGameSession) {
    // The sanitizer's allocator keeps freed chunks by size in caches of its own, and the runs'
    // bodies come in many sizes.
    const int kMarginKb = testing_support::kAddressSanitizer ? 8192 : 4096;
    const int games = testing_support::kAddressSanitizer ? 100 : 300;
    LeaderboardStandIn server;
    testing_support::TempDir dir;
    const auto run = RunGame(
        dir,
        "--headless --autoplay --games " + std::to_string(games) +
            " --network wifi --stats --data-dir " + (dir.Path() / "data").string() +
            " --leaderboard-url " + server.Url(),
        testing_support::kAddressSanitizer ? "ASAN_OPTIONS=quarantine_size_mb=0" : "", 1200);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(StatsFigure(run.out, "game_overs"), games) << run.out;
    // Sessions come as fast as games end on loopback: nearly every game is sent.
    ASSERT_GT(server.Runs().size(), static_cast<std::size_t>(games * 9 / 10)) << run.err;
    const int firstMinute = StatsFigure(run.out, "peak_kb_first_minute");
    const int end = StatsFigure(run.out, "peak_kb_end");
    ASSERT_GT(firstMinute, 0) << run.out;
    EXPECT_LT(end - firstMinute, kMarginKb) << run.out;
}

}  // namespace
