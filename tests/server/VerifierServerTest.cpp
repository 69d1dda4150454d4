// What the verifier does for a server in its own process on 127.0.0.1: which runs it plays,
// in what turn, which it keeps unplayed or turns away, and who takes up a dead server's runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "server/LoggedServer.h"
#include "server/PostgresServer.h"
#include "server/ReplayCodec.h"
#include "server/ServerProcess.h"
#include "server/Storage.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

namespace {
using namespace server_testing;
using Clock = std::chrono::steady_clock;

std::unique_ptr<server::Storage> StoreOf(ServerProcess& server) {
    return server::OpenSqliteStorage(server.DataDir() / "leaderboard.sqlite3");
}

bool Played(const LoggedServer& server, const std::string& run) {
    const auto played = server.PlayedRuns();
    return std::find(played.begin(), played.end(), run) != played.end();
}

TEST(VerifierServerTest, APlayerWithThreeRunsPendingIsAskedToWaitAndASentAgainRunIsNot) {
    ServerProcess server({"--workers", "1"});
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    // Three runs pending, held by another server sharing the store, so none ends meanwhile.
    auto store = StoreOf(server);
    std::vector<std::string> held;
    for (int n = 1; n <= 3; ++n) {
        server::RunRecord run = StoredRun(RecordedRun{}, player.id, n);
        run.replayHash = std::string(63, '0') + static_cast<char>('0' + n);
        ASSERT_TRUE(store->AddRun(run).created);
        ASSERT_TRUE(store->ClaimRun(run.id, "another server", NowMs(), NowMs() + 3'600'000));
        held.push_back(run.id);
    }

    const GameSession session = NewSession(client, player);
    RecordedRun idle{session.seed, 0, IdleReplay(session.seed, 600)};
    const std::string body = RunBody(idle, session.token).dump();
    const Reply waiting = Call(client, "POST", "/v1/runs", player.Auth(), body);
    EXPECT_EQ(waiting.status, 429) << waiting.body.dump();
    EXPECT_GE(std::atoi(waiting.retryAfter.c_str()), 1);
    EXPECT_TRUE(waiting.body.contains("error")) << waiting.body.dump();
    EXPECT_EQ(store->PendingRunsOf(player.id, ""), 3) << "the refused run was stored";

    // One of them judged: the same run is taken now, and sent again it is the same run, not
    // one too many.
    ASSERT_TRUE(store->FinishRun(held[0], server::RunStatus::Refused, std::nullopt, "no", 1));
    const Reply taken = Call(client, "POST", "/v1/runs", player.Auth(), body);
    ASSERT_EQ(taken.status, 202) << taken.body.dump();
    const Reply again = Call(client, "POST", "/v1/runs", player.Auth(), body);
    EXPECT_EQ(again.status, 200) << again.body.dump();
    EXPECT_EQ(again.body["run"], taken.body["run"]);
}

TEST(VerifierServerTest, ARunThatCannotChangeItsBoardIsStoredAndNotPlayed) {
    LoggedServer server(
        {"--workers", "1", "--rate-limit", "1000/1000", "--run-limit", "1000/1000"});
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    std::vector<SessionRun> games = PlaySessions(client, {player, player, player});
    std::sort(games.begin(), games.end(),
              [](const SessionRun& a, const SessionRun& b) { return a.run.score > b.run.score; });
    const Reply best = Call(client, "POST", "/v1/runs", player.Auth(), RunBody(games[0]).dump());
    ASSERT_EQ(best.status, 202) << best.body.dump();
    ASSERT_EQ(WaitForVerdict(client, player, best.body["run"])["status"], "accepted");

    // At or below the best: kept as sent, never played.
    const Reply lower = Call(client, "POST", "/v1/runs", player.Auth(), RunBody(games[1]).dump());
    ASSERT_EQ(lower.status, 202) << lower.body.dump();
    EXPECT_EQ(lower.body["status"], "stored") << lower.body.dump();
    // The built-in player's board is another board: the same kind of claim there is played.
    Json autoplay = RunBody(games[2]);
    autoplay["autoplay"] = true;
    const Reply other = Call(client, "POST", "/v1/runs", player.Auth(), autoplay.dump());
    ASSERT_EQ(other.status, 202) << other.body.dump();
    EXPECT_EQ(other.body["status"], "pending") << other.body.dump();
    EXPECT_EQ(WaitForVerdict(client, player, other.body["run"])["status"], "accepted");

    const Reply kept =
        Call(client, "GET", "/v1/runs/" + lower.body["run"].get<std::string>(), player.Auth());
    EXPECT_EQ(kept.body["status"], "stored") << kept.body.dump();
    EXPECT_FALSE(kept.body.contains("score")) << kept.body.dump();
    EXPECT_TRUE(Played(server, best.body["run"]));
    EXPECT_FALSE(Played(server, lower.body["run"]));
    const Reply board = Call(client, "GET", "/v1/leaderboard", player.Auth());
    EXPECT_EQ(board.body["you"]["best"], games[0].run.score) << board.body.dump();
}

TEST(VerifierServerTest, FrameTimesNoWindowKeepsAreRefusedBeforePlayAndNothingIsKept) {
    LoggedServer server({"--workers", "1"});
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    const SessionRun played = PlaySession(client, player);
    // The whole game at 3 frames a second: its first line is the seed, then frame 0's.
    SessionRun slow = played;
    const std::size_t afterSeed = slow.run.replay.find('\n') + 1;
    slow.run.replay.insert(afterSeed, "0 time 333333\n");
    const Reply refused = Call(client, "POST", "/v1/runs", player.Auth(), RunBody(slow).dump());
    EXPECT_EQ(refused.status, 422) << refused.body.dump();
    EXPECT_NE(refused.body.value("error", "").find("frame times"), std::string::npos)
        << refused.body.dump();
    EXPECT_TRUE(server.PlayedRuns().empty());

    // The session gave no run: the game as played is taken on it.
    const Reply taken = Call(client, "POST", "/v1/runs", player.Auth(), RunBody(played).dump());
    ASSERT_EQ(taken.status, 202) << taken.body.dump();
    EXPECT_EQ(WaitForVerdict(client, player, taken.body["run"])["status"], "accepted");
}

TEST(VerifierServerTest, AnAddressSendingAllItMayDoesNotHoldUpARunFromAnother) {
    ServerProcess server(
        {"--workers", "1", "--rate-limit", "1000/1000", "--run-limit", "1000/1000"});
    // Another address: 127.0.1.1 is in another /24 than 127.0.0.1, on the same loopback.
    httplib::Client honest = server.Client();
    honest.set_interface("127.0.1.1");
    const Player ada = NewPlayer(honest);
    ASSERT_FALSE(ada.id.empty());
    const SessionRun adaGame = PlaySession(honest, ada);

    // Thirty players of one address with three runs each waiting (as many as each may have),
    // each playing most of a second: a minute of work ahead of Ada's run, and twenty seconds
    // even if each of those players had only one turn before hers.
    httplib::Client flood = server.Client();
    std::vector<Player> sybils;
    for (int n = 0; n < 30; ++n) {
        sybils.push_back(NewPlayer(flood));
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(PostIdleRun(flood, sybils.back(), kLongIdle).status, 202);
    }
    EXPECT_EQ(PostIdleRun(flood, sybils.back(), kLongIdle).status, 429);

    const auto sent = Clock::now();
    const Reply posted = Call(honest, "POST", "/v1/runs", ada.Auth(), RunBody(adaGame).dump());
    ASSERT_EQ(posted.status, 202) << posted.body.dump();
    const Json verdict = WaitForVerdict(honest, ada, posted.body["run"]);
    const auto waited = Clock::now() - sent;
    EXPECT_EQ(verdict["status"], "accepted") << verdict.dump();
    // Replays play several times slower under the sanitizer.
    EXPECT_LT(waited, std::chrono::seconds(testing_support::kAddressSanitizer ? 30 : 10));
    // Most of the flood is still waiting: Ada's run went ahead of it.
    auto store = StoreOf(server);
    int pending = 0;
    for (const Player& sybil : sybils)
        pending += store->PendingRunsOf(sybil.id, "");
    EXPECT_GE(pending, 60);
    EXPECT_EQ(store->FindRun(posted.body["run"])->address, "127.0.1.0/24");
}

// A server dies while playing runs; the one started after it (on the same PostgreSQL, or on
// the same SQLite file after a restart) takes them up once the dead one's claims lapse, and
// not before.
struct DeadServerCase {
    const char* name;
    bool postgres;
};

class VerifierDeadServerTest : public testing::TestWithParam<DeadServerCase> {};

TEST_P(VerifierDeadServerTest, AnotherServerTakesUpItsRunsOnceItsClaimsLapse) {
    testing_support::TempDir dir;
    std::vector<std::string> storeArgs{"--data-dir", dir.Path().string()};
    if (GetParam().postgres) {
        PostgresServer& postgres = PostgresServer::Shared();
        SKIP_WITHOUT_POSTGRES(postgres);
        const std::string url = postgres.CreateDatabase();
        ASSERT_FALSE(url.empty());
        storeArgs = {"--database", url};
    }
    constexpr int kRuns = 4;
    {
        auto store =
            server::OpenStorage(storeArgs[0] == "--database" ? storeArgs[1] : "", dir.Path());
        for (int n = 1; n <= kRuns; ++n) {
            store->CreatePlayer(StoredPlayer(n));
            const server::RunRecord run = PendingIdleRun(n);
            ASSERT_TRUE(store->AddRun(run).created);
        }
    }
    auto args = [&] {
        std::vector<std::string> all = storeArgs;
        for (const char* arg : {"--workers", "2", "--lease-seconds", "3"})
            all.emplace_back(arg);
        return all;
    };

    std::vector<std::string> held;
    std::int64_t killedMs = 0;
    {
        LoggedServer first(args());
        // Held as they start, so that neither can finish before the kill however busy the
        // machine is; the kill takes them with their server.
        ASSERT_EQ(StopChildren(first.Process().Pid(), 2).size(), 2u);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (first.PlayedRuns().size() < 2 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        first.Kill();
        killedMs = NowMs();
        held = first.PlayedRuns();
    }
    ASSERT_EQ(held.size(), 2u);
    auto store = server::OpenStorage(storeArgs[0] == "--database" ? storeArgs[1] : "", dir.Path());
    for (const std::string& id : held)
        ASSERT_EQ(store->FindRun(id)->status, server::RunStatus::Pending)
            << "finished before the kill";

    LoggedServer second(args());
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    const auto allJudged = [&] {
        for (int n = 1; n <= kRuns; ++n)
            if (store->FindRun(StoredRun(RecordedRun{}, StoredPlayer(n).id, n).id)->status ==
                server::RunStatus::Pending)
                return false;
        return true;
    };
    while (!allJudged() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(allJudged());

    const auto played = second.PlayedRuns();
    EXPECT_EQ(played.size(), static_cast<std::size_t>(kRuns)) << "each played once here";
    EXPECT_EQ(std::set<std::string>(played.begin(), played.end()).size(),
              static_cast<std::size_t>(kRuns));
    for (const std::string& id : held) {
        SCOPED_TRACE(id);
        const auto run = store->FindRun(id);
        EXPECT_EQ(run->status, server::RunStatus::Refused) << run->reason;
        // Claimed for 3 s and renewed every second: held at least 2 s past the kill.
        EXPECT_GE(run->finishedMs, killedMs + 2000);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, VerifierDeadServerTest,
                         testing::Values(DeadServerCase{"SQLiteRestarted", false},
                                         DeadServerCase{"PostgreSQL", true}),
                         [](const testing::TestParamInfo<DeadServerCase>& kind) {
                             return std::string(kind.param.name);
                         });

}  // namespace
