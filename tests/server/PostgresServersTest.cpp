// Two servers in front of one PostgreSQL database, as a deployment with more than one process
// runs them: what either accepts, both show, and a run that reaches both is ranked once.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "server/LoggedServer.h"
#include "server/PostgresServer.h"
#include "server/ServerProcess.h"
#include "server/Storage.h"

namespace {
using namespace server_testing;

TEST(PostgresServers, TwoServersOnOneDatabaseShareEveryRunAndRankEachOnce) {
    PostgresServer& postgres = PostgresServer::Shared();
    SKIP_WITHOUT_POSTGRES(postgres);
    const std::string url = postgres.CreateDatabase();
    ASSERT_FALSE(url.empty());
    // Started together on an empty database: both make (or find) the schema.
    const std::vector<std::string> args{"--database",  url,         "--rate-limit", "1000/1000",
                                        "--run-limit", "1000/1000", "--workers",    "2"};
    std::unique_ptr<ServerProcess> first;
    std::unique_ptr<ServerProcess> second;
    {
        std::thread other([&] { second = std::make_unique<ServerProcess>(args); });
        first = std::make_unique<ServerProcess>(args);
        other.join();
    }
    ASSERT_GT(first->Port(), 0);
    ASSERT_GT(second->Port(), 0);
    httplib::Client a = first->Client();
    httplib::Client b = second->Client();

    const Player ada = NewPlayer(a);
    const Player bob = NewPlayer(b);
    // Sessions from either server hold on both: they share the key in the database.
    const SessionRun adaPlayed = PlaySession(a, ada);
    const SessionRun bobPlayed = PlaySession(b, bob);
    const RecordedRun& adaRun = adaPlayed.run;
    const RecordedRun& bobRun = bobPlayed.run;
    ASSERT_GT(adaRun.score, 0);
    ASSERT_GT(bobRun.score, 0);
    // Ada's run reaches both servers at the same moment (a client retrying through the other).
    Reply viaA;
    Reply viaB;
    {
        std::thread other([&] {
            httplib::Client own = second->Client();
            viaB = Call(own, "POST", "/v1/runs", ada.Auth(), RunBody(adaPlayed).dump());
        });
        viaA = Call(a, "POST", "/v1/runs", ada.Auth(), RunBody(adaPlayed).dump());
        other.join();
    }
    ASSERT_TRUE(viaA.status == 202 || viaA.status == 200) << viaA.status << viaA.body.dump();
    ASSERT_TRUE(viaB.status == 202 || viaB.status == 200) << viaB.status << viaB.body.dump();
    EXPECT_EQ((viaA.status == 202) + (viaB.status == 202), 1) << "stored once, as one new run";
    EXPECT_EQ(viaA.body["run"], viaB.body["run"]);
    const Reply bobPosted = Call(b, "POST", "/v1/runs", bob.Auth(), RunBody(bobPlayed).dump());
    ASSERT_EQ(bobPosted.status, 202) << bobPosted.body.dump();

    // Each verdict can be read through the server that did not take the run.
    const Json adaVerdict = WaitForVerdict(b, ada, viaA.body["run"]);
    const Json bobVerdict = WaitForVerdict(a, bob, bobPosted.body["run"]);
    EXPECT_EQ(adaVerdict["status"], "accepted") << adaVerdict.dump();
    EXPECT_EQ(bobVerdict["status"], "accepted") << bobVerdict.dump();

    const Reply boardA = Call(a, "GET", "/v1/leaderboard?limit=100", ada.Auth());
    const Reply boardB = Call(b, "GET", "/v1/leaderboard?limit=100", ada.Auth());
    ASSERT_EQ(boardA.status, 200);
    ASSERT_EQ(boardB.status, 200);
    EXPECT_EQ(boardA.body, boardB.body);
    ASSERT_EQ(boardA.body["entries"].size(), 2u) << boardA.body.dump();
    for (const Json& entry : boardA.body["entries"]) {
        const bool isAda = entry["player"] == ada.id;
        EXPECT_TRUE(isAda || entry["player"] == bob.id) << entry.dump();
        EXPECT_EQ(entry["score"], isAda ? adaRun.score : bobRun.score) << entry.dump();
    }
    EXPECT_EQ(boardA.body["you"]["best"], adaRun.score);
}

TEST(PostgresServers, RunsLeftPendingBeforeBothStartAreVerifiedAndRankedOnce) {
    PostgresServer& postgres = PostgresServer::Shared();
    SKIP_WITHOUT_POSTGRES(postgres);
    const std::string url = postgres.CreateDatabase();
    ASSERT_FALSE(url.empty());
    const RecordedRun& recorded = RecordAutoplay(7);
    constexpr int kRuns = 5;
    auto store = server::OpenStorage(url, {});
    for (int n = 1; n <= kRuns; ++n) {
        store->CreatePlayer(StoredPlayer(n));
        ASSERT_TRUE(store->AddRun(StoredRun(recorded, StoredPlayer(n).id, n)).created);
    }

    // Each queue holds one: both servers go back to the store for the rest, for the same runs.
    const std::vector<std::string> args{"--database", url, "--workers", "1", "--queue", "1"};
    ServerProcess first(args);
    ServerProcess second(args);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!store->PendingRunIds(kRuns).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto board = store->Leaderboard(100);
    ASSERT_EQ(board.size(), static_cast<std::size_t>(kRuns));
    for (int n = 1; n <= kRuns; ++n) {
        SCOPED_TRACE(n);
        const auto run = store->FindRun(StoredRun(recorded, StoredPlayer(n).id, n).id);
        EXPECT_EQ(run->status, server::RunStatus::Accepted) << run->reason;
        EXPECT_EQ(run->score, recorded.score);
        EXPECT_EQ(store->StandingOf(StoredPlayer(n).id)->best, recorded.score);
    }
}

TEST(PostgresServers, RunsSentToOneServerArePlayedOnceBetweenTwo) {
    PostgresServer& postgres = PostgresServer::Shared();
    SKIP_WITHOUT_POSTGRES(postgres);
    const std::string url = postgres.CreateDatabase();
    ASSERT_FALSE(url.empty());
    const std::vector<std::string> args{"--database",      url,         "--rate-limit", "1000/1000",
                                        "--run-limit",     "1000/1000", "--workers",    "3",
                                        "--lease-seconds", "10"};
    LoggedServer a(args);
    LoggedServer b(args);  // sent nothing: it finds the runs in the database
    httplib::Client client = a.Client();

    // 150 runs of 50 players, three each (as many as each may have waiting), all sent to a.
    constexpr int kRuns = 150;
    std::vector<std::pair<Player, std::string>> runs;
    for (int n = 0; n < kRuns / 3; ++n) {
        const Player player = NewPlayer(client);
        for (int i = 0; i < 3; ++i) {
            const Reply posted = PostIdleRun(client, player, 600);
            ASSERT_EQ(posted.status, 202) << posted.body.dump();
            runs.emplace_back(player, posted.body["run"].get<std::string>());
        }
    }
    for (const auto& [player, run] : runs)
        EXPECT_NE(WaitForVerdict(client, player, run).value("status", ""), "pending") << run;

    std::map<std::string, int> plays;
    const auto playedByA = a.PlayedRuns();
    const auto playedByB = b.PlayedRuns();
    for (const auto* played : {&playedByA, &playedByB})
        for (const std::string& run : *played)
            ++plays[run];
    const std::size_t total = playedByA.size() + playedByB.size();
    EXPECT_LE(total, kRuns * 105 / 100)
        << "a played " << playedByA.size() << ", b " << playedByB.size();
    for (const auto& [player, run] : runs)
        EXPECT_GE(plays[run], 1) << run;
    EXPECT_EQ(plays.size(), static_cast<std::size_t>(kRuns));
}

}  // namespace
