// The storage contract, run over both stores, then what only PostgreSQL has to get right:
// servers in separate processes sharing one database.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "server/PostgresServer.h"
#include "server/Storage.h"
#include "support/TempDir.h"

namespace {

using server::LeaderboardEntry;
using server::PlayerRecord;
using server::RunRecord;
using server::RunStatus;
using server::Storage;
using server::StorageError;

// 32 (or 64) hex digits ending in `n`.
std::string Hex(int n, int digits = 32) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%08x", static_cast<unsigned>(n));
    return std::string(static_cast<std::size_t>(digits - 8), '0') + tail;
}

PlayerRecord Player(int n, std::optional<std::string> name = std::nullopt) {
    return {Hex(n), Hex(n + 1000), Hex(n + 2000, 64), std::move(name), 1'700'000'000'000 + n};
}

RunRecord MakeRun(int id, int player, int replay) {
    RunRecord run;
    run.id = Hex(id);
    run.player = Hex(player);
    run.replayHash = Hex(replay, 64);
    run.version = "0.1.0";
    run.seed = 4'000'000'000u;  // past a signed 32-bit integer
    run.claimedScore = 1234;
    run.games = 2;
    run.guide = true;
    // zlib bytes: zero bytes and bytes past 0x7f must come back as they went in.
    run.replay = std::string("x\x9c\0\xff\x01", 5) + std::to_string(replay);
    run.createdMs = 1'700'000'000'000 + id;
    return run;
}

void ExpectSameRun(const RunRecord& want, const RunRecord& got) {
    EXPECT_EQ(want.id, got.id);
    EXPECT_EQ(want.player, got.player);
    EXPECT_EQ(want.replayHash, got.replayHash);
    EXPECT_EQ(want.version, got.version);
    EXPECT_EQ(want.seed, got.seed);
    EXPECT_EQ(want.claimedScore, got.claimedScore);
    EXPECT_EQ(want.games, got.games);
    EXPECT_EQ(want.guide, got.guide);
    EXPECT_EQ(want.replay, got.replay);
    EXPECT_EQ(want.status, got.status);
    EXPECT_EQ(want.score, got.score);
    EXPECT_EQ(want.reason, got.reason);
    EXPECT_EQ(want.createdMs, got.createdMs);
    EXPECT_EQ(want.finishedMs, got.finishedMs);
}

// One store kind: opens a fresh, empty store, and the same store again.
struct StoreKind {
    const char* name;
    std::function<std::string(const testing_support::TempDir&)> freshLocation;  // "" to skip
    std::function<std::unique_ptr<Storage>(const std::string&)> open;
};

void PrintTo(const StoreKind& kind, std::ostream* out) {
    *out << kind.name;
}

const StoreKind kStores[] = {
    {"Sqlite",
     [](const testing_support::TempDir& dir) {
         return (dir.Path() / "db" / "lb.sqlite3").string();
     },
     [](const std::string& file) { return server::OpenSqliteStorage(file); }},
    {"Postgres",
     [](const testing_support::TempDir&) {
         auto& postgres = server_testing::PostgresServer::Shared();
         return postgres.Available() ? postgres.CreateDatabase() : std::string();
     },
     [](const std::string& url) { return server::OpenStorage(url, {}); }},
};

class StorageContract : public testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        location_ = GetParam().freshLocation(dir_);
        if (location_.empty())
            GTEST_SKIP() << "PostgreSQL cannot run here: "
                         << server_testing::PostgresServer::Shared().WhyNot();
        store_ = GetParam().open(location_);
    }
    std::unique_ptr<Storage> Reopen() { return GetParam().open(location_); }

    // Adds `run` and records its outcome at `finishedMs`.
    void Finished(RunRecord run, RunStatus status, std::optional<int> score,
                  std::int64_t finishedMs) {
        ASSERT_TRUE(store_->AddRun(run).created);
        ASSERT_TRUE(store_->FinishRun(run.id, status, score, "", finishedMs));
    }

    testing_support::TempDir dir_;
    std::string location_;
    std::unique_ptr<Storage> store_;
};

TEST_P(StorageContract, PlayersAreStoredNamedAndUnique) {
    store_->CreatePlayer(Player(1));
    store_->CreatePlayer(Player(2, "Ada"));
    EXPECT_THROW(store_->CreatePlayer(Player(1)), StorageError);

    const auto first = store_->FindPlayer(Hex(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(Hex(1001), first->salt);
    EXPECT_EQ(Hex(2001, 64), first->secretHash);
    EXPECT_EQ(std::nullopt, first->name);
    EXPECT_EQ(1'700'000'000'001, first->createdMs);
    EXPECT_EQ("Ada", store_->FindPlayer(Hex(2))->name);

    EXPECT_TRUE(store_->SetName(Hex(1), "Zoë 'quoted'; DROP TABLE players"));
    EXPECT_FALSE(store_->SetName(Hex(3), "Nobody"));
    EXPECT_EQ(std::nullopt, store_->FindPlayer(Hex(3)));

    // Everything is still there for the next server to open the store.
    store_.reset();
    store_ = Reopen();
    EXPECT_EQ("Zoë 'quoted'; DROP TABLE players", store_->FindPlayer(Hex(1))->name);
}

TEST_P(StorageContract, ARunIsStoredOncePerPlayerAndReplay) {
    store_->CreatePlayer(Player(1));
    store_->CreatePlayer(Player(2));
    const RunRecord run = MakeRun(10, 1, 7);
    const auto added = store_->AddRun(run);
    EXPECT_TRUE(added.created);
    ExpectSameRun(run, *store_->FindRun(run.id));

    // Sent again (under a new id): the first run comes back untouched.
    RunRecord again = MakeRun(11, 1, 7);
    again.claimedScore = 99;
    const auto resent = store_->AddRun(again);
    EXPECT_FALSE(resent.created);
    ExpectSameRun(run, resent.run);
    EXPECT_EQ(std::nullopt, store_->FindRun(again.id));

    // The same replay from someone else is their own run; a taken run id is refused.
    EXPECT_TRUE(store_->AddRun(MakeRun(12, 2, 7)).created);
    EXPECT_THROW(store_->AddRun(MakeRun(10, 2, 8)), StorageError);
    EXPECT_EQ(std::nullopt, store_->FindRun(Hex(99)));
}

TEST_P(StorageContract, PendingRunsComeOldestFirstAndFinishOnce) {
    store_->CreatePlayer(Player(1));
    for (int id : {23, 21, 22})
        ASSERT_TRUE(store_->AddRun(MakeRun(id, 1, id)).created);

    const auto pending = store_->PendingRunIds(2);
    ASSERT_EQ(2u, pending.size());
    EXPECT_EQ(Hex(21), pending[0]);
    EXPECT_EQ(Hex(22), pending[1]);

    EXPECT_TRUE(store_->FinishRun(Hex(21), RunStatus::Refused, 1200, "the replay scores 1200",
                                  1'800'000'000'000));
    EXPECT_FALSE(store_->FinishRun(Hex(21), RunStatus::Accepted, 1234, "", 1'800'000'000'001));
    EXPECT_FALSE(store_->FinishRun(Hex(99), RunStatus::Accepted, 1234, "", 1'800'000'000'001));

    const auto refused = store_->FindRun(Hex(21));
    EXPECT_EQ(RunStatus::Refused, refused->status);
    EXPECT_EQ(1200, refused->score);
    EXPECT_EQ("the replay scores 1200", refused->reason);
    EXPECT_EQ(1'800'000'000'000, refused->finishedMs);
    ASSERT_EQ(2u, store_->PendingRunIds(10).size());
    EXPECT_EQ(Hex(22), store_->PendingRunIds(10)[0]);
}

TEST_P(StorageContract, TheLeaderboardRanksEachPlayersBestAcceptedRun) {
    for (int p = 1; p <= 5; ++p)
        store_->CreatePlayer(Player(p, p == 2 ? std::optional<std::string>("Ada") : std::nullopt));
    // player, score, finished at; ties go to the earlier finish, then the lower player id.
    struct Outcome {
        int player;
        RunStatus status;
        int score;
        std::int64_t finishedMs;
    };
    const Outcome outcomes[] = {
        {1, RunStatus::Accepted, 500, 10}, {1, RunStatus::Accepted, 900, 20},
        {1, RunStatus::Accepted, 900, 5},  {2, RunStatus::Accepted, 900, 7},
        {3, RunStatus::Accepted, 900, 7},  {4, RunStatus::Refused, 5000, 1},
        {4, RunStatus::Accepted, 100, 30}, {2, RunStatus::Accepted, 300, 1},
    };
    int id = 100;
    for (const Outcome& outcome : outcomes) {
        ++id;
        Finished(MakeRun(id, outcome.player, id), outcome.status, outcome.score,
                 outcome.finishedMs);
    }
    ASSERT_TRUE(store_->AddRun(MakeRun(200, 5, 200)).created);  // pending: not ranked

    const std::vector<std::tuple<int, std::string, std::optional<std::string>, int>> want = {
        {1, Hex(1), std::nullopt, 900},
        {2, Hex(2), "Ada", 900},
        {3, Hex(3), std::nullopt, 900},
        {4, Hex(4), std::nullopt, 100},
    };
    const auto board = store_->Leaderboard(10);
    ASSERT_EQ(want.size(), board.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& [rank, player, name, score] = want[i];
        EXPECT_EQ(rank, board[i].rank) << i;
        EXPECT_EQ(player, board[i].player) << i;
        EXPECT_EQ(name, board[i].name) << i;
        EXPECT_EQ(score, board[i].score) << i;
        const auto standing = store_->StandingOf(player);
        ASSERT_TRUE(standing) << i;
        EXPECT_EQ(rank, standing->rank) << i;
        EXPECT_EQ(score, standing->best) << i;
    }
    EXPECT_EQ(2u, store_->Leaderboard(2).size());
    EXPECT_EQ(std::nullopt, store_->StandingOf(Hex(5)));
    EXPECT_EQ(std::nullopt, store_->StandingOf(Hex(99)));
}

TEST_P(StorageContract, ThreadsSendingOneRunAtOnceStoreItOnce) {
    store_->CreatePlayer(Player(1));
    constexpr int kThreads = 8;
    std::atomic<int> created{0};
    std::vector<std::string> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto result = store_->AddRun(MakeRun(300 + t, 1, 42));
            created += result.created ? 1 : 0;
            ids[static_cast<std::size_t>(t)] = result.run.id;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(1, created.load());
    EXPECT_EQ(1u, std::set<std::string>(ids.begin(), ids.end()).size());
    EXPECT_EQ(1u, store_->PendingRunIds(100).size());
}

INSTANTIATE_TEST_SUITE_P(Stores, StorageContract, testing::ValuesIn(kStores),
                         [](const testing::TestParamInfo<StoreKind>& store) {
                             return std::string(store.param.name);
                         });

class PostgresStorage : public testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_POSTGRES(postgres_);
        url_ = postgres_.CreateDatabase();
        ASSERT_FALSE(url_.empty());
    }

    server_testing::PostgresServer& postgres_ = server_testing::PostgresServer::Shared();
    std::string url_;
};

// Runs `body` in `count` child processes at once, each with a store of its own opened on `url`;
// returns their exit statuses (0 when the body returned).
std::vector<int> InProcesses(int count, const std::function<void(Storage&, int)>& body,
                             const std::string& url) {
    int gate[2];
    if (::pipe(gate) != 0) return {};
    std::vector<pid_t> children;
    for (int child = 0; child < count; ++child) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(30);
            ::close(gate[1]);
            char go;
            if (::read(gate[0], &go, 1) < 0) ::_exit(2);  // all start together
            try {
                auto store = server::OpenStorage(url, {});
                body(*store, child);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "child %d: %s\n", child, error.what());
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // the end of the pipe lets them all go
    std::vector<int> statuses;
    for (pid_t pid : children) {
        int status = -1;
        ::waitpid(pid, &status, 0);
        statuses.push_back(status);
    }
    return statuses;
}

TEST_F(PostgresStorage, ProcessesSharingADatabaseLoseNothingAndStoreEachRunOnce) {
    constexpr int kProcesses = 4;
    constexpr int kShared = 20;
    // Servers starting together on an empty database: one of them makes the schema, the others
    // wait for it instead of tripping over it.
    for (int status : InProcesses(
             kProcesses, [](Storage&, int) {}, url_))
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    {
        auto store = server::OpenStorage(url_, {});
        for (int p = 1; p <= kProcesses; ++p)
            store->CreatePlayer(Player(p));
    }
    const auto statuses = InProcesses(
        kProcesses,
        [](Storage& store, int child) {
            // Every process takes the same runs of player 1 (a resent run reaching two servers),
            // finishes whichever it stored, and adds one run of its own player.
            for (int r = 0; r < kShared; ++r) {
                const auto result = store.AddRun(MakeRun(1000 + child * 100 + r, 1, r));
                if (result.created &&
                    !store.FinishRun(result.run.id, RunStatus::Accepted, 100 + r, "", r))
                    throw StorageError("a run it stored was finished by someone else");
            }
            const RunRecord own = MakeRun(5000 + child, child + 1, 9000 + child);
            if (!store.AddRun(own).created) throw StorageError("its own run was taken");
            store.FinishRun(own.id, RunStatus::Accepted, 1000 + child, "", 100 + child);
        },
        url_);
    ASSERT_EQ(static_cast<std::size_t>(kProcesses), statuses.size());
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Two servers reading afterwards see one board: each player once, with their best.
    auto first = server::OpenStorage(url_, {});
    auto second = server::OpenStorage(url_, {});
    const auto board = first->Leaderboard(100);
    ASSERT_EQ(static_cast<std::size_t>(kProcesses), board.size());
    EXPECT_EQ(Hex(4), board[0].player);
    EXPECT_EQ(1003, board[0].score);
    EXPECT_EQ(Hex(1), board[3].player);
    EXPECT_EQ(1000, board[3].score);  // its own run beats the shared ones (at most 119)
    const auto fromSecond = second->Leaderboard(100);
    ASSERT_EQ(board.size(), fromSecond.size());
    for (std::size_t i = 0; i < board.size(); ++i) {
        EXPECT_EQ(board[i].player, fromSecond[i].player);
        EXPECT_EQ(board[i].score, fromSecond[i].score);
    }
    // Every shared run is there once, accepted; none left pending.
    EXPECT_TRUE(second->PendingRunIds(100).empty());
    int stored = 0;
    for (int child = 0; child < kProcesses; ++child)
        for (int r = 0; r < kShared; ++r)
            if (const auto run = first->FindRun(Hex(1000 + child * 100 + r))) {
                ++stored;
                EXPECT_EQ(RunStatus::Accepted, run->status);
                EXPECT_EQ(100 + r, run->score);
            }
    EXPECT_EQ(kShared, stored);
}

TEST_F(PostgresStorage, ANewerSchemaIsRefusedAndLeftAlone) {
    server::OpenStorage(url_, {})->CreatePlayer(Player(1));
    // A later server moved the schema on; this one must not touch it.
    PGconn* connection = PQconnectdb(url_.c_str());
    PGresult* bump = PQexec(connection, "UPDATE schema_version SET version = 99");
    ASSERT_EQ(PGRES_COMMAND_OK, PQresultStatus(bump)) << PQerrorMessage(connection);
    PQclear(bump);
    PQfinish(connection);
    try {
        server::OpenStorage(url_, {});
        ADD_FAILURE() << "a schema of version 99 was opened";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string::npos, std::string(error.what()).find("schema version 99"))
            << error.what();
    }
}

TEST(PostgresStorageErrors, AServerThatIsNotThereIsNamedWithoutItsPassword) {
    // Port 1 on the loopback: nothing listens there, and the refusal is immediate.
    try {
        server::OpenStorage("postgresql://lb:hunter2@127.0.0.1:1/leaderboard", {});
        ADD_FAILURE() << "connected to nothing";
    } catch (const StorageError& error) {
        const std::string message = error.what();
        EXPECT_NE(std::string::npos,
                  message.find("cannot connect to PostgreSQL at postgresql://lb@127.0.0.1:1/"))
            << message;
        EXPECT_EQ(std::string::npos, message.find("hunter2")) << message;
    }
}

}  // namespace
