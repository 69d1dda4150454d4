// The server as players meet it: its own process on a free port of 127.0.0.1, SQLite in a
// fresh folder, runs the game's autoplayer really played, verified by re-playing them.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerProcess.h"
#include "support/TempDir.h"

// Starts real server processes and checks what they answer over HTTP: statuses, JSON bodies,
// headers and limits. Most tests send a recorded autoplayer game with its claimed score, get 202
// for it, then poll until the server has replayed it and settled on accepted or refused. The
// fixture's tests share one server with generous limits, so they create their own players and look
// for those on a leaderboard that others also fill. Tests about limits, connections, restarts and
// a full queue start their own server with settings small enough to reach.
extern char** environ;

namespace {
using namespace server_testing;

// One seed serves nearly the whole suite, so the autoplayer's game is played once and the kept
// recording is reused. The hand-written replays below open with the same "seed 7", so changing
// this value means changing them too.
constexpr std::uint32_t kSeed = 7;

// What the game itself scores for `replay`, played headless from a fresh data folder.
int ScoreOfReplay(const std::string& replay) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "edited.replay";
    const auto stats = dir.Path() / "stats.json";
    std::ofstream(file) << replay;
    // O_CLOEXEC closes this descriptor when the game starts, but the copy that adddup2 puts on
    // descriptor 1 does not inherit the flag. The child therefore writes its statistics to the
    // file through standard output.
    const int out = open(stats.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<std::string> args{DROP_ELEVEN_EXE,
                                  "--headless",
                                  "--replay",
                                  file.string(),
                                  "--games",
                                  "1",
                                  "--stats",
                                  "--frames",
                                  "100000",
                                  "--data-dir",
                                  (dir.Path() / "data").string()};
    // posix_spawn wants an array of mutable char pointers ended by a null. The pointers lead into
    // the strings of `args`, so `args` must stay alive and unchanged until the spawn call returns.
    std::vector<char*> raw;
    for (auto& arg : args)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    // The statistics must be complete before they are read, so this waits for the child to end.
    // Its exit code is not looked at: a failed game shows up below as output without a usable
    // score.
    if (pid > 0) waitpid(pid, nullptr, 0);
    std::stringstream text;
    text << std::ifstream(stats).rdbuf();
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an object. Empty output, broken output and an object without a score thus all end as -1,
    // which callers read as "the game gave no score".
    const Json figures = Json::parse(text.str(), nullptr, false);
    return figures.is_object() ? figures.value("score", -1) : -1;
}

// Sends `request` as it is and reads until the server closes or 10 s pass.
std::string RawExchange(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL turns a connection the server has already closed into a failed send instead of
    // a SIGPIPE that would end the test program. A failed connect or a partial send skips the
    // reading, so the caller gets an empty string.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        const timeval wait{10, 0};
        // The limit counts for each recv, not for the whole exchange. recv gives 0 when the server
        // closes and -1 on a timeout; both end the loop and keep what has arrived so far.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return answer;
}

// The replay with its first pointer press moved sideways: one event edited.
std::string WithOneEventEdited(const std::string& replay) {
    std::istringstream lines(replay);
    std::ostringstream out;
    std::string line;
    bool edited = false;
    while (std::getline(lines, line)) {
        if (!edited && line.find(" down ") != std::string::npos) {
            // Adding 6 skips " down " and lands on the x coordinate, which runs up to the next
            // space. For "12 down 340 500" the match is at 2, x starts at 8 and the space is at
            // 11, giving "12 down 200 500". The line must have a space after x. A press already at
            // 200 would stay as it was, so the caller checks that the text changed.
            const std::size_t x = line.find(" down ") + 6;
            line = line.substr(0, x) + "200" + line.substr(line.find(' ', x));
            edited = true;
        }
        out << line << '\n';
    }
    return out.str();
}

// Shares one server between the tests, because starting a process for each would be slow. Players,
// runs and standings pile up from test to test, so a test must not expect an empty leaderboard or
// count entries other than its own player's.
class ServerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The limits are far above what the suite sends. All its requests come from one address,
        // and with small limits a test could get 429 because of what earlier tests had sent.
        server_ = new ServerProcess(
            {"--rate-limit", "1000/1000", "--run-limit", "1000/1000", "--workers", "2"});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Posts `body` as `player`; the answer, which must be a run.
    Reply PostRun(const Player& player, const Json& body) {
        return Call(client_, "POST", "/v1/runs", player.Auth(), body.dump());
    }

    static ServerProcess* server_;
    // Runs when a test's fixture object is built, which is after SetUpTestSuite, so `server_` is
    // already set. A client per test keeps connection state from passing between tests.
    httplib::Client client_ = server_->Client();
};
ServerProcess* ServerTest::server_ = nullptr;

TEST_F(ServerTest, AcceptsARealRunAndRanksItUnderThePlayersName) {
    const RecordedRun& run = RecordAutoplay(kSeed);
    ASSERT_GT(run.score, 0);
    const Player player = NewPlayer(client_);
    ASSERT_EQ(Call(client_, "PUT", "/v1/players/" + player.id + "/name", player.Auth(),
                   R"({"name": "Ada Lovelace"})")
                  .status,
              200);

    const Reply posted = PostRun(player, RunBody(run));
    // ASSERT rather than EXPECT, since the next lines read "run" from the body and a refusal would
    // not have it. 202 means only that the run was taken; whether its score holds is known after
    // the polling.
    ASSERT_EQ(posted.status, 202) << posted.body.dump();
    EXPECT_EQ(posted.body["status"], "pending");
    const Json verdict = WaitForVerdict(client_, player, posted.body["run"]);
    EXPECT_EQ(verdict["status"], "accepted") << verdict.dump();
    EXPECT_EQ(verdict["score"], run.score);

    // Asks for 100 entries because players from the other tests on this server are ranked too, and
    // a shorter page might leave this one out.
    const Reply board = Call(client_, "GET", "/v1/leaderboard?limit=100", player.Auth());
    ASSERT_EQ(board.status, 200);
    int found = 0;
    for (const Json& entry : board.body["entries"]) {
        if (entry["player"] != player.id) continue;
        ++found;
        EXPECT_EQ(entry["name"], "Ada Lovelace");
        EXPECT_EQ(entry["score"], run.score);
        EXPECT_EQ(board.body["you"]["rank"], entry["rank"]);
    }
    // Without this count the test would pass when the player is missing from the board, as the
    // checks inside the loop would not run at all. It also catches a player listed twice.
    EXPECT_EQ(found, 1);
    EXPECT_EQ(board.body["you"]["best"], run.score);
}

TEST_F(ServerTest, RefusesAScoreOneAboveWhatTheReplayGivesNamingBoth) {
    const RecordedRun& run = RecordAutoplay(kSeed);
    const Player player = NewPlayer(client_);
    Json body = RunBody(run);
    // The recording itself is untouched; just the claim is one too high. The POST still gets 202,
    // because the claim is compared with the replayed score later, in the verdict, whose reason
    // must name both numbers.
    body["score"] = run.score + 1;
    const Reply posted = PostRun(player, body);
    ASSERT_EQ(posted.status, 202);
    const Json verdict = WaitForVerdict(client_, player, posted.body["run"]);
    EXPECT_EQ(verdict["status"], "refused");
    const std::string reason = verdict.value("reason", "");
    EXPECT_NE(reason.find(std::to_string(run.score)), std::string::npos) << reason;
    EXPECT_NE(reason.find(std::to_string(run.score + 1)), std::string::npos) << reason;
    const Reply board = Call(client_, "GET", "/v1/leaderboard", player.Auth());
    // The player is new and their one run was refused, so they must have no standing at all rather
    // than one with a score of 0.
    EXPECT_TRUE(board.body["you"].is_null());
}

TEST_F(ServerTest, AnEditedReplayIsJudgedByTheScoreItReallyGives) {
    const RecordedRun& run = RecordAutoplay(kSeed);
    const std::string edited = WithOneEventEdited(run.replay);
    ASSERT_NE(edited, run.replay);
    // Moving one press may or may not change the result, so the expected verdict comes from the
    // game itself. The body still claims the original score: if the edited replay gives the same,
    // the run is accepted, otherwise refused with the real score. With -1 there is no score to
    // compare, and refusal is all that is asked.
    const int real = ScoreOfReplay(edited);
    const Player player = NewPlayer(client_);
    Json body = RunBody(run);
    body["replay"] = Pack(edited);
    const Reply posted = PostRun(player, body);
    ASSERT_EQ(posted.status, 202);
    const Json verdict = WaitForVerdict(client_, player, posted.body["run"]);
    if (real == run.score) {
        EXPECT_EQ(verdict["status"], "accepted") << verdict.dump();
    } else {
        EXPECT_EQ(verdict["status"], "refused") << verdict.dump();
        if (real >= 0) {
            EXPECT_EQ(verdict.value("score", -1), real) << verdict.dump();
        }
    }
}

TEST_F(ServerTest, RefusesRunsThatDoNotHoldWithTheReason) {
    const RecordedRun& run = RecordAutoplay(kSeed);
    struct Case {
        const char* what;
        const char* field;
        Json value;
        const char* reasonHas;
    };
    // Each case spoils one field of an otherwise valid body, so the reason found must come from
    // that field. The second, for example, claims 2 games for a recording that holds 1. These
    // faults are found during verification, which is why the POST is still answered with 202.
    const Case cases[] = {
        {"another version", "version", "0.0.1-other", "version 0.0.1-other"},
        {"more games than it holds", "games", 2, "1 of 2 game overs"},
        {"another seed", "seed", kSeed + 1, "seed"},
        {"a line that does not parse", "replay", Pack("seed 7\n12 jump 1 2\n"), "does not parse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first three cases send the same recording. Sent twice by one player it could be
        // taken as the same run and answered with the earlier verdict, so each case gets its own
        // player.
        const Player player = NewPlayer(client_);
        Json body = RunBody(run);
        body[c.field] = c.value;
        const Reply posted = PostRun(player, body);
        ASSERT_EQ(posted.status, 202) << posted.body.dump();
        const Json verdict = WaitForVerdict(client_, player, posted.body["run"]);
        EXPECT_EQ(verdict["status"], "refused");
        EXPECT_NE(verdict.value("reason", "").find(c.reasonHas), std::string::npos)
            << verdict.dump();
    }
}

TEST_F(ServerTest, AResentRunIsTheSameRunAndRanksOnce) {
    const RecordedRun& run = RecordAutoplay(kSeed);
    const Player player = NewPlayer(client_);
    const Reply first = PostRun(player, RunBody(run));
    ASSERT_EQ(first.status, 202);
    // The verdict must be in before the run is sent again, or the second answer could still say
    // pending. The repeat then gets 200 instead of 202, with the first run's id and its settled
    // status.
    WaitForVerdict(client_, player, first.body["run"]);
    const Reply again = PostRun(player, RunBody(run));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["run"], first.body["run"]);
    EXPECT_EQ(again.body["status"], "accepted");

    const Reply board = Call(client_, "GET", "/v1/leaderboard?limit=100", player.Auth());
    int entries = 0;
    for (const Json& entry : board.body["entries"])
        entries += entry["player"] == player.id;
    EXPECT_EQ(entries, 1);
}

TEST_F(ServerTest, RefusesBadAuthentication) {
    const Player player = NewPlayer(client_);
    const Player other = NewPlayer(client_);
    std::string wrongSecret = player.secret;
    // Changes one character and keeps the length, so the header is still well formed and fails on
    // the secret's value alone. Picking 'b' when the first character is 'a' makes sure that it
    // really differs.
    wrongSecret[0] = wrongSecret[0] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string header;
    };
    const Case cases[] = {
        {"none", ""},
        {"not Bearer", "Basic " + player.id + ":" + player.secret},
        {"no secret", "Bearer " + player.id},
        {"wrong secret", "Bearer " + player.id + ":" + wrongSecret},
        {"short secret", "Bearer " + player.id + ":" + player.secret.substr(0, 10)},
        {"unknown player", "Bearer " + std::string(32, 'f') + ":" + player.secret},
        {"id not hex", "Bearer ../../etc:" + player.secret},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = Call(client_, "GET", "/v1/leaderboard", c.header);
        EXPECT_EQ(reply.status, 401);
        EXPECT_TRUE(reply.body.contains("error"));
    }
    // Right credentials, someone else's things.
    EXPECT_EQ(Call(client_, "PUT", "/v1/players/" + other.id + "/name", player.Auth(),
                   R"({"name": "Mallory"})")
                  .status,
              403);
    const Reply posted = PostRun(other, RunBody(RecordAutoplay(kSeed)));
    ASSERT_EQ(posted.status, 202);
    // Another player's run is answered with 404, not 403, so the status does not reveal that a run
    // with this id exists.
    EXPECT_EQ(
        Call(client_, "GET", "/v1/runs/" + posted.body["run"].get<std::string>(), player.Auth())
            .status,
        404);
}

TEST_F(ServerTest, NameRules) {
    const Player player = NewPlayer(client_);
    struct Case {
        std::string name;
        int status;
    };
    // The limit is 20 characters: "Twenty characters ok" has exactly 20 and passes, while twenty
    // x's and one two-byte letter make 21 and fail. The name with a NUL is built with its length,
    // 5, because the plain constructor would stop at the NUL and test "nul" instead.
    const Case cases[] = {
        {"A", 200},
        {"Twenty characters ok", 200},
        {"Twenty-one characters", 400},
        {"\xc3\x89lodie \xe6\x9d\xb1\xe4\xba\xac", 200},  // multi-byte, counted as characters
        {std::string(20, 'x') + "\xc3\xa9", 400},
        {"", 400},
        {"tab\there", 400},
        {"new\nline", 400},
        {std::string("nul\0x", 5), 400},
        {"del\x7f", 400},
        {"c1 \xc2\x85", 400},  // NEL
        {"bad \xff utf8", 400},
        {"overlong \xc0\xaf", 400},
        {"surrogate \xed\xa0\x80", 400},
        {" leading", 400},
        {"trailing ", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        // The body is built by hand: the library would refuse to write invalid UTF-8.
        std::string escaped;
        for (const char ch : c.name) {
            char hex[8];
            if (static_cast<unsigned char>(ch) < 0x20 || ch == '"' || ch == '\\') {
                std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(ch));
                escaped += hex;
            } else {
                escaped += ch;
            }
        }
        const Reply reply = Call(client_, "PUT", "/v1/players/" + player.id + "/name",
                                 player.Auth(), "{\"name\": \"" + escaped + "\"}");
        // The replace handler lets dump write a message that holds invalid UTF-8, where the
        // default would throw while a failure is being reported.
        EXPECT_EQ(reply.status, c.status)
            << reply.body.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (c.status == 400) {
            EXPECT_TRUE(reply.body.contains("error"));
        }
    }
}

TEST_F(ServerTest, LimitsAreAnsweredClearlyAndTheServerStaysUp) {
    const RecordedRun& run = RecordAutoplay(kSeed);
    const Player player = NewPlayer(client_);
    struct Case {
        const char* what;
        std::string replay;
        int status;
        const char* errorHas;
    };
    // Unlike a wrong score, these are refused by the POST itself, before any run exists. The 64
    // MiB of one repeated character pack to far less than the 4 MiB body limit, so it is the
    // inflated size that is caught. Frame 432001 is one past the last allowed.
    const Case cases[] = {
        {"a zip bomb", Pack(std::string(64 * 1024 * 1024, '0')), 413, "inflates"},
        {"too many frames", Pack("seed 7\n1 down 1 1\n432001 up 1 1\n"), 413, "432000 frames"},
        {"not base64", "***", 400, "base64"},
        {"not zlib", "aGVsbG8=", 400, "zlib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json body = RunBody(run);
        body["replay"] = c.replay;
        const Reply reply = PostRun(player, body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_NE(reply.body.value("error", "").find(c.errorHas), std::string::npos)
            << reply.body.dump();
    }
    // A body announced over 4 MiB is refused as soon as the headers are in, unread.
    const std::string oversized =
        RawExchange(server_->Port(),
                    "POST /v1/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + player.Auth() +
                        "\r\nContent-Type: application/json\r\n"
                        "Content-Length: 5000000\r\n\r\n{");
    EXPECT_EQ(oversized.rfind("HTTP/1.1 413", 0), 0u) << oversized;
    EXPECT_NE(oversized.find("larger than 4 MiB"), std::string::npos) << oversized;
    httplib::Headers gzip{{"Authorization", player.Auth()}, {"Content-Encoding", "gzip"}};
    const auto compressed = client_.Post("/v1/runs", gzip, "xx", "application/json");
    // The result is empty when no answer came, so it has to be checked before it is dereferenced.
    // The body "xx" is not gzip at all: the 415 rests on the header.
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->status, 415);
    for (const std::string bad : {"", "[]", "{\"version\": 1}", "not json"}) {
        const Reply reply = Call(client_, "POST", "/v1/runs", player.Auth(), bad);
        EXPECT_EQ(reply.status, 400) << bad;
        EXPECT_TRUE(reply.body.contains("error")) << bad;
    }
    EXPECT_TRUE(server_->Alive());
    EXPECT_EQ(Call(client_, "GET", "/v1/leaderboard", player.Auth()).status, 200);
}

TEST_F(ServerTest, PagesOnAnotherOriginMayCallIt) {
    const Player player = NewPlayer(client_);
    // What a browser sends before an authenticated JSON call: no credentials of its own.
    const httplib::Headers preflight{
        {"Origin", "http://127.0.0.1:8080"},
        {"Access-Control-Request-Method", "POST"},
        {"Access-Control-Request-Headers", "authorization,content-type"}};
    for (const std::string& path : std::vector<std::string>{
             "/v1/runs", "/v1/players/" + player.id + "/name", "/v1/leaderboard"}) {
        SCOPED_TRACE(path);
        const auto answer = client_.Options(path, preflight);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 204);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Methods"),
                  "GET, POST, PUT, OPTIONS");
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Headers"),
                  "Authorization, Content-Type");
        EXPECT_EQ(answer->get_header_value("Access-Control-Max-Age"), "600");
        EXPECT_TRUE(answer->body.empty());
    }

    // The answers themselves, refusals included, may be read by the page.
    struct Case {
        const char* what;
        std::string path;
        std::string auth;
        int status;
    };
    const Case cases[] = {
        {"an authenticated read", "/v1/leaderboard", player.Auth(), 200},
        {"no credentials", "/v1/leaderboard", "", 401},
        {"an unknown path", "/v1/nowhere", player.Auth(), 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers headers{{"Origin", "http://127.0.0.1:8080"}};
        // Leaves the header out for an empty `auth`, so that the case without credentials sends
        // none rather than an empty one.
        if (!c.auth.empty()) headers.emplace("Authorization", c.auth);
        const auto answer = client_.Get(c.path, headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(answer->get_header_value("Access-Control-Expose-Headers"), "Retry-After");
    }
    // This request carries no credentials, yet the answer is 413 and not 401: the size is judged
    // first. Even this early refusal needs the origin header, or a browser would hide it from the
    // page.
    const std::string oversized =
        RawExchange(server_->Port(),
                    "POST /v1/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                    "Content-Length: 5000000\r\n\r\n");
    EXPECT_EQ(oversized.rfind("HTTP/1.1 413", 0), 0u) << oversized;
    EXPECT_NE(oversized.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos) << oversized;
}

TEST(ServerRateLimitTest, TooManyRequestsAreTurnedAwayWithRetryAfter) {
    // Needs its own server, as the limits count what one address has sent. The address may make 5
    // requests and send 2 runs; the second figures are so small that the test counts on nothing
    // being given back while it runs.
    ServerProcess server({"--rate-limit", "5/0.01", "--run-limit", "2/0.01"});
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    const RecordedRun& run = RecordAutoplay(kSeed);
    Json body = RunBody(run);
    std::vector<int> runStatuses;
    for (int i = 0; i < 3; ++i) {
        body["score"] = run.score + i;  // the same replay is the same run: let it be new
        // Trailing newlines leave the events alone but change the text, so the three bodies count
        // as three runs. The third goes over the run limit of 2 and gets 429.
        body["replay"] = Pack(run.replay + std::string(static_cast<std::size_t>(i), '\n'));
        runStatuses.push_back(Call(client, "POST", "/v1/runs", player.Auth(), body.dump()).status);
    }
    EXPECT_EQ(runStatuses, (std::vector<int>{202, 202, 429}));
    // The address's bucket held 5: one player and three runs took four.
    EXPECT_EQ(Call(client, "GET", "/v1/leaderboard", player.Auth()).status, 200);
    // The sixth request from this address: one player, three runs and one leaderboard used up the
    // 5. The run turned away by its own limit was counted here as well.
    const Reply limited = Call(client, "POST", "/v1/players");
    EXPECT_EQ(limited.status, 429);
    // atoi gives 0 for an empty or non-numeric text, so this demands a header with a wait of at
    // least one second.
    EXPECT_GE(std::atoi(limited.retryAfter.c_str()), 1);
    EXPECT_TRUE(limited.body.contains("error"));
    // Preflights count against the address too, so they cannot flood.
    const auto preflight = client.Options("/v1/runs");
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 429);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(server.Alive());
}

// A figure from /proc/PID/status, in kB.
long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The colon keeps a field from matching a longer name that begins the same way. For "VmRSS:
    // 5120 kB" the number is read after the colon; atol skips the blanks, stops at " kB" and gives
    // 5120. A missing field or an ended process gives -1.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Counts the entries of /proc/PID/fd. Sockets are listed there too, so the growth between two
// calls shows how many connections the server has accepted and still holds. Throws when the folder
// cannot be opened, for instance once the process is gone.
std::size_t OpenFiles(pid_t pid) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

// `count` connections to the port that never send a byte; connecting is not waited for.
std::vector<int> IdleConnections(int port, int count) {
    std::vector<int> fds;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        // Non-blocking, because with the server's backlog full a normal connect would hang the
        // test. The result of connect is ignored for the same reason: some connections are meant
        // to stay unfinished. The caller must close the descriptors.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fds.push_back(fd);
    }
    return fds;
}

TEST(ServerConnectionsTest, AFloodOfIdleConnectionsIsHeldOffAndTimesOut) {
    constexpr int kThreads = 4;
    constexpr int kWaiting = 4 * kThreads;
    ServerProcess server({"--http-threads", std::to_string(kThreads), "--connection-timeout", "1"});
    httplib::Client client = server.Client();
    // A request is answered before the baseline is taken, so what the server opens or allocates
    // for its first one is not blamed on the flood.
    ASSERT_EQ(Call(client, "POST", "/v1/players").status, 201);
    const long memoryBefore = StatusKb(server.Pid(), "VmRSS");
    const std::size_t filesBefore = OpenFiles(server.Pid());

    // Far more than the server may hold: 4 being served, 16 waiting and 1 in the accepting thread
    // make 21. With the slack of 3, at most 24 new descriptors may show up for 200 connections.
    std::vector<int> idle = IdleConnections(server.Port(), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Served, waiting, and the one the accepting thread holds (and a little slack): the rest
    // stay with the kernel.
    EXPECT_LE(OpenFiles(server.Pid()), filesBefore + kThreads + kWaiting + 1 + 3);
    EXPECT_LT(StatusKb(server.Pid(), "VmRSS") - memoryBefore, 16 * 1024);

    // As the idle ones time out, the server gets to a real request.
    const auto start = std::chrono::steady_clock::now();
    Reply answered;
    // Status 0 means that no answer came while idle connections still held the threads, so the
    // request is repeated. Any real status ends the loop, and the check after it decides whether
    // it was the right one.
    while (answered.status == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        answered = Call(client, "POST", "/v1/players");
    EXPECT_EQ(answered.status, 201);
    for (const int fd : idle)
        close(fd);

    // Stopping with the accepting thread waiting for room takes about one timeout.
    idle = IdleConnections(server.Port(), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server.StopsWithin(3));
    for (const int fd : idle)
        close(fd);
}

TEST(ServerStorageTest, RunsAndNamesOutliveARestart) {
    // Declared before both servers, so it is destroyed after them and the folder is not removed
    // under a running process.
    testing_support::TempDir dir;
    const std::string db = (dir.Path() / "kept").string();
    Player player;
    std::string runId;
    {
        // Lives in its own block so that its destructor stops the process before the second server
        // opens the same database file. The player and run id are declared outside, since they are
        // needed after the restart.
        ServerProcess first({"--database", "sqlite:" + db + "/board.sqlite3"});
        httplib::Client client = first.Client();
        player = NewPlayer(client);
        Call(client, "PUT", "/v1/players/" + player.id + "/name", player.Auth(),
             R"({"name": "Kept"})");
        const Reply posted =
            Call(client, "POST", "/v1/runs", player.Auth(), RunBody(RecordAutoplay(kSeed)).dump());
        runId = posted.body.value("run", "");
        EXPECT_EQ(WaitForVerdict(client, player, runId)["status"], "accepted");
    }
    ServerProcess second({"--database", "sqlite:" + db + "/board.sqlite3"});
    httplib::Client client = second.Client();
    const Reply board = Call(client, "GET", "/v1/leaderboard", player.Auth());
    ASSERT_EQ(board.status, 200);
    // An exact count works here because the database is this test's own, unlike the fixture's
    // shared one.
    ASSERT_EQ(board.body["entries"].size(), 1u);
    EXPECT_EQ(board.body["entries"][0]["name"], "Kept");
    EXPECT_EQ(board.body["you"]["rank"], 1);
    EXPECT_EQ(Call(client, "GET", "/v1/runs/" + runId, player.Auth()).body["status"], "accepted");
}

}  // namespace

namespace {
using namespace server_testing;

TEST(ServerQueueTest, AFullQueueAnswers503AndTheRunSentAgainIsVerified) {
    // One worker and one waiting place hold two runs at a time. The test relies on replaying a
    // game taking longer than sending the next request, so that at least one of four quick posts
    // finds no room.
    ServerProcess server({"--workers", "1", "--queue", "1", "--rate-limit", "1000/1000",
                          "--run-limit", "1000/1000"});
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    const RecordedRun& run = RecordAutoplay(kSeed);
    // Four different runs at once: one plays, one waits, the rest find the queue full.
    std::vector<Json> bodies;
    std::vector<Reply> replies;
    for (int i = 0; i < 4; ++i) {
        Json body = RunBody(run);
        body["replay"] = Pack(run.replay + std::string(static_cast<std::size_t>(i), '\n'));
        bodies.push_back(body);
        replies.push_back(Call(client, "POST", "/v1/runs", player.Auth(), body.dump()));
    }
    int refused = -1;
    for (int i = 0; i < 4; ++i)
        if (replies[static_cast<std::size_t>(i)].status == 503) refused = i;
    ASSERT_GE(refused, 0) << "no run found the queue full";
    const Reply& full = replies[static_cast<std::size_t>(refused)];
    EXPECT_GE(std::atoi(full.retryAfter.c_str()), 1);
    EXPECT_TRUE(full.body.contains("error"));

    // Once the queue has room, the same run sent again is taken and verified.
    Reply again;
    // Tries for about 10 seconds, 100 times with a pause of 100 ms, and goes on only while the
    // answer is 503.
    for (int attempt = 0; attempt < 100; ++attempt) {
        again = Call(client, "POST", "/v1/runs", player.Auth(),
                     bodies[static_cast<std::size_t>(refused)].dump());
        if (again.status != 503) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Accepts 200 as well as 202: the server may already know the run it turned away, and then the
    // repeat counts as one sent before.
    ASSERT_EQ(again.status / 100, 2) << again.body.dump();
    EXPECT_EQ(WaitForVerdict(client, player, again.body["run"])["status"], "accepted");
}

TEST(ServerQueueTest, RunsAFullQueueTurnedAwayAreVerifiedWithoutBeingSentAgain) {
    ServerProcess server({"--workers", "1", "--queue", "1", "--rate-limit", "1000/1000",
                          "--run-limit", "1000/1000"});
    httplib::Client client = server.Client();
    const RecordedRun& run = RecordAutoplay(kSeed);
    // A player each: a 503 names no run, but the player's standing shows it once ranked.
    std::vector<Player> players;
    int turnedAway = 0;
    for (int i = 0; i < 6; ++i) {
        players.push_back(NewPlayer(client));
        const Reply posted =
            Call(client, "POST", "/v1/runs", players.back().Auth(), RunBody(run).dump());
        EXPECT_TRUE(posted.status == 202 || posted.status == 503) << posted.body.dump();
        turnedAway += posted.status == 503;
    }
    ASSERT_GE(turnedAway, 2) << "the queue never filled";

    // One deadline covers all six players, so time spent waiting for the first is gone for the
    // rest. The runs are replayed one after another by the single worker, including those that got
    // a 503 and were not sent again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const Player& player : players) {
        Reply board;
        while (std::chrono::steady_clock::now() < deadline) {
            board = Call(client, "GET", "/v1/leaderboard", player.Auth());
            if (board.status == 200 && !board.body["you"].is_null()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(board.body["you"].value("best", -1), run.score) << board.body.dump();
    }
}

}  // namespace
