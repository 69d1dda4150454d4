// Two servers on one PostgreSQL that goes down and comes back while runs arrive: while it is
// down they answer 503 with a Retry-After, never 500, and once it is back their pooled
// connections (all cut by the restart) are replaced and every run sent is judged.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/LoggedServer.h"
#include "server/PostgresServer.h"
#include "server/ServerProcess.h"
#include "server/Storage.h"

namespace {
using namespace server_testing;

struct Answers {
    std::mutex mutex;
    std::map<int, int> byStatus;  // how many answers of each status
    int unavailableWithoutRetry = 0;
    std::vector<std::string> failures;  // what a 500 said
    std::set<std::string> taken;        // runs a server answered 202 for

    void Count(const Reply& reply, const std::string& what) {
        std::lock_guard lock(mutex);
        ++byStatus[reply.status];
        if (reply.status == 503 && reply.retryAfter.empty()) ++unavailableWithoutRetry;
        if (reply.status == 500) failures.push_back(what + ": " + reply.body.dump());
    }
};

// A session, then an idle game on it, through `client`; every answer counted.
void SendIdleRun(httplib::Client& client, const Player& player, Answers& answers) {
    const Reply session = Call(client, "POST", "/v1/sessions", player.Auth());
    answers.Count(session, "POST /v1/sessions");
    if (session.status != 201) return;
    RecordedRun run;
    run.seed = session.body["seed"].get<std::uint32_t>();
    run.replay = IdleReplay(run.seed, 300);
    const Reply posted = Call(client, "POST", "/v1/runs", player.Auth(),
                              RunBody(run, session.body["session"].get<std::string>()).dump());
    answers.Count(posted, "POST /v1/runs");
    if (posted.status == 202) {
        std::lock_guard lock(answers.mutex);
        answers.taken.insert(posted.body["run"].get<std::string>());
    }
    answers.Count(Call(client, "GET", "/v1/leaderboard?limit=10", player.Auth()),
                  "GET /v1/leaderboard");
}

TEST(PostgresRestart, ServersAnswer503WhileTheDatabaseIsDownAndJudgeEveryRunOnceItIsBack) {
    // A server of this test's own, since it is stopped in the middle.
    PostgresServer postgres;
    SKIP_WITHOUT_POSTGRES(postgres);
    const std::string url = postgres.CreateDatabase();
    ASSERT_FALSE(url.empty());
    const std::vector<std::string> args{
        "--database",         url,      "--rate-limit", "1000/1000", "--run-limit",     "1000/1000",
        "--pending-runs",     "1000",   "--workers",    "2",         "--lease-seconds", "5",
        "--signups-per-hour", "1000000"};
    LoggedServer a(args);
    LoggedServer b(args);
    ASSERT_GT(a.Process().Port(), 0);
    ASSERT_GT(b.Process().Port(), 0);

    Answers answers;
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int s = 0; s < 4; ++s)
        senders.emplace_back([&, s] {
            httplib::Client client = (s % 2 == 0 ? a : b).Client();
            client.set_connection_timeout(5);
            client.set_read_timeout(30);
            const Player player = NewPlayer(client);
            while (!stop) {
                SendIdleRun(client, player, answers);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(postgres.Pause());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    int unavailableWhileDown = 0;
    {
        std::lock_guard lock(answers.mutex);
        unavailableWhileDown = answers.byStatus[503];
    }
    ASSERT_TRUE(postgres.Resume());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::size_t takenBeforeStop = 0;
    {
        std::lock_guard lock(answers.mutex);
        takenBeforeStop = answers.taken.size();
    }
    stop = true;
    for (std::thread& sender : senders)
        sender.join();

    EXPECT_TRUE(answers.failures.empty()) << answers.failures.front();
    EXPECT_GT(unavailableWhileDown, 0) << "the database's outage was not seen";
    EXPECT_EQ(answers.unavailableWithoutRetry, 0);
    EXPECT_EQ(answers.byStatus[0], 0) << "a server did not answer";
    // Runs were taken after the restart, on connections opened since.
    {
        std::lock_guard lock(answers.mutex);
        EXPECT_GT(answers.taken.size(), takenBeforeStop / 2);
    }

    // Every run the database holds is judged once it is back, whether its sender saw a 202
    // or a 503 from a later step: a verdict that could not be kept is played again.
    auto store = server::OpenStorage(url, {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!store->PendingRunIds(1).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(store->PendingRunIds(1).empty());
    std::set<std::string> stored;
    for (const server::PlayerRuns& entry : store->Players())
        for (const server::RunRecord& run : entry.runs) {
            stored.insert(run.id);
            EXPECT_EQ(run.status, server::RunStatus::Refused) << run.id << " " << run.reason;
            EXPECT_NE(run.finishedMs, 0) << run.id;
        }
    for (const std::string& run : answers.taken)
        EXPECT_EQ(stored.count(run), 1u) << run;
    EXPECT_GT(answers.taken.size(), 0u);

    // A restart between two requests: the next request meets pooled connections the restart
    // cut, and is answered as if nothing happened.
    const Player player = [&] {
        httplib::Client client = a.Client();
        return NewPlayer(client);
    }();
    for (LoggedServer* server : {&a, &b}) {
        httplib::Client client = server->Client();
        for (int i = 0; i < 4; ++i)  // as many pooled connections as the calls use at once
            EXPECT_EQ(Call(client, "GET", "/v1/leaderboard?limit=10", player.Auth()).status, 200);
    }
    ASSERT_TRUE(postgres.Pause());
    ASSERT_TRUE(postgres.Resume());
    for (LoggedServer* server : {&a, &b}) {
        httplib::Client client = server->Client();
        for (int i = 0; i < 3; ++i) {
            const Reply reply = Call(client, "GET", "/v1/leaderboard?limit=10", player.Auth());
            EXPECT_EQ(reply.status, 200) << reply.body.dump();
        }
    }
}

}  // namespace
