// The online client against small real HTTP servers of the test that answer as the leaderboard
// server does, or as a broken or hostile one might.
#ifndef __EMSCRIPTEN__
#include "sdk/games/OnlineClient.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/LogCapture.h"
#include "support/FreePort.h"
#include "support/RawHttpServer.h"
#include "support/TempDir.h"

using engine::LogCapture;
using engine::LogLevel;
using sdk::games::GameSession;
using sdk::games::OnlineClient;
using sdk::games::RunReport;

namespace {

// The header value for the one player these tests know: 32 letters a as the name, a colon, 64
// letters b as the secret. The sign-up answer of StandIn and the file SignedUp() writes spell out
// the same pair, so all three must change together or the session route answers 401.
const std::string kAuthorization = "Bearer " + std::string(32, 'a') + ":" + std::string(64, 'b');

// Wall clock rather than a steady one, because session times are written to disk and must still
// mean something to a later launch.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
// 604,800,000 ms, so a session given by the tests is nowhere near its end while a test runs.
constexpr std::int64_t kWeekMs = 7LL * 24 * 3600 * 1000;

// Builds the JSON of one good session, ending exactly a week after it is issued because the clock
// is read once for both. The id is pasted in unescaped, so it must hold no quotes or backslashes.
std::string SessionAnswer(const std::string& id, std::uint32_t seed) {
    const std::int64_t now = NowMs();
    return R"({"session": ")" + id + R"(", "seed": )" + std::to_string(seed) + R"(, "issued": )" +
           std::to_string(now) + R"(, "expires": )" + std::to_string(now + kWeekMs) + "}";
}

// A real HTTP server on 127.0.0.1 whose answers the test sets; it counts what it was asked.
class StandIn {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Sets up the routes, binds, and returns once the listening thread runs. The routes come first
    // because the handlers must be in place before the first request is served.
    StandIn() {
        // Every player is the same one.
        server_.Post("/v1/players", [this](const httplib::Request&, httplib::Response& res) {
            // This handler takes no lock, which is why the counter is atomic.
            ++signUps;
            res.status = 201;
            res.set_content("{\"player\": \"" + std::string(32, 'a') + "\", \"secret\": \"" +
                                std::string(64, 'b') + "\"}",
                            "application/json");
        });
        server_.Post("/v1/sessions", [this](const httplib::Request& req, httplib::Response& res) {
            // The server runs handlers on its own threads, so the counters and lists are guarded.
            // The lock is held through a handler set by the test as well: such a handler may
            // change its captured variables freely, but must not call SessionRequests(), Runs() or
            // another locking member, which would deadlock.
            std::lock_guard lock(mutex_);
            // Counted before the authorization check, so a request that ends in 401 counts too.
            ++sessionRequests_;
            if (req.get_header_value("Authorization") != kAuthorization) {
                res.status = 401;
                return;
            }
            // A handler set by the test replaces the answer but not the counting or the
            // authorization check above.
            if (sessions_) {
                sessions_(req, res);
                return;
            }
            res.status = 201;
            // The count goes into both id and seed, so a test can tell which request gave a
            // session: the first gives s-1 with seed 1001, the fourth s-4 with seed 1004.
            res.set_content(SessionAnswer("s-" + std::to_string(sessionRequests_),
                                          1000 + static_cast<std::uint32_t>(sessionRequests_)),
                            "application/json");
        });
        server_.Post("/v1/runs", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // Stored before any answer is chosen, so Runs() also shows the runs the server went on
            // to refuse.
            runs_.push_back(req.body);
            if (runs) {
                runs(req, res);
                return;
            }
            res.status = 202;
            res.set_content(R"({"run": ")" + std::string(32, 'c') + R"(", "status": "accepted"})",
                            "application/json");
        });
        server_.Get("/v1/leaderboard", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // A request without the parameter is recorded as an empty string, so it still shows up
            // in the list.
            boards_.push_back(req.get_param_value("board"));
            res.set_content(board_, "application/json");
        });
        // The system picks a free port. Binding happens here, before the thread starts, so that
        // port_ is settled when Url() reads it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Without this wait a short test could reach stop() before the loop had begun, and the
        // join in the destructor might then never return.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() makes listen_after_bind() return, which lets the thread end. The join has to finish
    // before the members go, as the handlers use the mutex and the lists, and destroying a thread
    // that is still joinable ends the program.
    ~StandIn() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void AnswerBoard(std::string body) {
        std::lock_guard lock(mutex_);
        board_ = std::move(body);
    }
    // Takes effect from the next request. The handler runs with mutex_ held, and whatever it
    // captures by reference must outlive the requests of the client.
    void AnswerSessions(Handler handler) {
        std::lock_guard lock(mutex_);
        sessions_ = std::move(handler);
    }
    int SessionRequests() {
        std::lock_guard lock(mutex_);
        return sessionRequests_;
    }
    // Gives a copy made under the lock, so the caller can look through it while further requests
    // arrive.
    std::vector<std::string> Runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }
    std::vector<std::string> Boards() {
        std::lock_guard lock(mutex_);
        return boards_;
    }

    /// Set before the client starts.
    Handler runs;
    // Lets a test check that no new player was made, which must hold when the player's file exists
    // but cannot be read.
    std::atomic<int> signUps{0};

private:
    httplib::Server server_;
    std::mutex mutex_;
    Handler sessions_;
    // A valid but empty listing, so tests that are not about the board cause no warning through
    // it.
    std::string board_ = R"({"entries": [], "you": {"rank": 0, "best": 0}})";
    int sessionRequests_ = 0;
    std::vector<std::string> runs_;
    std::vector<std::string> boards_;
    int port_ = 0;
    std::thread thread_;
};

// Puts the player StandIn accepts into the folder before a client starts, so that the test begins
// past the sign-up. The stream is a temporary, closed at the end of the statement, so the file is
// complete when the function returns.
void SignedUp(const std::filesystem::path& data) {
    std::ofstream(data / OnlineClient::kPlayerFile)
        << "{\"player\": \"" << std::string(32, 'a') << "\", \"secret\": \"" << std::string(64, 'b')
        << "\"}\n";
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison with ""
// passes both for an empty file and for none.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// An address where nothing listens.
std::string ClosedUrl() {
    return "http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort());
}

// Polls every 10 ms until the condition holds, and returns false when the time runs out. The
// condition is tried before the clock is looked at, so it is checked at least once even with a
// wait of zero. It runs on the calling thread.
bool WaitFor(const std::function<bool()>& done, double seconds = 5.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Follows four sessions through two clients on one folder. The inner scope destroys the first
// client before the second reads the same file.
TEST(OnlineSessions, ThreeAreKeptOnDiskAndEachIsTakenOnceEvenByALaterLaunch) {
    StandIn server;
    testing_support::TempDir data;
    const auto file = data.Path() / OnlineClient::kSessionsFile;
    {
        OnlineClient client(server.Url(), data.Path());
        EXPECT_FALSE(client.TakeSession()) << "none before the server was reached";
        client.SetConnected(true);
        ASSERT_TRUE(WaitFor([&] { return client.StoredSessions() == 3; }));
        // Reaching three does not show that the client stopped there. Draining lets work under way
        // finish, so a fourth request would show in the count below.
        client.Drain(5.0);
        EXPECT_EQ(server.SessionRequests(), 3) << "no more than three are kept";
        const std::string stored = FileText(file);
        // Each text covers id, seed and the space after it, so a longer seed that merely starts
        // with the same digits does not match.
        for (const char* id : {"s-1 1001 ", "s-2 1002 ", "s-3 1003 "})
            EXPECT_NE(stored.find(id), std::string::npos) << stored;

        // Sessions come out in the order they were given, so the first to be taken is the answer
        // to the first request.
        const std::optional<GameSession> first = client.TakeSession();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->id, "s-1");
        EXPECT_EQ(first->seed, 1001u);
        // Off the disk before the game could start on it, whatever the worker does next.
        EXPECT_EQ(FileText(file).find("s-1 "), std::string::npos);
        // Taking one leaves two in store, so the client asks once more and gets s-4, which the
        // second client finds below.
        ASSERT_TRUE(WaitFor([&] { return server.SessionRequests() == 4; }))
            << "a used session is replaced";
        client.Drain(5.0);
        EXPECT_EQ(client.StoredSessions(), 3u);
    }
    // A launch that cannot reach the server still has what was stored, and not the used one.
    OnlineClient offline(ClosedUrl(), data.Path());
    std::vector<std::string> taken;
    // An empty optional ends the loop, so this takes all that is left. Nothing can be added
    // meanwhile, as the address of this client does not answer.
    while (const std::optional<GameSession> session = offline.TakeSession())
        taken.push_back(session->id + " " + std::to_string(session->seed));
    EXPECT_EQ(taken, (std::vector<std::string>{"s-2 1002", "s-3 1003", "s-4 1004"}));
    EXPECT_EQ(FileText(file), "");
}

// Only the line named good may come through. The others each have one defect: an end one second
// ago, an end 60 seconds ahead, a character not allowed in a token, a seed that is no number, a
// seed of 2^32 (one past the largest 32-bit value), and a word after the last field.
TEST(OnlineSessions, StoredSessionsAboutToEndAndLinesNotOursAreLeftOut) {
    testing_support::TempDir data;
    const std::int64_t now = NowMs();
    std::ofstream(data.Path() / OnlineClient::kSessionsFile)
        << "over 1 " << now - 1000 << "\n"
        << "soon 2 " << now + 60 * 1000 << "\n"  // inside the margin: its run could come late
        << "good 3 " << now + kWeekMs << "\n"
        << "bad!token 4 " << now + kWeekMs << "\n"
        << "noseed x " << now + kWeekMs << "\n"
        << "big 4294967296 " << now + kWeekMs << "\n"
        << "extra 5 " << now + kWeekMs << " more\n";
    // Made before the client, so that a warning given while the stored file is first read is
    // caught as well.
    LogCapture log;
    OnlineClient client(ClosedUrl(), data.Path());
    const std::optional<GameSession> session = client.TakeSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->id, "good");
    EXPECT_EQ(session->seed, 3u);
    // The second take must find nothing, which shows that the lines left out are not handed out
    // later either.
    EXPECT_FALSE(client.TakeSession());
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << "one warning for the lines left out";
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "holds lines that are not sessions"));
}

TEST(OnlineSessions, ABusyOrFailingServerIsAskedAgainAfterAWait) {
    StandIn server;
    // Needs no lock of its own: it is changed only inside the handler, which StandIn calls with
    // its mutex held, and the test reads the server's own count instead.
    int asked = 0;
    server.AnswerSessions([&](const httplib::Request&, httplib::Response& res) {
        // Busy, then broken, then well.
        ++asked;
        if (asked == 1) {
            res.status = 429;
            res.set_header("Retry-After", "1");
        } else if (asked == 2) {
            res.status = 503;
        } else {
            res.status = 201;
            res.set_content(SessionAnswer("s-" + std::to_string(asked), 7), "application/json");
        }
    });
    testing_support::TempDir data;
    SignedUp(data.Path());
    // The 100 ms is the first wait before asking again. Kept this short, it lets the test get
    // through both failures within the five seconds of WaitFor.
    OnlineClient client(server.Url(), data.Path(), {}, std::chrono::milliseconds(100));
    client.SetConnected(true);
    client.Drain(5.0);
    EXPECT_EQ(client.StoredSessions(), 0u) << "the busy server is not asked at once again";
    EXPECT_EQ(server.SessionRequests(), 1);
    EXPECT_TRUE(WaitFor([&] { return client.StoredSessions() == 3; }));
    // One 429, one 503 and three good answers make five. More would mean that the client asked
    // while it should wait, or went on after its store was full.
    EXPECT_EQ(server.SessionRequests(), 5);
}

// A server that keeps failing is asked again after a wait that doubles each time: 0.1 s, then
// 0.2, 0.4, 0.8, 1.6 (a wait that never grew would ask some 30 times in 3 s).
TEST(OnlineSessions, TheWaitBeforeAskingAgainGrows) {
    StandIn server;
    server.AnswerSessions(
        [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    testing_support::TempDir data;
    SignedUp(data.Path());
    OnlineClient client(server.Url(), data.Path(), {}, std::chrono::milliseconds(100));
    client.SetConnected(true);
    // With waits of 0.1, 0.2, 0.4, 0.8 and 1.6 s the requests fall at about 0, 0.1, 0.3, 0.7, 1.5
    // and 3.1 s, so six fit into 3.2 s. The bounds of 3 and 7 leave room for a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    const int asked = server.SessionRequests();
    EXPECT_GE(asked, 3) << "not asked again";
    EXPECT_LE(asked, 7) << "the wait did not grow";
}

// Each answer is 201 but not what the server gives: it is warned about once and nothing of it
// is kept, nor asked for again at once.
TEST(OnlineSessions, AnAnswerWithAFieldOfTheWrongTypeGivesOneWarningAndNoSession) {
    const std::string now = std::to_string(NowMs());
    const std::string later = std::to_string(NowMs() + kWeekMs);
    // The well-formed end of an answer, closing brace included. Cases that use it differ from a
    // good answer in the token or the seed alone, so nothing else can be the cause of the refusal.
    const std::string rest = R"(, "issued": )" + now + R"(, "expires": )" + later + "}";
    struct Case {
        const char* what;
        std::string body;
    };
    // Several cases sit just past a limit: 129 characters where a token of 128 is still carried
    // whole by a run, and a seed of 4294967296, which is 2^32 and would become 0 if it were cut to
    // 32 bits.
    const Case cases[] = {
        {"token a number", R"({"session": 12, "seed": 1)" + rest},
        {"token with other characters", R"({"session": "a b", "seed": 1)" + rest},
        {"token too long", R"({"session": ")" + std::string(129, 'x') + R"(", "seed": 1)" + rest},
        {"token missing", R"({"seed": 1)" + rest},
        {"seed a string", R"({"session": "s", "seed": "1")" + rest},
        {"seed a fraction", R"({"session": "s", "seed": 1.5)" + rest},
        {"seed negative", R"({"session": "s", "seed": -1)" + rest},
        {"seed past 32 bits", R"({"session": "s", "seed": 4294967296)" + rest},
        {"seed null", R"({"session": "s", "seed": null)" + rest},
        {"issued a string",
         R"({"session": "s", "seed": 1, "issued": ")" + now + R"(", "expires": )" + later + "}"},
        {"expires a boolean",
         R"({"session": "s", "seed": 1, "issued": )" + now + R"(, "expires": true})"},
        {"ends before it is issued",
         R"({"session": "s", "seed": 1, "issued": )" + later + R"(, "expires": )" + now + "}"},
        {"already over", R"({"session": "s", "seed": 1, "issued": 1000, "expires": 2000})"},
        {"an array", R"([{"session": "s", "seed": 1}])"},
        {"not JSON", "session=s&seed=1"},
    };
    // Server, folder and log are new for each case, so the counts checked below belong to that
    // case alone.
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.what);
        StandIn server;
        server.AnswerSessions([&](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content(tested.body, "application/json");
        });
        testing_support::TempDir data;
        SignedUp(data.Path());
        LogCapture log;
        {
            OnlineClient client(server.Url(), data.Path(), {}, std::chrono::milliseconds(50));
            client.SetConnected(true);
            client.Drain(5.0);
            // Four times the first wait of 50 ms. A client that treated the bad answer like a busy
            // server would have asked again by now, and the count of requests would be above one.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            client.Drain(5.0);
            EXPECT_EQ(client.StoredSessions(), 0u);
            EXPECT_FALSE(client.TakeSession());
            EXPECT_EQ(server.SessionRequests(), 1);
        }
        // Checked after the client is gone, so its worker can add no more lines to the log.
        EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "online leaderboard: the server's session"));
        EXPECT_EQ(FileText(data.Path() / OnlineClient::kSessionsFile), "");
    }
}

TEST(OnlineSessions, TheSameTokenTwiceIsKeptOnce) {
    StandIn server;
    server.AnswerSessions([](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content(SessionAnswer("same", 5), "application/json");
    });
    testing_support::TempDir data;
    SignedUp(data.Path());
    LogCapture log;
    {
        OnlineClient client(server.Url(), data.Path());
        client.SetConnected(true);
        client.Drain(5.0);
        EXPECT_EQ(client.StoredSessions(), 1u);
        // The first answer is stored and the second brings the same token. The client must stop
        // there although it holds one of three, or a server that repeats itself would be asked
        // without end.
        EXPECT_EQ(server.SessionRequests(), 2);
    }
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "a session given before"));
}

// What becomes of a queued run for each answer of the server: taken (off the queue), kept for
// a later try, or dropped with the server's reason on one clean line.
TEST(OnlineRuns, EachAnswerKeepsOrDropsTheRun) {
    // One answer of the server and what must follow from it: whether the run is still queued, and
    // a piece of text the log must hold. An empty text means that no particular line is expected.
    struct Case {
        int status;  // 0: nothing listens
        std::string body;
        bool kept;
        std::string said;  // a line of the log
    };
    const std::string run(32, 'c');
    // A readable 200 or 202 takes the run off the queue, even when the server will not rank it.
    // Answers that may change with time (401, 429, 500, 503, no connection) keep it, and so does a
    // 200 or 202 that cannot be understood. The other 4xx codes drop it. In the logged reason
    // control characters vanish but printable ones stay, so an escape followed by [31m leaves
    // [31m, and 400 letters w become 160 and three dots.
    const Case cases[] = {
        {202, R"({"run": ")" + run + R"(", "status": "pending"})", false, "run sent, pending"},
        {200, R"({"run": ")" + run + R"(", "status": "accepted"})", false, "run sent, accepted"},
        {202, R"({"run": ")" + run + R"(", "status": "stored"})", false,
         "run sent, stored: kept but not played, as it does not beat your best"},
        {202, R"({"run": ")" + run + R"(", "status": "refused", "reason": "scores 10"})", false,
         "the server will not rank the run: scores 10"},
        // Taken, but in words we cannot read: sent again later, the same game gets the same run.
        {202, R"({"run": 7, "status": ["pending"]})", true,
         "says nothing we know; it stays queued"},
        {200, R"({"run": ")" + run + R"(", "status": 3})", true, "it stays queued"},
        {202, "<html>accepted</html>", true, "it stays queued"},
        {429, R"({"error": "too many runs pending"})", true,
         "the server did not take the run (429); it waits"},
        {500, "", true, "the server did not take the run (500); it waits"},
        {503, R"({"error": "busy"})", true, "the server did not take the run (503); it waits"},
        {0, "", true, ""},
        {401, R"({"error": "unknown player"})", true,
         "the server did not take the run (401); it waits"},
        {400, R"({"error": "the seed is not the session's"})", false,
         "the server refused a run (400): the seed is not the session's"},
        {403, R"({"error": "not a session of this server"})", false,
         "the server refused a run (403): not a session of this server"},
        {409, R"({"error": "the session already has a run"})", false,
         "the server refused a run (409): the session already has a run"},
        {422, R"({"error": "the session expired"})", false,
         "the server refused a run (422): the session expired"},
        // Hostile words: line breaks, escapes and C1 controls go; a long reason is cut short.
        {422, "{\"error\": \"forged\\nline\\u001b[31m\\u0085 here\"}", false,
         "the server refused a run (422): forgedline[31m here"},
        {409, R"({"error": ")" + std::string(400, 'w') + R"("})", false,
         "(409): " + std::string(160, 'w') + "..."},
        {400, "not json\r\nat all", false, "the server refused a run (400): not jsonat all"},
        {400, R"({"error": 5})", false, R"(the server refused a run (400): {"error": 5})"},
        {413, "", false, "the server refused a run (413): (no reason given)"},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(std::to_string(tested.status) + " " + tested.body);
        StandIn server;
        // Assigned without the lock, which works because no client exists yet and so no request
        // can read it at the same time.
        server.runs = [&](const httplib::Request&, httplib::Response& res) {
            res.status = tested.status;
            res.set_content(tested.body, "application/json");
        };
        testing_support::TempDir data;
        SignedUp(data.Path());
        LogCapture log;
        {
            // The wait of one minute is far longer than the case takes, so a run that is kept is
            // not sent a second time and the server sees exactly one.
            OnlineClient client(tested.status == 0 ? ClosedUrl() : server.Url(), data.Path(), {},
                                std::chrono::minutes(1));
            client.SetConnected(true);
            RunReport report;
            report.version = "0.1.0";
            report.seed = 1001;
            report.score = 700;
            report.session = "s-1";
            report.replay = "seed 1001\n";
            client.Submit(report);
            client.Drain(5.0);
            EXPECT_EQ(client.Queued(), tested.kept ? 1u : 0u);
        }
        if (tested.status != 0) {
            EXPECT_EQ(server.Runs().size(), 1u);
        }
        // Collects the lines that mention a run. On the way every line of the log is checked for
        // raw line breaks and escapes, since text from the server must not be able to start a line
        // of its own.
        std::vector<std::string> said;
        for (const LogCapture::Line& line : log.Lines()) {
            EXPECT_EQ(line.text.find_first_of("\r\n\x1b"), std::string::npos) << line.text;
            if (line.text.find("run") != std::string::npos) said.push_back(line.text);
        }
        if (!tested.said.empty()) {
            EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& line) {
                return line.find(tested.said) != std::string::npos;
            })) << testing::PrintToString(said);
        }
        EXPECT_LE(said.size(), 2u) << testing::PrintToString(said);
        // Kept on disk too, for the next launch.
        std::ifstream queue(data.Path() / OnlineClient::kQueueFile);
        std::size_t lines = 0;
        for (std::string line; std::getline(queue, line);)
            lines += !line.empty();
        EXPECT_EQ(lines, tested.kept ? 1u : 0u);
    }
}

TEST(OnlineRuns, ARunCarriesItsSessionAndWhoPlayedIt) {
    // Uses the extremes of what a run can carry: 4294967295 is the largest 32-bit seed and would
    // turn into -1 if handled as a signed int, and the token has 128 characters.
    RunReport report;
    report.version = "1.2.3";
    report.seed = 4294967295u;
    report.score = 12;
    report.session = std::string(128, 'Z');
    report.autoplay = true;
    report.replay = "seed 4294967295\n";
    const std::string body = OnlineClient::RunBody(report);
    const nlohmann::json json = nlohmann::json::parse(body);
    EXPECT_EQ(json["session"], std::string(128, 'Z')) << "a long token is not cut";
    EXPECT_EQ(json["autoplay"], true);
    EXPECT_EQ(json["games"], 1);
    EXPECT_EQ(json["seed"], 4294967295u);
    EXPECT_EQ(json["version"], "1.2.3");
    report.autoplay = false;
    // The field must be written even when it is false. If it were left out, the lookup would give
    // null, which does not equal false.
    EXPECT_EQ(nlohmann::json::parse(OnlineClient::RunBody(report))["autoplay"], false);
}

// Runs the same launch with the setting off and on. The choice is made before the client is
// connected, so the very first listing must already be for the right board.
TEST(OnlineBoard, AnAutoplayLaunchListsTheBuiltInPlayersBoard) {
    for (const bool autoplay : {false, true}) {
        StandIn server;
        testing_support::TempDir data;
        SignedUp(data.Path());
        OnlineClient client(server.Url(), data.Path());
        client.ListAutoplayBoard(autoplay);
        client.SetConnected(true);
        ASSERT_TRUE(WaitFor([&] { return client.Board().has_value(); }));
        EXPECT_EQ(client.Board()->autoplay, autoplay);
        // Compares the whole list, so asking for the other board as well would fail too.
        EXPECT_EQ(server.Boards(), std::vector<std::string>{autoplay ? "autoplay" : "players"});
    }
}

// Each listing has one field of the wrong type or shape: the rest of the board is shown, the
// game goes on, and it is said once.
TEST(OnlineBoard, FieldsOfTheWrongTypeAreLeftOutAndSaidOnce) {
    // A sound row that goes into nearly every listing beside the bad field. One row left then
    // shows that the bad one was dropped without taking its neighbour with it.
    const std::string good = R"({"rank": 1, "name": "Ann", "score": 900})";
    struct Case {
        const char* what;
        std::string body;
        std::size_t rows;
        std::int64_t best;
    };
    // The expected best is 0 both when the listing has none and when it has the wrong type. In the
    // last case entries itself is not an array, so there are no rows at all.
    const Case cases[] = {
        {"a rank as a string", R"({"entries": [{"rank": "2", "score": 5}, )" + good + "]}", 1, 0},
        {"a score as null", R"({"entries": [{"rank": 2, "score": null}, )" + good + "]}", 1, 0},
        {"a name as a number", R"({"entries": [{"rank": 2, "name": 7, "score": 5}, )" + good + "]}",
         1, 0},
        {"a row as a string", R"({"entries": ["1 Ann 900", )" + good + "]}", 1, 0},
        {"a best as an array",
         R"({"entries": [)" + good + R"(], "you": {"rank": 1, "best": [900]}})", 1, 0},
        {"you as a number", R"({"entries": [)" + good + R"(], "you": 3})", 1, 0},
        {"a rank past an int", R"({"entries": [{"rank": 4294967296, "score": 5}, )" + good + "]}",
         1, 0},
        {"entries as an object", R"({"entries": {"rank": 1}, "you": {"rank": 0, "best": 0}})", 0,
         0},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.what);
        StandIn server;
        server.AnswerBoard(tested.body);
        testing_support::TempDir data;
        SignedUp(data.Path());
        LogCapture log;
        {
            OnlineClient client(server.Url(), data.Path());
            client.SetConnected(true);
            ASSERT_TRUE(WaitFor([&] { return client.Listings() > 0; }));
            const auto board = client.Board();
            // No board at all counts as zero rows here, so a client may either show an empty board
            // or none when the entries cannot be read.
            EXPECT_EQ(board ? board->entries.size() : 0u, tested.rows);
            if (board) {
                EXPECT_EQ(board->best, tested.best);
            }
            // Fetches the same faulty listing a second time. The single warning expected below
            // therefore covers two answers, not one.
            client.RequestBoard();
            ASSERT_TRUE(WaitFor([&] { return client.Listings() > 1; }));
            client.Update();
        }
        EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "board answer holds fields of the wrong type"));
    }
}

// A server that never finishes its answer, headers or body, slowly or fast: the request is cut
// at its deadline and counts as no answer.
TEST(OnlineTransport, AnAnswerThatNeverEndsIsCutAtItsDeadline) {
    using Connection = testing_support::RawHttpServer::Connection;
    struct Case {
        const char* what;
        std::function<void(Connection&)> answer;
    };
    // The slow answers send a byte every 100 ms, so a limit on the silence between two reads would
    // not end them, and the fast ones are never silent at all. Only a limit on the whole request
    // does. Each answer returns as soon as Send or Pause reports false.
    const Case cases[] = {
        {"headers a byte at a time",
         [](Connection& peer) {
             // 30 characters of status line and header name plus 1000 of value, at 100 ms each,
             // take about 103 s, far past the deadline of one second.
             for (const char c :
                  std::string("HTTP/1.1 201 Created\r\nX-Slow: ") + std::string(1000, 'x'))
                 if (!peer.Send(std::string(1, c)) || !peer.Pause(100)) return;
         }},
        {"headers without end",
         [](Connection& peer) {
             if (!peer.Send("HTTP/1.1 201 Created\r\n")) return;
             // Built once and sent over and over. The blank line that would close the headers
             // never comes, so the client cannot get as far as a body.
             const std::string lines = [] {
                 std::string text;
                 for (int i = 0; i < 1000; ++i)
                     text += "X-Pad-" + std::to_string(i) + ": " + std::string(40, 'p') + "\r\n";
                 return text;
             }();
             while (peer.Send(lines)) {
             }
         }},
        {"a body a byte at a time",
         [](Connection& peer) {
             // Promises 1000 bytes and delivers them at ten a second, which would take some 100 s.
             // Spaces are legal inside JSON, so nothing in the text gives a reason to stop early.
             if (!peer.Send("HTTP/1.1 201 Created\r\nContent-Length: 1000\r\n\r\n{")) return;
             while (peer.Send(" ") && peer.Pause(100)) {
             }
         }},
        {"a chunked body without end",
         [](Connection& peer) {
             if (!peer.Send("HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
             // The size line is hexadecimal: 10000 stands for 65,536 bytes, the same as the
             // 0x10000 spaces after it. The zero-size chunk that ends such a body is never sent.
             const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
             while (peer.Send(chunk)) {
             }
         }},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.what);
        testing_support::RawHttpServer server(tested.answer);
        testing_support::TempDir data;
        SignedUp(data.Path());
        // The last argument is the deadline for a request, one second. The wait before a new try
        // is a minute, so a second request within the test would be a mistake and not a normal
        // retry.
        OnlineClient client(server.Url(), data.Path(), {}, std::chrono::minutes(1),
                            std::chrono::seconds(1));
        const auto started = std::chrono::steady_clock::now();
        client.SetConnected(true);
        // Makes sure that the request has begun, so that Drain() below waits for it and does not
        // find the client idle.
        ASSERT_TRUE(WaitFor([&] { return server.Requests() > 0; }));
        client.Drain(30.0);
        // Five seconds leave a slow machine room over the one-second deadline, yet are far below
        // the 100 s that the slow answers would need.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(client.StoredSessions(), 0u);
        EXPECT_EQ(server.Requests(), 1) << "asked again at once";
    }
}

// The player's files as they may be found: what cannot be read now is left exactly as it was,
// said once, and nothing is written over it; the player is never signed up anew.
TEST(OnlineFiles, AFileThatCannotBeReadIsLeftAsItIs) {
    // A fifo matters because opening one for reading normally blocks until somebody writes, which
    // would hang the client; the others fail on opening, on reading or by their size.
    enum class Kind { Fifo, Folder, TooLarge, NoPermission };
    struct Case {
        const char* file;
        Kind kind;
    };
    const Case cases[] = {
        {OnlineClient::kPlayerFile, Kind::Fifo},
        {OnlineClient::kPlayerFile, Kind::Folder},
        {OnlineClient::kPlayerFile, Kind::TooLarge},
        {OnlineClient::kPlayerFile, Kind::NoPermission},
        {OnlineClient::kQueueFile, Kind::Fifo},
        {OnlineClient::kQueueFile, Kind::Folder},
        {OnlineClient::kQueueFile, Kind::TooLarge},
        {OnlineClient::kQueueFile, Kind::NoPermission},
        {OnlineClient::kSessionsFile, Kind::Fifo},
        {OnlineClient::kSessionsFile, Kind::TooLarge},
        {OnlineClient::kSessionsFile, Kind::NoPermission},
    };
    for (const Case& tested : cases) {
        SCOPED_TRACE(std::string(tested.file) + " " +
                     std::to_string(static_cast<int>(tested.kind)));
        // Root reads whatever the mode says.
        if (tested.kind == Kind::NoPermission && ::geteuid() == 0) continue;
        StandIn server;
        testing_support::TempDir data;
        const std::filesystem::path file = data.Path() / tested.file;
        // When the player's file is itself the one under test it must not be filled in here. In
        // the other cases the client needs a player, or it would sign up first.
        if (std::string(tested.file) != OnlineClient::kPlayerFile) SignedUp(data.Path());
        switch (tested.kind) {
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                break;
            case Kind::Folder:
                std::filesystem::create_directory(file);
                break;
            case Kind::TooLarge:
                // 4,194,305 bytes, one more than 4 MiB.
                std::ofstream(file) << std::string(4 * 1024 * 1024 + 1, '{');
                break;
            case Kind::NoPermission:
                std::ofstream(file) << "{}\n";
                // Taken away after writing, as the file could not be opened for writing without
                // the permission.
                std::filesystem::permissions(file, std::filesystem::perms::none);
                break;
        }
        // lstat() looks at the file without opening it, so it works on a fifo and on a file
        // without permissions. The word struct is needed because a function has the same name.
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);
        LogCapture log;
        {
            OnlineClient client(server.Url(), data.Path(), {}, std::chrono::minutes(1));
            client.SetConnected(true);
            client.Drain(5.0);
            RunReport report;
            report.version = "0.1.0";
            report.session = "s-1";
            report.replay = "seed 1\n";
            // Gives the client a reason to write its queue and to contact the server, the moments
            // at which a file it could not read might be overwritten or a new player made.
            client.Submit(report);
            client.Drain(5.0);
            // A session counts as a failure only when the sessions file is the unreadable one. In
            // the other cases the server may well have given some. TakeSession() is on the left,
            // so it is called in every case.
            EXPECT_FALSE(client.TakeSession() &&
                         std::string(tested.file) == OnlineClient::kSessionsFile);
        }
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        // A new file renamed over the old one would keep the name but have another inode, which a
        // comparison of size and mode alone could miss.
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "written";
        EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "cannot read the"));
        // Without a readable player there is nobody to send a run for, so neither a sign-up nor a
        // run may reach the server.
        if (std::string(tested.file) == OnlineClient::kPlayerFile) {
            EXPECT_EQ(server.signUps.load(), 0) << "a new player in place of the one kept";
            EXPECT_TRUE(server.Runs().empty());
        }
        // What cannot be stored is not asked for, so no session is used up on the server for
        // nothing.
        if (std::string(tested.file) == OnlineClient::kSessionsFile) {
            EXPECT_EQ(server.SessionRequests(), 0);
        }
    }
}

TEST(OnlineFiles, QueueLinesThatAreNotRunsAreSetAsideAndTheRunsSent) {
    testing_support::TempDir data;
    SignedUp(data.Path());
    RunReport report;
    report.version = "0.1.0";
    report.session = "s-1";
    report.replay = "seed 1\n";
    // The same text serves as the line in the queue and as the body the server should receive, so
    // the comparison below is byte for byte.
    const std::string run = OnlineClient::RunBody(report);
    // Good runs stand before and after the bad lines, so reading must go on past them. The second
    // bad line is valid JSON but no run. The two good lines are equal and both must be sent: the
    // queue does not merge them.
    std::ofstream(data.Path() / OnlineClient::kQueueFile)
        << run << "\nnot a run\n{\"version\": 3}\n"
        << run << "\n";
    StandIn server;
    LogCapture log;
    {
        OnlineClient client(server.Url(), data.Path());
        client.SetConnected(true);
        EXPECT_TRUE(client.Drain(5.0));
    }
    EXPECT_EQ(server.Runs(), (std::vector<std::string>{run, run}));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "holds 2 line(s) that are not runs; moved it to"));
    std::size_t aside = 0;
    // The end of the new name is not known here, so the folder is searched for the fixed start of
    // it. The bad text must still be in the file set aside, so that nothing is lost.
    for (const auto& entry : std::filesystem::directory_iterator(data.Path()))
        if (entry.path().filename().string().starts_with(std::string(OnlineClient::kQueueFile) +
                                                         ".damaged-")) {
            ++aside;
            EXPECT_NE(FileText(entry.path()).find("not a run"), std::string::npos);
        }
    EXPECT_EQ(aside, 1u);
}

// A run is one game, so a long session keeps the whole queue.
TEST(OnlineRuns, TheQueueKeepsItsTwentyRunsHoweverLongTheSession) {
    testing_support::TempDir data;
    SignedUp(data.Path());
    {
        // Nothing answers at this address, so no run leaves the queue by being sent and only the
        // limit can shorten it.
        OnlineClient client(ClosedUrl(), data.Path());
        RunReport report;
        report.version = "0.1.0";
        report.session = "s-1";
        // About what a long game of the built-in player records.
        for (int line = 0; line < 3000; ++line)
            report.replay +=
                std::to_string(line * 3) + " pointer move 0.4" + std::to_string(line) + " 0.1\n";
        // The replay built above is about 88 KB, so 300 runs come to some 26 MB while twenty stay
        // below 2 MB, well under the size at which the queue file is refused in the test of
        // unreadable files. The seed is the number of the game, which shows later which runs were
        // kept.
        for (int game = 0; game < 300; ++game) {
            report.seed = static_cast<std::uint32_t>(game);
            client.Submit(report);
        }
        client.Drain(5.0);
        EXPECT_EQ(client.Queued(), 20u) << "the README promises 20";
    }
    std::ifstream queue(data.Path() / OnlineClient::kQueueFile);
    std::vector<std::uint32_t> seeds;
    for (std::string line; std::getline(queue, line);)
        seeds.push_back(nlohmann::json::parse(line)["seed"].get<std::uint32_t>());
    // Stops the test here if the count is wrong, because front() and back() must not be called on
    // an empty vector.
    ASSERT_EQ(seeds.size(), 20u);
    EXPECT_EQ(seeds.front(), 280u) << "the newest are kept";
    // Games 280 to 299 are the last twenty of 300. With the oldest first and the newest last, the
    // file keeps the order in which they were played.
    EXPECT_EQ(seeds.back(), 299u);
}

}  // namespace
#endif
