// The verifier on its own: the limits and checks it puts on a replay, whose turn it is, and
// playing runs from a real SQLite store with the real server executable.
#include "server/Verifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <variant>

#include "app/InputRecording.h"
#include "server/ServerProcess.h"
#include "server/Storage.h"
#include "support/TempDir.h"

namespace {
using namespace server_testing;

TEST(VerifierTest, ARunWhoseCheckCouldNotStartIsTriedAgainLater) {
    testing_support::TempDir dir;
    auto store = server::OpenSqliteStorage(dir.Path() / "board.sqlite3");
    const server::PlayerRecord player = StoredPlayer(1);
    store->CreatePlayer(player);
    const RecordedRun& recorded = RecordAutoplay(7);
    const server::RunRecord run = StoredRun(recorded, player.id, 1);
    ASSERT_TRUE(store->AddRun(run).created);

    // The executable is missing at first, as after a botched upgrade, and comes back.
    server::VerifySettings settings;
    settings.executable = dir.Path() / "drop-eleven-server";
    settings.rescanSeconds = 1;
    settings.retrySeconds = 1;
    server::Verifier verifier(*store, settings);
    ASSERT_TRUE(verifier.Enqueue(run.id));
    const auto start = std::chrono::steady_clock::now();
    while (verifier.Busy() > 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(store->FindRun(run.id)->status, server::RunStatus::Pending);
    std::filesystem::create_symlink(DROP_ELEVEN_SERVER_EXE, settings.executable);

    auto found = store->FindRun(run.id);
    while (found->status == server::RunStatus::Pending &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = store->FindRun(run.id);
    }
    EXPECT_EQ(found->status, server::RunStatus::Accepted) << found->reason;
    EXPECT_EQ(found->score, recorded.score);
    // Not before the delay: a child that cannot start is not tried in a tight loop.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST(VerifierLimitsTest, ProcessorAndWallClockLimitsFollowTheReplaysLength) {
    server::VerifySettings settings;  // 5 s + 0.5 s, 10 s + 1 s a 1,000 frames; 240 s, 300 s
    server::VerifySettings tight = settings;
    tight.cpuSeconds = 20;
    tight.timeoutSeconds = 30;
    const struct {
        std::uint64_t frames;
        const server::VerifySettings& settings;
        int cpu, wall;
    } cases[] = {
        {0, settings, 5, 10},
        {3600, settings, 7, 14},          // a minute at 60 fps: 6.8 s and 13.6 s, whole seconds up
        {60'000, settings, 35, 70},       // a quarter of an hour
        {432'000, settings, 221, 300},    // two hours: the wall clock at its cap
        {2'000'000, settings, 240, 300},  // both capped
        {60'000, tight, 20, 30},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.frames);
        const server::ReplayLimits limits = server::LimitsFor(each.frames, each.settings);
        EXPECT_EQ(limits.cpuSeconds, each.cpu);
        EXPECT_EQ(limits.wallSeconds, each.wall);
    }
}

TEST(VerifierFrameTimesTest, WindowPlayPassesAndFramesNoWindowKeepsAreRefused) {
    // A minute of play at 60 fps, `middle` from frame 100 on (or frame 0 lines, first).
    const auto replay = [](const std::string& middle, std::uint64_t lastFrame = 3700) {
        const bool start = middle.rfind("0 ", 0) == 0;
        return "seed 5\n" + (start ? middle : "") + "0 network wifi\n61 game 5\n" +
               (start ? "" : middle) + std::to_string(lastFrame) + " move 540 960\n";
    };
    const struct {
        const char* what;
        std::string text;
        bool refused;
    } cases[] = {
        {"headless frames", replay(""), false},
        {"a 144 Hz display", replay("0 time 6944\n", 8000), false},
        {"a 30 Hz display", replay("0 time 33333\n", 1900), false},
        {"a window dragged for 8 s", replay("100 time 8000000\n101 time 16667\n"), false},
        {"a short game with two long drags",
         replay("100 time 9000000\n101 time 16667\n200 time 20000000\n201 time 16667\n", 300),
         false},
        {"a machine asleep for an hour, the game focused",
         replay("100 time 3600000000\n101 time 16667\n"), false},
        // Unfocused, the game is paused: frames of a second while hidden, then the frame that
        // waited for the window to come back, begun unfocused too.
        {"hidden for ten minutes",
         replay("100 focus lost\n101 time 1000000\n700 time 600000000\n700 focus gained\n"
                "701 time 16667\n"),
         false},
        {"a few slow moments",
         replay("100 time 150000\n110 time 16667\n2000 time 400000\n2005 time 16667\n"), false},
        {"3 fps throughout", replay("0 time 333333\n", 400), true},
        {"slow frames playing half the game", replay("100 time 333333\n400 time 16667\n"),
         true},  // 100 s of 155 s
        {"hundreds of slow frames", replay("100 time 150000\n450 time 16667\n", 20000), true},
        {"slow frames with the focus said to come and go",
         replay("100 focus lost\n101 focus gained\n101 time 333333\n400 time 16667\n"), true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        const auto parsed = app::InputRecording::Parse(each.text);
        ASSERT_TRUE(std::holds_alternative<app::InputRecording>(parsed))
            << std::get<std::string>(parsed);
        const std::string problem = server::FrameTimeProblem(std::get<app::InputRecording>(parsed));
        EXPECT_EQ(!problem.empty(), each.refused) << problem;
    }
}

TEST(VerifierTurnsTest, EachAddressThenEachOfItsPlayersTakesATurn) {
    // Address A sends three runs under each of two names, B one under one name; C's runs have
    // no address kept (sent before addresses were), so each of its players is on its own.
    std::vector<server::Storage::ClaimableRun> waiting;
    std::int64_t received = 0;
    const auto add = [&](const std::string& id, const std::string& player,
                         const std::string& address) {
        waiting.push_back({id, player, address, ++received});
    };
    for (int n = 1; n <= 3; ++n) {
        add("a1-" + std::to_string(n), "a1", "192.0.2.0/24");
        add("a2-" + std::to_string(n), "a2", "192.0.2.0/24");
    }
    add("b1-1", "b1", "198.51.100.0/24");
    add("c1-1", "c1", "");
    add("c2-1", "c2", "");
    server::FairTurns turns;
    std::vector<std::string> order;
    while (!waiting.empty()) {
        const std::size_t next = turns.Next(waiting);
        ASSERT_LT(next, waiting.size());
        order.push_back(waiting[next].id);
        turns.Served(waiting[next]);
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(next));
    }
    // Oldest first among those never served; then A's turns alternate its players.
    const std::vector<std::string> expected{"a1-1", "b1-1", "c1-1", "c2-1", "a2-1",
                                            "a1-2", "a2-2", "a1-3", "a2-3"};
    EXPECT_EQ(order, expected);
}

// Each game of a launch, as the online client sends it, is judged on its own: the first from
// the launch (its guide showing on the verifier's fresh store), the next from its reload.
TEST(VerifierTest, EachGameOfALaunchIsJudgedOnItsOwn) {
    testing_support::TempDir dir;
    const std::filesystem::path games = dir.Path() / "games";
    std::filesystem::create_directories(games);
    // One seed played to the first game over, then to the second: both games' scores.
    int scores[2] = {-1, -1};
    for (int played = 1; played <= 2; ++played) {
        const std::string n = std::to_string(played);
        const std::filesystem::path stats = dir.Path() / ("stats" + n + ".json");
        const std::string command = std::string("'") + DROP_ELEVEN_EXE +
                                    "' --headless --autoplay --seed 5 --stats --games " + n +
                                    " --data-dir '" + (dir.Path() / ("data" + n)).string() +
                                    "' --test-game-replays '" + games.string() + "' > '" +
                                    stats.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(stats);
        const Json figures = Json::parse(in, nullptr, false);
        ASSERT_TRUE(figures.is_object());
        scores[played - 1] = figures.value("score", -1);
    }
    server::VerifySettings settings;
    settings.executable = DROP_ELEVEN_SERVER_EXE;
    for (int game = 1; game <= 2; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        std::ifstream in(games / ("game-" + std::to_string(game) + ".replay"));
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto parsed = app::InputRecording::Parse(text);
        ASSERT_TRUE(std::holds_alternative<app::InputRecording>(parsed))
            << std::get<std::string>(parsed);
        EXPECT_EQ(text.find("\n0 restart\n") != std::string::npos, game == 2);
        RecordedRun recorded;
        recorded.seed = std::get<app::InputRecording>(parsed).seed;
        recorded.score = scores[game - 1];
        recorded.replay = text;
        server::RunRecord run = StoredRun(recorded, "player", game);
        run.guide = game == 1;
        const server::Verdict verdict = server::VerifyRun(run, settings);
        EXPECT_EQ(verdict.status, server::RunStatus::Accepted) << verdict.reason;
        EXPECT_EQ(verdict.score, scores[game - 1]);
        // A point more than the game made is not taken.
        run.claimedScore += 1;
        EXPECT_EQ(server::VerifyRun(run, settings).status, server::RunStatus::Refused);
    }
}

}  // namespace
