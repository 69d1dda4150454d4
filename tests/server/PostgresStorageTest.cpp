// The storage contract, run over both stores, then what only PostgreSQL has to get right:
// servers in separate processes sharing one database.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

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
    PlayerRecord player;
    player.id = Hex(n);
    player.salt = Hex(n + 1000);
    player.secretHash = Hex(n + 2000, 64);
    player.name = std::move(name);
    player.createdMs = 1'700'000'000'000 + n;
    return player;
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

    using Result = Storage::NameResult;
    EXPECT_EQ(Result::Set, store_->SetName(Hex(1), "Zoë 'quoted'; DROP TABLE players", "zoe"));
    EXPECT_EQ(Result::NoPlayer, store_->SetName(Hex(3), "Nobody", "nobody"));
    EXPECT_EQ(std::nullopt, store_->FindPlayer(Hex(3)));
    // A key is one player's: another's look-alike is refused, their own renaming is not.
    EXPECT_EQ(Result::Taken, store_->SetName(Hex(2), "ZOE", "zoe"));
    EXPECT_EQ("Ada", store_->FindPlayer(Hex(2))->name);
    EXPECT_EQ(Result::Set, store_->SetName(Hex(1), "Zoë 'quoted'; DROP TABLE players", "zoe"));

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
    // player, score, received at; ties go to the run received first, then the lower run id,
    // however late each was finished (later for the earlier received, here).
    struct Outcome {
        int player;
        RunStatus status;
        int score;
        std::int64_t receivedMs;
        bool autoplay = false;
    };
    const Outcome outcomes[] = {
        {1, RunStatus::Accepted, 500, 10},       {1, RunStatus::Accepted, 900, 20},
        {1, RunStatus::Accepted, 900, 5},        {3, RunStatus::Accepted, 900, 7},
        {2, RunStatus::Accepted, 900, 7},        {4, RunStatus::Refused, 5000, 1},
        {4, RunStatus::Accepted, 100, 30},       {2, RunStatus::Accepted, 300, 1},
        {5, RunStatus::Accepted, 9999, 1, true},
    };
    int id = 100;
    for (const Outcome& outcome : outcomes) {
        ++id;
        RunRecord run = MakeRun(id, outcome.player, id);
        run.createdMs = outcome.receivedMs;
        run.autoplay = outcome.autoplay;
        Finished(run, outcome.status, outcome.score, 1000 - outcome.receivedMs);
    }
    ASSERT_TRUE(store_->AddRun(MakeRun(200, 5, 200)).created);  // pending: not ranked

    // Players 3 and 2 both reached 900 at 7: run 104 (player 3's) before run 105.
    const std::vector<std::tuple<int, std::string, std::optional<std::string>, int>> want = {
        {1, Hex(1), std::nullopt, 900},
        {2, Hex(3), std::nullopt, 900},
        {3, Hex(2), "Ada", 900},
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
    // The autoplayer's run is on its own board alone.
    const auto autoplay = store_->Leaderboard(10, server::Board::Autoplay);
    ASSERT_EQ(1u, autoplay.size());
    EXPECT_EQ(Hex(5), autoplay[0].player);
    EXPECT_EQ(9999, store_->StandingOf(Hex(5), server::Board::Autoplay)->best);
    EXPECT_EQ(std::nullopt, store_->StandingOf(Hex(1), server::Board::Autoplay));
}

// The board as the stores ranked it before they kept each player's best: straight from the runs
// (rank, player, score), for `autoplay`'s board.
using Ranked = std::vector<std::tuple<int, std::string, int>>;
Ranked RankedFromRuns(const std::string& store, const std::string& location, bool autoplay) {
    Ranked ranked;
    if (store == "Sqlite") {
        const std::string sql =
            "WITH best AS (SELECT id, player, score, created_ms, ROW_NUMBER() OVER ("
            "  PARTITION BY player ORDER BY score DESC, created_ms, id) AS n"
            "  FROM runs WHERE status = 'accepted' AND autoplay = " +
            std::string(autoplay ? "1" : "0") +
            "), ranked AS (SELECT player, score, ROW_NUMBER() OVER ("
            "  ORDER BY score DESC, created_ms, id) AS rank FROM best WHERE n = 1)"
            " SELECT rank, player, score FROM ranked ORDER BY rank";
        sqlite3* db = nullptr;
        EXPECT_EQ(SQLITE_OK,
                  sqlite3_open_v2(location.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr))
            << sqlite3_errmsg(db);
        while (sqlite3_step(statement) == SQLITE_ROW)
            ranked.emplace_back(sqlite3_column_int(statement, 0),
                                reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                                sqlite3_column_int(statement, 2));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return ranked;
    }
    const std::string sql =
        "WITH best AS (SELECT DISTINCT ON (player) id, player, score, created_ms FROM runs"
        "  WHERE status = 'accepted' AND score IS NOT NULL AND autoplay = " +
        std::string(autoplay ? "true" : "false") +
        "  ORDER BY player, score DESC, created_ms, id),"
        " ranked AS (SELECT player, score, row_number() OVER ("
        "  ORDER BY score DESC, created_ms, id) AS rank FROM best)"
        " SELECT rank, player, score FROM ranked ORDER BY rank";
    PGconn* connection = PQconnectdb(location.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    EXPECT_EQ(PGRES_TUPLES_OK, PQresultStatus(result)) << PQerrorMessage(connection);
    for (int row = 0; row < PQntuples(result); ++row)
        ranked.emplace_back(std::atoi(PQgetvalue(result, row, 0)), PQgetvalue(result, row, 1),
                            std::atoi(PQgetvalue(result, row, 2)));
    PQclear(result);
    PQfinish(connection);
    return ranked;
}

TEST_P(StorageContract, EachPlayersBestFollowsJudgingRemovalAndTiesAsTheRunsRankThem) {
    for (int p = 1; p <= 5; ++p)
        store_->CreatePlayer(Player(p));
    // Run `id` of `player`, received at `receivedMs`, judged.
    auto judged = [this](int id, int player, RunStatus status, int score, std::int64_t receivedMs,
                         bool autoplay = false) {
        RunRecord run = MakeRun(id, player, id);
        run.createdMs = receivedMs;
        run.autoplay = autoplay;
        Finished(run, status, score, 1000);
    };
    const auto accepted = RunStatus::Accepted;
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"a first run", [&] { judged(1, 1, accepted, 500, 10); }},
        {"equal scores received at once rank by run id, not by when they were judged",
         [&] {
             judged(3, 2, accepted, 500, 10);
             judged(2, 3, accepted, 500, 10);
         }},
        {"an equal score received earlier ranks first", [&] { judged(4, 4, accepted, 500, 5); }},
        {"a better run moves its player up", [&] { judged(5, 1, accepted, 700, 20); }},
        {"a player's equal run received earlier becomes their best",
         [&] {
             judged(7, 5, accepted, 700, 17);
             judged(6, 1, accepted, 700, 15);
         }},
        {"a worse run changes nothing", [&] { judged(8, 1, accepted, 100, 1); }},
        {"a refused run is not ranked", [&] { judged(9, 2, RunStatus::Refused, 9000, 2); }},
        {"a pending run is not ranked",
         [&] { ASSERT_TRUE(store_->AddRun(MakeRun(11, 2, 11)).created); }},
        {"the autoplayer's run is on its own board",
         [&] { judged(10, 3, accepted, 9999, 1, true); }},
        {"removed runs take their player off",
         [&] { EXPECT_EQ(4, store_->RemoveRuns(Hex(1), "taken off", 2000)); }},
        {"a run to verify again is off until judged", [&] { store_->ReverifyRun(Hex(4)); }},
        {"judged again", [&] { store_->FinishRun(Hex(4), accepted, 800, "", 3000); }},
        {"a refused run sent again and accepted ranks by its new receipt",
         [&] {
             ASSERT_TRUE(store_->RejudgeRun(Hex(9), 650, false, false, 50));
             ASSERT_TRUE(store_->FinishRun(Hex(9), accepted, 650, "", 3000));
         }},
        {"a barred player's runs stand until removed", [&] { store_->BanPlayer(Hex(5), 9000); }},
        {"the autoplayer's runs removed",
         [&] { EXPECT_EQ(2, store_->RemoveRuns(Hex(3), "taken off", 4000)); }},
    };
    auto expectAsTheRuns = [this](const std::string& what) {
        for (const bool autoplay : {false, true}) {
            const auto board = autoplay ? server::Board::Autoplay : server::Board::Players;
            const Ranked want = RankedFromRuns(GetParam().name, location_, autoplay);
            Ranked got;
            for (const LeaderboardEntry& entry : store_->Leaderboard(100, board))
                got.emplace_back(entry.rank, entry.player, entry.score);
            EXPECT_EQ(want, got) << what << (autoplay ? " (autoplay)" : "");
            for (int p = 1; p <= 5; ++p) {
                std::optional<server::Standing> expected;
                for (const auto& [rank, player, score] : want)
                    if (player == Hex(p)) expected = server::Standing{rank, score};
                const auto standing = store_->StandingOf(Hex(p), board);
                ASSERT_EQ(expected.has_value(), standing.has_value()) << what << ", player " << p;
                if (expected) {
                    EXPECT_EQ(expected->rank, standing->rank) << what << ", player " << p;
                    EXPECT_EQ(expected->best, standing->best) << what << ", player " << p;
                }
            }
        }
    };
    for (const Step& step : steps) {
        step.act();
        expectAsTheRuns(step.what);
    }
    const auto board = store_->Leaderboard(100);
    ASSERT_EQ(3u, board.size());  // the table's own account of where it ends
    EXPECT_EQ(Hex(4), board[0].player);
    EXPECT_EQ(Hex(5), board[1].player);
    EXPECT_EQ(Hex(2), board[2].player);
    store_.reset();
    store_ = Reopen();
    expectAsTheRuns("opened again");
}

// A run on a session, as the server stores one: its replay's canonical hash `replay`.
RunRecord SessionRun(int id, int player, int replay, const std::string& session) {
    RunRecord run = MakeRun(id, player, replay);
    run.session = session;
    run.games = 1;
    run.address = "192.0.2.0/24";
    return run;
}

TEST_P(StorageContract, ASessionGivesOneRunAndAReplayIsOneRunWhoeverSendsIt) {
    store_->CreatePlayer(Player(1));
    store_->CreatePlayer(Player(2));
    const RunRecord run = SessionRun(10, 1, 7, "s1.a");
    ASSERT_TRUE(store_->AddRun(run).created);
    ExpectSameRun(run, *store_->FindRun(run.id));
    EXPECT_EQ("s1.a", store_->FindRun(run.id)->session);
    EXPECT_EQ("192.0.2.0/24", store_->FindRun(run.id)->address);

    struct Case {
        const char* what;
        RunRecord sent;
    };
    const Case clashes[] = {
        {"the same session, another replay", SessionRun(11, 1, 8, "s1.a")},
        {"another player's session, the same replay", SessionRun(12, 2, 7, "s1.b")},
        {"the same player's other session, the same replay", SessionRun(13, 1, 7, "s1.c")},
    };
    for (const Case& c : clashes) {
        SCOPED_TRACE(c.what);
        const auto added = store_->AddRun(c.sent);
        EXPECT_FALSE(added.created);
        ExpectSameRun(run, added.run);
        EXPECT_EQ(std::nullopt, store_->FindRun(c.sent.id));
    }
    // The session's own run comes first, whatever else clashes too.
    ASSERT_TRUE(store_->AddRun(SessionRun(14, 2, 9, "s1.d")).created);
    EXPECT_EQ(Hex(14), store_->AddRun(SessionRun(15, 2, 7, "s1.d")).run.id);
}

TEST_P(StorageContract, OnlyARefusedRunIsJudgedAgainWithItsNewClaim) {
    store_->CreatePlayer(Player(1));
    const RunRecord run = SessionRun(10, 1, 7, "s1.a");
    ASSERT_TRUE(store_->AddRun(run).created);
    EXPECT_FALSE(store_->RejudgeRun(run.id, 1, false, false, 5));  // pending still
    ASSERT_TRUE(store_->FinishRun(run.id, RunStatus::Refused, 1200, "scores 1200", 3));
    EXPECT_TRUE(store_->RejudgeRun(run.id, 1200, false, true, 1'900'000'000'000));
    const auto again = store_->FindRun(run.id);
    EXPECT_EQ(RunStatus::Pending, again->status);
    EXPECT_EQ(1200, again->claimedScore);
    EXPECT_FALSE(again->guide);
    EXPECT_TRUE(again->autoplay);
    EXPECT_EQ(std::nullopt, again->score);
    EXPECT_EQ("", again->reason);
    EXPECT_EQ(1'900'000'000'000, again->createdMs);
    EXPECT_EQ(0, again->finishedMs);
    EXPECT_EQ(std::vector<std::string>{run.id}, store_->PendingRunIds(10));
    EXPECT_FALSE(store_->RejudgeRun(Hex(99), 1, false, false, 5));
}

TEST_P(StorageContract, TheSessionKeyIsTheFirstOneKept) {
    const std::string key = store_->SessionKey(Hex(1, 64));
    EXPECT_EQ(Hex(1, 64), key);
    EXPECT_EQ(key, store_->SessionKey(Hex(2, 64)));
    store_.reset();
    EXPECT_EQ(key, Reopen()->SessionKey(Hex(3, 64)));
}

TEST_P(StorageContract, AddressesAreForgottenWithAgeAndBansLastTheirTime) {
    PlayerRecord old = Player(1);
    old.address = "192.0.2.0/24";
    old.createdMs = 100;
    PlayerRecord recent = Player(2);
    recent.address = "2001:db8:1::/48";
    recent.createdMs = 300;
    store_->CreatePlayer(old);
    store_->CreatePlayer(recent);
    RunRecord oldRun = SessionRun(10, 2, 1, "s1.a");
    oldRun.createdMs = 100;
    oldRun.address = "198.51.100.0/24";
    RunRecord recentRun = SessionRun(11, 2, 2, "s1.b");
    recentRun.createdMs = 300;
    recentRun.address = "203.0.113.0/24";
    ASSERT_TRUE(store_->AddRun(oldRun).created);
    ASSERT_TRUE(store_->AddRun(recentRun).created);

    // Banned until 1000: the sign-up address and both runs' addresses, the old one too.
    EXPECT_TRUE(store_->BanPlayer(Hex(2), 1000));
    EXPECT_FALSE(store_->BanPlayer(Hex(9), 1000));
    EXPECT_TRUE(store_->FindPlayer(Hex(2))->banned);
    EXPECT_FALSE(store_->FindPlayer(Hex(1))->banned);
    for (const char* address : {"2001:db8:1::/48", "198.51.100.0/24", "203.0.113.0/24"})
        EXPECT_TRUE(store_->AddressBanned(address, 999)) << address;
    EXPECT_FALSE(store_->AddressBanned("192.0.2.0/24", 999));  // player 1's
    EXPECT_FALSE(store_->AddressBanned("2001:db8:1::/48", 1000));

    store_->ClearAddresses(200);
    EXPECT_EQ("", store_->FindPlayer(Hex(1))->address);
    EXPECT_EQ("2001:db8:1::/48", store_->FindPlayer(Hex(2))->address);
    EXPECT_EQ("", store_->FindRun(Hex(10))->address);
    EXPECT_EQ("203.0.113.0/24", store_->FindRun(Hex(11))->address);
    EXPECT_TRUE(store_->AddressBanned("198.51.100.0/24", 999));  // a ban keeps its own
    store_->ClearAddresses(1001);
    EXPECT_FALSE(store_->AddressBanned("198.51.100.0/24", 0));
}

TEST_P(StorageContract, AnAdministratorListsRemovesAndReverifies) {
    store_->CreatePlayer(Player(2, "Ada"));
    store_->CreatePlayer(Player(1));
    Finished(SessionRun(10, 1, 1, "s1.a"), RunStatus::Accepted, 700, 5);
    Finished(SessionRun(11, 1, 2, "s1.b"), RunStatus::Refused, 3, 6);
    ASSERT_TRUE(store_->AddRun(SessionRun(12, 1, 3, "s1.c")).created);
    Finished(SessionRun(13, 2, 4, "s1.d"), RunStatus::Accepted, 900, 7);

    const auto players = store_->Players();
    ASSERT_EQ(2u, players.size());
    EXPECT_EQ(Hex(1), players[0].player.id);  // signed up first
    ASSERT_EQ(3u, players[0].runs.size());
    EXPECT_EQ(Hex(10), players[0].runs[0].id);
    EXPECT_EQ(700, players[0].runs[0].score);
    EXPECT_EQ("Ada", players[1].player.name);
    EXPECT_EQ(1u, players[1].runs.size());

    EXPECT_EQ(2, store_->RemoveRuns(Hex(1), "taken off", 8));  // the accepted and the pending
    EXPECT_EQ(RunStatus::Refused, store_->FindRun(Hex(10))->status);
    EXPECT_EQ("taken off", store_->FindRun(Hex(12))->reason);
    EXPECT_EQ(6, store_->FindRun(Hex(11))->finishedMs);  // refused already: left as it was
    EXPECT_EQ(std::nullopt, store_->StandingOf(Hex(1)));
    EXPECT_EQ(1u, store_->Leaderboard(10).size());

    EXPECT_TRUE(store_->ReverifyRun(Hex(10)));
    EXPECT_FALSE(store_->ReverifyRun(Hex(99)));
    const auto again = store_->FindRun(Hex(10));
    EXPECT_EQ(RunStatus::Pending, again->status);
    EXPECT_EQ(std::nullopt, again->score);
    EXPECT_EQ(0, again->finishedMs);
    ASSERT_TRUE(store_->FinishRun(Hex(10), RunStatus::Accepted, 700, "", 9));
    EXPECT_EQ(700, store_->StandingOf(Hex(1))->best);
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

// A store as the first schema left it: a named player with an accepted run, a run of the same
// replay from another player, and one pending. `execute` runs SQL on the raw database.
void FillFirstSchema(const std::function<void(const std::string&)>& execute, bool postgres) {
    const std::string boolean = postgres ? "boolean" : "INTEGER";
    const std::string blob = postgres ? "bytea" : "BLOB";
    execute(
        "CREATE TABLE schema_version (version integer NOT NULL);"
        "INSERT INTO schema_version (version) VALUES (1);"
        "CREATE TABLE players (id text PRIMARY KEY, salt text NOT NULL,"
        " secret_hash text NOT NULL, name text, created_ms bigint NOT NULL);"
        "CREATE TABLE runs (id text PRIMARY KEY, player text NOT NULL REFERENCES players (id),"
        " replay_hash text NOT NULL, version text NOT NULL, seed bigint NOT NULL,"
        " claimed_score integer NOT NULL, games integer NOT NULL, guide " +
        boolean + " NOT NULL, replay " + blob +
        " NOT NULL, status text NOT NULL, score integer, reason text NOT NULL,"
        " created_ms bigint NOT NULL, finished_ms bigint NOT NULL,"
        " CONSTRAINT runs_player_replay UNIQUE (player, replay_hash));" +
        (postgres ? "CREATE INDEX runs_accepted ON runs (player, score DESC, finished_ms)"
                    " WHERE status = 'accepted';"
                  : "CREATE INDEX runs_ranked ON runs(status, player, score DESC,"
                    " finished_ms);") +
        "INSERT INTO players VALUES ('" + Hex(1) +
        "', 's', 'h', 'Ada', 1),"
        " ('" +
        Hex(2) +
        "', 's', 'h', NULL, 2);"
        "INSERT INTO runs VALUES"
        " ('" +
        Hex(10) + "', '" + Hex(1) + "', 'r7', '0.1.0', 7, 900, 3, " + (postgres ? "true" : "1") +
        ", 'z', 'accepted', 900, '', 5, 6),"
        " ('" +
        Hex(11) + "', '" + Hex(2) + "', 'r7', '0.1.0', 7, 900, 3, " + (postgres ? "true" : "1") +
        ", 'z', 'accepted', 800, '', 7, 8),"
        " ('" +
        Hex(12) + "', '" + Hex(2) + "', 'r8', '0.1.0', 8, 10, 1, " + (postgres ? "false" : "0") +
        ", 'z', 'pending', NULL, '', 9, 0);");
}

void ExpectFirstSchemaKept(Storage& store) {
    EXPECT_EQ("Ada", store.FindPlayer(Hex(1))->name);
    EXPECT_FALSE(store.FindPlayer(Hex(1))->banned);
    const auto run = store.FindRun(Hex(10));
    ASSERT_TRUE(run);
    EXPECT_EQ(RunStatus::Accepted, run->status);
    EXPECT_EQ("", run->session);
    EXPECT_FALSE(run->autoplay);
    EXPECT_EQ(3, run->games);
    EXPECT_EQ(std::vector<std::string>{Hex(12)}, store.PendingRunIds(10));
    const auto board = store.Leaderboard(10);
    ASSERT_EQ(2u, board.size());
    EXPECT_EQ(Hex(1), board[0].player);
    EXPECT_EQ("Ada", board[0].name);
    EXPECT_EQ(800, board[1].score);  // player 2's best of the runs it held
    EXPECT_EQ(2, store.StandingOf(Hex(2))->rank);
    // What the new schema holds works on the old rows: a name's key, a session's run.
    EXPECT_EQ(1u, store.NamedWithoutKey().size());
    EXPECT_EQ(Storage::NameResult::Set, store.SetName(Hex(1), "Ada", "ada"));
    EXPECT_EQ(Storage::NameResult::Taken, store.SetName(Hex(2), "ADA", "ada"));
    // Old runs have no session: a session's run of a replay they hold is its own.
    store.CreatePlayer(Player(3));
    RunRecord sessioned = MakeRun(13, 3, 7);
    sessioned.replayHash = "r7";
    sessioned.session = "s1.a";
    EXPECT_TRUE(store.AddRun(sessioned).created);
}

TEST(FirstSchema, ASqliteStoreIsBroughtUpToDateWithWhatItHeld) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "old.sqlite3";
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
    FillFirstSchema(
        [&](const std::string& sql) {
            char* error = nullptr;
            EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error))
                << (error ? error : "");
            sqlite3_free(error);
        },
        false);
    sqlite3_close(db);
    ExpectFirstSchemaKept(*server::OpenSqliteStorage(file));
}

TEST_F(PostgresStorage, AStoreOfTheFirstSchemaIsBroughtUpToDateWithWhatItHeld) {
    PGconn* connection = PQconnectdb(url_.c_str());
    FillFirstSchema(
        [&](const std::string& sql) {
            PGresult* result = PQexec(connection, sql.c_str());
            EXPECT_EQ(PGRES_COMMAND_OK, PQresultStatus(result)) << PQerrorMessage(connection);
            PQclear(result);
        },
        true);
    PQfinish(connection);
    ExpectFirstSchemaKept(*server::OpenStorage(url_, {}));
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
