// The stored preferences of a run that never reaches a normal exit: the game is killed while it
// plays, and what it stored along the way must be there at the next launch.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "Scripts/GPGSIds.h"
#include "app/GameProcess.h"
#include "engine/core/LogCapture.h"
#include "engine/storage/KeyValueStore.h"
#include "sdk/games/LeaderboardFile.h"
#include "support/ReadBytes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app_testing::RunningGame;
using app_testing::StatsFigure;
using testing_support::ReadBytes;

/// Polls `done` until it holds or `limit` has passed, or the game has ended; whether it holds.
bool WaitUntil(RunningGame& game, std::chrono::milliseconds limit,
               const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (!game.Running() || std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

/// The int value of `key` in a store file's text, or -1; reads the bytes only, so that it can
/// look while the game is writing beside it.
int StoredInt(const fs::path& file, const std::string& key) {
    const std::string text = ReadBytes(file);
    const std::string line = "\ni " + key + " ";
    const std::size_t at = text.find(line);
    if (at == std::string::npos) return -1;
    int value = -1;
    std::from_chars(text.data() + at + line.size(), text.data() + text.size(), value);
    return value;
}

TEST(SavesSurviveAKill, BestScoreAndGuideFlagOfAKilledRunAreThereAtTheRelaunch) {
    testing_support::TempDir dir;
    const fs::path data = dir.Path() / "data";
    const fs::path store = data / "preferences.store";
    const fs::path scores = data / "leaderboard.scores";
    RunningGame game(dir, {"--autoplay", "--seed", "5", "--data-dir", data.string()});
    ASSERT_TRUE(game.Started());

    // The leaderboard is written the moment a game ends with a new best; the store, which holds
    // the best the HUD shows, must follow at once, not at an exit that a kill never reaches.
    ASSERT_TRUE(WaitUntil(game, 120s, [&] { return fs::exists(scores); }))
        << "no game over with a best score";
    EXPECT_TRUE(WaitUntil(game, 10s, [&] { return StoredInt(store, "BestScore") > 0; }))
        << "the best score is not in the store while the game runs";
    ASSERT_TRUE(game.Running());
    game.Signal(SIGKILL);
    const int status = game.Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    std::int64_t posted = 0;
    {
        engine::LogCapture log;
        sdk::games::LeaderboardFile board(scores);
        const auto top = board.Top(GPGSIds::leaderboard_score, 1);
        ASSERT_EQ(top.size(), 1u);
        posted = top[0];
        engine::KeyValueStore kept(store);
        EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].text;
        EXPECT_EQ(kept.GetInt("BestScore"), posted);
        EXPECT_EQ(kept.GetInt("GuideShowed"), 1) << "the first-run guide would show again";
    }

    const app_testing::GameRun relaunch = app_testing::RunGame(
        dir, "--headless --frames 10 --stats --data-dir '" + data.string() + "'");
    ASSERT_EQ(relaunch.status, 0) << relaunch.err;
    EXPECT_EQ(StatsFigure(relaunch.out, "best"), posted) << relaunch.out;
}

// A hang-up (a closed terminal) ends the run as an interrupt or a polite kill does: through the
// normal exit, which saves the store and prints the run's figures.
TEST(SavesSurviveAKill, InterruptTerminateAndHangUpEndTheRunNormally) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        testing_support::TempDir dir;
        const fs::path data = dir.Path() / "data";
        RunningGame game(dir,
                         {"--autoplay", "--seed", "5", "--stats", "--data-dir", data.string()});
        ASSERT_TRUE(game.Started());
        // The first game starts a second into the run and marks the guide as shown: the loop
        // is running and its signal handlers are in place.
        ASSERT_TRUE(WaitUntil(game, 60s, [&] {
            return StoredInt(data / "preferences.store", "GuideShowed") == 1 ||
                   fs::exists(data / "leaderboard.scores");
        })) << "the game did not get going";
        game.Signal(signal);
        const int status = game.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_GT(StatsFigure(game.Output(), "frames"), 0) << game.Output();
    }
}

// The first moment a signal could be answered: the game's handler is in place (its mask in
// /proc shows it), or, should the game install it late, the start-up is under way (the font is
// open, well before the scene is loaded).
bool CanCatchOrHasStarted(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0 &&
            (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1u) != 0)
            return true;
    }
    std::error_code error;
    for (fs::directory_iterator it(proc + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code unreadable;
        if (fs::read_symlink(it->path(), unreadable).extension() == ".ttf") return true;
    }
    return false;
}

// A signal that comes while the game is still starting (the scene loading) waits for the loop,
// which ends at once through the normal exit, never the signal's default death (status 143).
TEST(SavesSurviveAKill, ASignalDuringTheStartUpEndsTheRunNormally) {
    for (int round = 0; round < 2; ++round) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(::strsignal(signal));
            testing_support::TempDir dir;
            RunningGame game(
                dir, {"--frames", "3000", "--stats", "--data-dir", (dir.Path() / "data").string()});
            ASSERT_TRUE(game.Started());
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!CanCatchOrHasStarted(game.Pid()) && game.Running() &&
                   std::chrono::steady_clock::now() < deadline) {
            }
            ASSERT_TRUE(game.Running()) << "ended before it was signalled";
            game.Signal(signal);
            const int status = game.Wait();
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            const int frames = StatsFigure(game.Output(), "frames");
            EXPECT_GE(frames, 0) << game.Output();
            EXPECT_LT(frames, 3000) << "the signal did not end the run";
        }
    }
}

}  // namespace
