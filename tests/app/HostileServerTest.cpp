// A leaderboard server that answers without end, slowly or hugely: the game neither waits for
// it at exit nor holds its answer in memory.

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/GameProcess.h"
#include "support/RawHttpServer.h"
#include "support/TempDir.h"

namespace {

using app_testing::RunGame;
using app_testing::RunningGame;
using app_testing::StatsFigure;
using testing_support::RawHttpServer;
using Clock = std::chrono::steady_clock;

const std::string kPlayer = "0123456789abcdef0123456789abcdef";
const std::string kSecret(64, 'e');

enum class Answers { TrickledSessions, EndlessBoard };

// Signs the game up as any server does; then either trickles a session's answer one byte a
// second, or gives sessions and answers the board with a quarter of a gigabyte as fast as it is
// read.
class HostileServer {
public:
    // The handlers are registered before the listening thread starts, and the constructor returns
    // only once the server is running, so Url() can be given to a game straight away.
    explicit HostileServer(Answers answers) {
        server_.Post("/v1/players", [](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content("{\"player\": \"" + kPlayer + "\", \"secret\": \"" + kSecret + "\"}",
                            "application/json");
        });
        server_.Post(
            "/v1/sessions", [this, answers](const httplib::Request&, httplib::Response& res) {
                if (answers == Answers::TrickledSessions) {
                    // A length of a million bytes is announced up front. At one byte a second the
                    // body would take over eleven days, so the answer cannot finish within a test.
                    res.set_content_provider(
                        1'000'000, "application/json",
                        [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                            // The second is slept in ten slices of 100 ms so that a stop is
                            // noticed within about one slice; the destructor would otherwise wait
                            // up to a second for this thread.
                            for (int i = 0; i < 10 && !stopping_; ++i)
                                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                            return !stopping_ && sink.write(" ", 1);
                        });
                    return;
                }
                const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
                res.status = 201;
                res.set_content("{\"session\": \"s-" + std::to_string(++sessions_) +
                                    "\", \"seed\": 7, \"issued\": " + std::to_string(now) +
                                    ", \"expires\": " + std::to_string(now + 86'400'000) + "}",
                                "application/json");
            });
        server_.Get("/v1/leaderboard", [this](const httplib::Request&, httplib::Response& res) {
            // Counted as the request arrives, before any of the body is sent, so an answer cut
            // short still counts.
            ++boards;
            // The body is 256 MiB in pieces of 64 KiB, 4096 writes if it were read to the end. The
            // provider runs after this handler has returned, so it holds its own copy of the
            // chunk.
            const std::string chunk(64 * 1024, ' ');
            res.set_content_provider(
                256ULL * 1024 * 1024, "application/json",
                [this, chunk](std::size_t, std::size_t, httplib::DataSink& sink) {
                    return !stopping_ && sink.write(chunk.data(), chunk.size());
                });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~HostileServer() {
        // The flag must be set first: the providers look at it to give up their answers, and the
        // listening thread cannot be joined while a response is still being written.
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::atomic<int> boards{0};

private:
    httplib::Server server_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> sessions_{0};
    int port_ = 0;
    std::thread thread_;
};

TEST(HostileServer, ATrickledAnswerHoldsUpNeitherPlayNorTheExit) {
    HostileServer server(Answers::TrickledSessions);
    testing_support::TempDir dir;
    const auto started = Clock::now();
    // The 60 s limit turns a hang into status 124, so a game stuck on the answer fails the status
    // check and does not block the suite.
    const auto run =
        RunGame(dir,
                "--headless --frames 120 --network wifi --data-dir '" +
                    (dir.Path() / "data").string() + "' --leaderboard-url " + server.Url(),
                "", 60);
    EXPECT_EQ(run.status, 0) << run.err;
    // Play is instant headless; the exit waits a moment for the request, then cuts it.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(15)) << run.err;
}

TEST(HostileServer, AnEndlessBoardIsCutOffAndNeverHeldInMemory) {
    HostileServer server(Answers::EndlessBoard);
    testing_support::TempDir dir;
    const auto run =
        RunGame(dir,
                "--headless --frames 600 --network wifi --stats --data-dir '" +
                    (dir.Path() / "data").string() + "' --leaderboard-url " + server.Url(),
                "", 120);
    ASSERT_EQ(run.status, 0) << run.err;
    // Without a request for the board, the memory bound below would hold for nothing.
    ASSERT_GT(server.boards.load(), 0) << "the board was never asked for: " << run.err;
    // The game's own peak is some 35 MB; the answer was 256 MB.
    EXPECT_LT(StatsFigure(run.out, "peak_kb_process"), 100 * 1024) << run.out;
}

// Header lines as fast as they are read, for ever: no HTTP library's server sends this.
void EndlessHeaders(RawHttpServer::Connection& peer) {
    // The blank line that closes a header block is never sent, so a client that reads headers to
    // their end keeps on reading.
    if (!peer.Send("HTTP/1.1 201 Created\r\n")) return;
    std::string lines;
    // Made once, so that the loop has only to send: 1000 lines of 51 to 53 bytes, 52,890 bytes a
    // block.
    for (int i = 0; i < 1000; ++i)
        lines += "X-Pad-" + std::to_string(i) + ": " + std::string(40, 'p') + "\r\n";
    while (peer.Send(lines)) {
    }
}

TEST(HostileServer, HeadersWithoutEndAreNeitherWaitedForNorHeldInMemory) {
    RawHttpServer server(EndlessHeaders);
    testing_support::TempDir dir;
    const auto started = Clock::now();
    const auto run =
        RunGame(dir,
                "--headless --frames 6000 --network wifi --stats --data-dir '" +
                    (dir.Path() / "data").string() + "' --leaderboard-url " + server.Url(),
                "", 120);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(server.Requests(), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(25)) << run.err;
    EXPECT_LT(StatsFigure(run.out, "peak_kb_process"), 100 * 1024) << run.out;
}

// A player quits while the server is stuck in the middle of an answer: the game ends at once
// all the same, through its normal exit.
TEST(HostileServer, AQuitSignalEndsTheGameDuringAnAnswerThatNeverComes) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        RawHttpServer server([](RawHttpServer::Connection& peer) {
            // With no line break among them, these letters never complete a status line, however
            // many arrive.
            while (peer.Send("H") && peer.Pause(1000)) {
            }
        });
        testing_support::TempDir dir;
        // The frame count is meant to outlast every wait below, so that the exit seen is the
        // signal's doing and not the end of the run.
        RunningGame game(dir, {"--frames", "100000000", "--network", "wifi", "--data-dir",
                               (dir.Path() / "data").string(), "--leaderboard-url", server.Url()});
        ASSERT_TRUE(game.Started());
        // The signal has to land in mid-answer, so the test waits up to 20 s for the first
        // request. Signalled earlier, the game might quit with no request open.
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (server.Requests() == 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(server.Requests(), 0) << game.Err();
        const auto signalled = Clock::now();
        game.Signal(signal);
        // Polled with a limit because Wait() would block for as long as the game ran. Running()
        // reaps the game once it has ended, and Wait() then hands back the status.
        while (game.Running() && Clock::now() - signalled < std::chrono::seconds(15))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(game.Running()) << "still running 15 s after the signal";
        const int status = game.Wait();
        EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(5));
        // A game killed by the signal's default action would fail WIFEXITED; exit status 0 shows
        // that it handled the signal and left by itself.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << game.Err();
    }
}

}  // namespace
