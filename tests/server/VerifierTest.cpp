// The verifier on its own over a real SQLite store, playing runs with the real server executable.
#include "server/Verifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

}  // namespace
