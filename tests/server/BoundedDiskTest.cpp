// What the store keeps on disk stays bounded: a refused run's replay goes after its retention
// time (its verdict stays), and one player's runs keep at most so much replay.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerProcess.h"
#include "server/Storage.h"
#include "support/TempDir.h"

namespace {

using namespace server_testing;

// Opens the store's file directly, so a test sees what is on disk and not what the server reports.
// Callers use the result within one expression, so it is closed again at the end of that
// statement.
std::unique_ptr<server::Storage> Store(const testing_support::TempDir& data) {
    return server::OpenSqliteStorage(data.Path() / "leaderboard.sqlite3");
}

// Two servers run in turn on one folder: the first refuses the run, the second drops its replay,
// shows the verdict still stands, and judges the same game afresh.
TEST(BoundedDisk, ARefusedRunsReplayGoesAfterItsRetentionAndComesBackWithTheGameSentAgain) {
    testing_support::TempDir data;
    // With zero days a refused replay is due at once, so the test need not wait or move the clock.
    const std::vector<std::string> args{"--data-dir", data.Path().string(), "--refused-replay-days",
                                        "0"};
    // These outlive the block below, because the second server is asked about the same player,
    // game and run.
    Player player;
    SessionRun played;
    std::string run;
    {
        ServerProcess server(args);
        httplib::Client client = server.Client();
        player = NewPlayer(client);
        played = PlaySession(client, player);
        Json wrong = RunBody(played);
        // One point more than the game scored. The post is still answered 202: the false claim
        // comes to light only in the verdict.
        wrong["score"] = played.run.score + 1;
        const Reply posted = Call(client, "POST", "/v1/runs", player.Auth(), wrong.dump());
        ASSERT_EQ(posted.status, 202) << posted.body.dump();
        run = posted.body["run"].get<std::string>();
        ASSERT_EQ(WaitForVerdict(client, player, run)["status"], "refused");
    }
    // Even with zero days, the refusal itself must not drop the replay. This looks between the two
    // servers, before the second one starts.
    ASSERT_FALSE(Store(data)->FindRun(run)->replay.empty()) << "dropped before its time";

    // The next start sweeps what is past its time.
    ServerProcess server(args);
    httplib::Client client = server.Client();
    bool dropped = false;
    // Polls every 50 ms for up to 10 seconds, about 200 looks, since the sweep need not be done by
    // the time the server can be reached.
    for (auto due = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !dropped && std::chrono::steady_clock::now() < due;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        dropped = Store(data)->FindRun(run)->replay.empty();
    ASSERT_TRUE(dropped) << "the refused run's replay is still kept";
    const Reply verdict = Call(client, "GET", "/v1/runs/" + run, player.Auth());
    ASSERT_EQ(verdict.status, 200);
    EXPECT_EQ(verdict.body["status"], "refused");
    EXPECT_NE(verdict.body["reason"].get<std::string>().find("claimed"), std::string::npos)
        << verdict.body.dump();
    // This is the player's only run, so the total must fall to exactly zero.
    EXPECT_EQ(Store(data)->StoredReplayBytes(player.id), 0);

    // The same game with its claim corrected is judged again, on its replay sent again.
    const Reply again = Call(client, "POST", "/v1/runs", player.Auth(), RunBody(played).dump());
    // Sending the game again must reopen the same run under its old id, not add a second one.
    ASSERT_EQ(again.status, 202) << again.body.dump();
    EXPECT_EQ(again.body["run"], run);
    const Json judged = WaitForVerdict(client, player, run);
    EXPECT_EQ(judged["status"], "accepted") << judged.dump();
    EXPECT_EQ(judged["score"], played.run.score);
}

// The first server measures what one game takes; the second starts with a cap that just fits it
// and must turn the next game away.
TEST(BoundedDisk, APlayersRunsKeepNoMoreReplayThanTheCap) {
    testing_support::TempDir data;
    Player player;
    std::vector<SessionRun> games;
    std::int64_t first = 0;
    {
        ServerProcess server({"--data-dir", data.Path().string()});
        httplib::Client client = server.Client();
        player = NewPlayer(client);
        games = PlaySessions(client, {player, player});
        const Reply posted =
            Call(client, "POST", "/v1/runs", player.Auth(), RunBody(games[0]).dump());
        ASSERT_EQ(posted.status, 202) << posted.body.dump();
        // Measured right after the 202, with no wait for a verdict.
        first = Store(data)->StoredReplayBytes(player.id);
        ASSERT_GT(first, 0);
    }
    // Room for the first game and less than a KiB more; a game's replay is larger than that.
    ASSERT_GT(Pack(games[1].run.replay).size() * 3 / 4, 1100u);
    // Rounds up to whole KiB, so the first game fits and at most 1023 bytes are spare. If `first`
    // is 3000, (3000 + 1023) / 1024 gives 3, a cap of 3072 bytes with 72 left, too few for the
    // second game's 1100 or more.
    const std::string capKib = std::to_string((first + 1023) / 1024);
    ServerProcess server({"--data-dir", data.Path().string(), "--player-replay-kib", capKib});
    httplib::Client client = server.Client();
    // The refusal comes in answer to the post, not later as a verdict.
    const Reply refused = Call(client, "POST", "/v1/runs", player.Auth(), RunBody(games[1]).dump());
    EXPECT_EQ(refused.status, 413) << refused.body.dump();
    EXPECT_NE(refused.body["error"].get<std::string>().find("as much replay"), std::string::npos)
        << refused.body.dump();
    // An unchanged total shows that the refused game left no replay behind and pushed none out.
    EXPECT_EQ(Store(data)->StoredReplayBytes(player.id), first);
}

}  // namespace
