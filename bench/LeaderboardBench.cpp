// GET /v1/leaderboard on a store of a million players and three million runs, made by SQL in a
// temporary folder: eight viewers at once, each asking again as soon as answered, and a sign-up
// beside them now and then. Reports the viewers' latency (p50, p99, slowest) and the sign-ups'
// beside them and alone, on SQLite and on PostgreSQL (a server of its own, through the tests'
// harness; skipped, saying so on stderr, where PostgreSQL cannot run). The store is built once
// per process (a minute or two) and checked before any timing: its row counts, and the board
// and the viewers' standings against the ranking worked out from the runs themselves.
//
//   drop-eleven-bench --benchmark_filter=Leaderboard

#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchCheck.h"
#include "server/Crypto.h"
#include "server/PostgresServer.h"
#include "server/Server.h"
#include "server/Storage.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::vector<std::string>>;

// The SQL below writes these sizes out as literals (999999, 2999999, k % 1000000), so a change
// here needs the same change there, or Check reports the wrong row counts.
constexpr long long kPlayers = 1'000'000;
constexpr long long kRuns = 3'000'000;
constexpr int kViewers = 8;
// Five iterations of eight viewers asking 50 times give 2,000 timed views, enough for a p99 with
// twenty slower values above it.
constexpr int kAsksPerRound = 50;  // by each viewer

// Every fifth run refused, every 40th the autoplayer's; scores 0 to 9,999, so many players
// share each. The viewers' own runs score 0 to 7: near the bottom, where a rank adds up the
// most.
constexpr const char* kSqlitePlayers =
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)"
    " INSERT INTO players (id, salt, secret_hash, name, created_ms)"
    " SELECT printf('%032x', i), printf('%032x', i), printf('%064x', i),"
    "  CASE WHEN i % 2 = 0 THEN 'player ' || i END, 1700000000000 + i FROM n";
// Run k belongs to player k % 1000000, so player 7 has runs 7, 1000007 and 2000007. Since 5 and 40
// both divide a million, a player's three runs share one status and one autoplay flag: 200,000
// players have nothing but refused runs, 25,000 stand on the autoplay board and 775,000 on the
// ordinary one. Players must be inserted first, as the runs name them.
constexpr const char* kSqliteRuns =
    "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 2999999)"
    " INSERT INTO runs (id, player, replay_hash, version, seed, claimed_score, games, guide,"
    "  replay, status, score, reason, created_ms, finished_ms, autoplay)"
    " SELECT printf('%032x', 1000000000 + k), printf('%032x', k % 1000000), printf('%064x', k),"
    "  '1', k, s, 1, 0, x'00', CASE WHEN k % 5 = 4 THEN 'refused' ELSE 'accepted' END, s, '',"
    "  1700000000000 + k / 7, 1700000000000 + k, k % 40 = 0"
    " FROM (SELECT k, abs(random()) % 10000 AS s FROM n)";
constexpr const char* kPostgresPlayers =
    "INSERT INTO players (id, salt, secret_hash, name, created_ms)"
    " SELECT lpad(to_hex(i), 32, '0'), lpad(to_hex(i), 32, '0'), lpad(to_hex(i), 64, '0'),"
    "  CASE WHEN i % 2 = 0 THEN 'player ' || i END, 1700000000000 + i"
    " FROM generate_series(0, 999999) AS i";
// The same rows as the SQLite statement in PostgreSQL's terms, apart from the random scores. The
// two must be kept in step, because Check holds both stores to the same counts.
constexpr const char* kPostgresRuns =
    "INSERT INTO runs (id, player, replay_hash, version, seed, claimed_score, games, guide,"
    "  replay, status, score, reason, created_ms, finished_ms, autoplay)"
    " SELECT lpad(to_hex(1000000000 + k), 32, '0'), lpad(to_hex(k % 1000000), 32, '0'),"
    "  lpad(to_hex(k), 64, '0'), '1', k, s, 1, false, '\\x00'::bytea,"
    "  CASE WHEN k % 5 = 4 THEN 'refused' ELSE 'accepted' END, s, '',"
    "  1700000000000 + k / 7, 1700000000000 + k, k % 40 = 0"
    " FROM (SELECT k, floor(random() * 10000)::integer AS s"
    "  FROM generate_series(0, 2999999) AS k) AS g";

// The ranking as worked out from the runs alone (each player's best accepted run, the one
// received first of equal ones, then the lower id): what the kept bests must agree with.
std::string RankedFromRuns(bool postgres, const std::string& tail) {
    // DISTINCT ON keeps the first row of each player in the sort order, so that order has to begin
    // with player. The SQLite branch numbers each player's runs in the same order and keeps number
    // 1. The autoplayer's runs are left out of both.
    const std::string best =
        postgres ? "SELECT DISTINCT ON (player) id, player, score, created_ms FROM runs"
                   " WHERE status = 'accepted' AND score IS NOT NULL AND autoplay = false"
                   " ORDER BY player, score DESC, created_ms, id"
                 : "SELECT id, player, score, created_ms FROM (SELECT *, ROW_NUMBER() OVER ("
                   " PARTITION BY player ORDER BY score DESC, created_ms, id) AS n FROM runs"
                   " WHERE status = 'accepted' AND score IS NOT NULL AND autoplay = 0) WHERE n = 1";
    // row_number gives equal scores different ranks, settled by created_ms and then id. The tail
    // is the final SELECT and reads from ranked.
    return "WITH best AS (" + best +
           "), ranked AS (SELECT player, score, row_number() OVER ("
           " ORDER BY score DESC, created_ms, id) AS rank FROM best) " +
           tail;
}

// The secret is kept here in the clear because the store is given just its salted hash, while the
// requests must present the secret itself.
struct Viewer {
    std::string id, secret;
};

// The store, the server over it and the viewers: built on first use, for the process.
class BigBoard {
public:
    // An exception is kept as text instead of leaving the constructor. A function-local static
    // whose constructor throws is built again at the next call, which would repeat the long load,
    // and its destructor would not run for what had already been opened.
    explicit BigBoard(bool postgres) : postgres_(postgres) {
        try {
            Build();
        } catch (const std::exception& error) {
            problem_ = error.what();
        }
    }
    // The order matters: the serving thread uses server_, so it is joined before the server goes,
    // and the server holds a reference to the storage, so it goes before the storage. Each step
    // allows for a Build that ended early and left its member empty. The PostgreSQL server and the
    // folder are members declared earlier, so they go after this body, once the connections are
    // closed.
    ~BigBoard() {
        if (server_) server_->Stop();
        if (serving_.joinable()) serving_.join();
        server_.reset();
        storage_.reset();
        if (pg_ != nullptr) PQfinish(pg_);
        if (lite_ != nullptr) sqlite3_close(lite_);
    }

    // Each static is built at the first call that asks for it, so a filter that picks one database
    // does not pay for loading the other. Later runs in the same process get the same store,
    // including the players added by earlier sign-ups.
    static BigBoard& Of(bool postgres) {
        if (postgres) {
            static BigBoard postgresql(true);
            return postgresql;
        }
        static BigBoard sqlite(false);
        return sqlite;
    }

    bool Skipped() const { return !skipped_.empty(); }
    const std::string& WhySkipped() const { return skipped_; }
    const std::string& Problem() const { return problem_; }
    int Port() const { return port_; }
    const std::vector<Viewer>& Viewers() const { return viewers_; }

    // Runs SQL on the direct connection, beside the storage's own, and returns every value as
    // text, with NULL as an empty string. Failures throw, so callers need a try around it: the
    // constructor has one for Build and the benchmark has one for Check.
    Rows Query(const std::string& sql) {
        Rows rows;
        if (postgres_) {
            PGresult* result = PQexec(pg_, sql.c_str());
            const auto status = PQresultStatus(result);
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
                // The message is copied and the result cleared before the throw, since nothing
                // else would free the result.
                const std::string message = PQerrorMessage(pg_);
                PQclear(result);
                throw std::runtime_error("PostgreSQL: " + message + " in " + sql);
            }
            for (int row = 0; row < PQntuples(result); ++row) {
                rows.emplace_back();
                for (int column = 0; column < PQnfields(result); ++column)
                    rows.back().push_back(PQgetvalue(result, row, column));
            }
            PQclear(result);
            return rows;
        }
        sqlite3_stmt* statement = nullptr;
        const char* rest = sql.c_str();
        while (*rest != '\0') {
            // Prepare compiles one statement and moves rest past it, so the loop works through a
            // string of several statements and gathers the rows of them all.
            if (sqlite3_prepare_v2(lite_, rest, -1, &statement, &rest) != SQLITE_OK)
                throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(lite_) + " in " +
                                         sql);
            // Trailing blanks or a comment compile to no statement, which ends the loop without an
            // error.
            if (statement == nullptr) break;
            int status;
            while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
                rows.emplace_back();
                for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                    const auto* text = sqlite3_column_text(statement, column);
                    rows.back().push_back(text ? reinterpret_cast<const char*>(text) : "");
                }
            }
            // The statement is released before its status is looked at, so the throw below does
            // not leak it. Any last status but SQLITE_DONE means that stepping failed.
            sqlite3_finalize(statement);
            if (status != SQLITE_DONE)
                throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(lite_) + " in " +
                                         sql);
        }
        return rows;
    }
    // An empty result throws from at(), and text that is not a number throws from stoll.
    long long Count(const std::string& sql) { return std::stoll(Query(sql).at(0).at(0)); }

    /// What is not as claimed about the store, or "".
    std::string Check() {
        const long long players = Count("SELECT count(*) FROM players");
        const long long runs = Count("SELECT count(*) FROM runs");
        // A lower bound, because every sign-up of an earlier run on this store has added a player.
        // Sign-ups add no runs, so the run count below must match exactly.
        if (players < kPlayers + kViewers)
            return "the store holds " + std::to_string(players) + " players";
        if (runs != kRuns + kViewers) return "the store holds " + std::to_string(runs) + " runs";
        // Counts pairs of board and player, one for each row that best should hold: 800,000 from
        // the load and eight viewers make 800,008. The floor of 500,000 stops two counts that
        // agree on too small a board from passing.
        const long long ranked = Count(
            "SELECT count(*) FROM (SELECT DISTINCT autoplay, player FROM runs"
            " WHERE status = 'accepted' AND score IS NOT NULL) AS ranked");
        const long long kept = Count("SELECT count(*) FROM best");
        if (ranked != kept || ranked < kPlayers / 2)
            return std::to_string(ranked) + " players' bests on the boards but " +
                   std::to_string(kept) + " kept";
        // The top ten and each viewer's standing, as the runs rank them.
        const Rows top = Query(RankedFromRuns(postgres_,
                                              "SELECT rank, player, score FROM ranked"
                                              " ORDER BY rank LIMIT 10"));
        const auto board = storage_->Leaderboard(10);
        if (top.size() != board.size()) return "the board's top ten are not ten";
        // The rows come in rank order, so the index stands for the rank, and columns 1 and 2 are
        // the player and the score.
        for (std::size_t i = 0; i < top.size(); ++i)
            if (top[i][1] != board[i].player || std::stoi(top[i][2]) != board[i].score)
                return "the board's place " + std::to_string(i + 1) + " is not the runs' own";
        std::string ids;
        for (const Viewer& viewer : viewers_)
            ids += (ids.empty() ? "'" : ", '") + viewer.id + "'";
        // One query ranks all the viewers at once, as each ranking reads the whole runs table. Its
        // rows come in no set order, so the viewer is taken from column 0.
        for (const auto& row : Query(RankedFromRuns(
                 postgres_,
                 "SELECT player, rank, score FROM ranked WHERE player IN (" + ids + ")"))) {
            const auto standing = storage_->StandingOf(row[0]);
            if (!standing || standing->rank != std::stoi(row[1]) ||
                standing->best != std::stoi(row[2]))
                return "viewer " + row[0] + " stands at " +
                       (standing ? std::to_string(standing->rank) : "nothing") + ", the runs say " +
                       row[1];
            // With 775,000 loaded players on the ordinary board and the viewers' scores at 0 to 7,
            // ranks close to 775,000 are expected, well past this limit of 500,000.
            if (standing->rank < kPlayers / 2)
                return "viewer " + row[0] + " stands near the top, where a rank costs little";
        }
        return "";
    }

private:
    // Loads the bulk rows over the direct connection, adds the viewers through the storage, and
    // starts the server last, when the data is in place. Where PostgreSQL cannot run it returns
    // early with skipped_ set, leaving no storage, server or port.
    void Build() {
        const auto started = Clock::now();
        std::string location;
        if (postgres_) {
            postgresServer_ = std::make_unique<server_testing::PostgresServer>();
            if (!postgresServer_->Available()) {
                skipped_ = "PostgreSQL cannot run here: " + postgresServer_->WhyNot();
                return;
            }
            location = postgresServer_->CreateDatabase();
            if (location.empty()) throw std::runtime_error("cannot create a PostgreSQL database");
            // The storage is opened before the direct connection loads anything, because the
            // inserts below need its tables to exist.
            storage_ = server::OpenStorage(location, {});
            pg_ = PQconnectdb(location.c_str());
            if (PQstatus(pg_) != CONNECTION_OK)
                throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(pg_));
            // Loaded with the triggers off (row by row, the kept bests would take minutes), then
            // the bests filled as the migration fills them; Check compares them with the runs.
            Query("SET session_replication_role = replica");
            // The replica role also turns off foreign key checks, which PostgreSQL carries out as
            // triggers. It holds for this session alone, so the storage's own connection keeps its
            // triggers.
            Query(kPostgresPlayers);
            Query(kPostgresRuns);
            Query("TRUNCATE best, best_scores");
            // One row for each board and player, chosen by the same order of score, time and id
            // that RankedFromRuns uses. A different order here would make Check fail on ties.
            Query(
                "INSERT INTO best (autoplay, player, score, created_ms, run)"
                " SELECT DISTINCT ON (autoplay, player) autoplay, player, score, created_ms, id"
                " FROM runs WHERE status = 'accepted' AND score IS NOT NULL"
                " ORDER BY autoplay, player, score DESC, created_ms, id");
            // Reads best, so it must come after the fill above. It reduces the 775,000 players of
            // the ordinary board to at most 10,000 rows, one for each score.
            Query(
                "INSERT INTO best_scores (autoplay, score, players)"
                " SELECT autoplay, score, count(*) FROM best GROUP BY autoplay, score");
            Query("RESET session_replication_role");
            // VACUUM refuses to run inside a transaction block, so it is sent as a statement of
            // its own. ANALYZE gives the planner statistics for the newly filled tables.
            Query("VACUUM ANALYZE");
            // The load's pages to the disk now, not while the first sign-ups wait to commit.
            Query("CHECKPOINT");
        } else {
            const auto file = dir_.Path() / "leaderboard.sqlite3";
            storage_ = server::OpenSqliteStorage(file);
            // Opened without the create flag: the storage has already made the file, and a wrong
            // path fails here instead of yielding an empty database.
            if (sqlite3_open_v2(file.c_str(), &lite_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
                throw std::runtime_error("SQLite cannot open " + file.string());
            // The storage has its own connection to the same file, so a lock held there is waited
            // for, up to a minute, before a statement fails.
            sqlite3_busy_timeout(lite_, 60000);
            // Through the store's own triggers, as the server would have kept them.
            Query("BEGIN");
            // Both inserts share one transaction, so they are committed together.
            Query(kSqlitePlayers);
            Query(kSqliteRuns);
            Query("COMMIT");
            Query("ANALYZE");
            // The load's pages out of the WAL now, not in the first sign-up's commit.
            Query("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        // The viewers go in through the storage's own calls, after the bulk load, so their bests
        // are kept the way the server's would be and not by the fill above.
        for (int v = 0; v < kViewers; ++v) {
            Viewer viewer{server::crypto::RandomHex(16), server::crypto::RandomHex(32)};
            server::PlayerRecord player;
            player.id = viewer.id;
            player.salt = server::crypto::RandomHex(16);
            player.secretHash = server::crypto::SecretHash(player.salt, viewer.secret);
            // Later than every loaded row, so a loaded player with the same score ranks ahead of
            // the viewer. The viewers' scores differ, so they do not tie with each other.
            player.createdMs = 1'800'000'000'000;
            storage_->CreatePlayer(player);
            server::RunRecord run;
            run.id = server::crypto::RandomHex(16);
            run.player = viewer.id;
            run.replayHash = server::crypto::RandomHex(32);
            run.version = "1";
            run.replay = "x";
            run.claimedScore = v;
            run.createdMs = 1'800'000'000'000 + v;
            storage_->AddRun(run);
            // The run is accepted directly with score v, so its replay is not played and the
            // one-letter text above is enough.
            storage_->FinishRun(run.id, server::RunStatus::Accepted, v, "", run.createdMs);
            viewers_.push_back(std::move(viewer));
        }
        std::fprintf(stderr, "%s store of %lld players and %lld runs made in %.0f s\n",
                     postgres_ ? "PostgreSQL" : "SQLite", kPlayers, kRuns,
                     std::chrono::duration<double>(Clock::now() - started).count());

        server::ServerSettings settings;
        // Port 0 lets the system choose a free port, and Bind returns the one it got.
        settings.port = 0;
        settings.requestBurst = settings.requestsPerSecond = 1e9;  // no limit is what is timed
        settings.signupsPerHour = 1e9;
        settings.verify.executable = "/nonexistent";  // nothing is pending: nothing to play
        server_ = std::make_unique<server::Server>(*storage_, settings);
        port_ = server_->Bind();
        if (port_ <= 0) throw std::runtime_error("the server cannot bind");
        // Started after Bind, so port_ is settled before any client reads it. The thread holds
        // this, so the object must stay where it is until the destructor has joined it.
        serving_ = std::thread([this] { server_->Serve(); });
    }

    bool postgres_;
    // Declared before everything that may use files in it, so it is destroyed after them.
    testing_support::TempDir dir_;
    std::unique_ptr<server_testing::PostgresServer> postgresServer_;
    std::unique_ptr<server::Storage> storage_;
    // At most one of these two is opened, depending on postgres_. They serve the load and the
    // checks, while the timed requests go through storage_.
    PGconn* pg_ = nullptr;
    sqlite3* lite_ = nullptr;
    std::unique_ptr<server::Server> server_;
    std::thread serving_;
    int port_ = -1;
    std::vector<Viewer> viewers_;
    // Both empty means the store is ready. skipped_ lets the run pass with a label, while problem_
    // stops the benchmark as an error.
    std::string skipped_, problem_;
};

// Takes the value at the nearest index, on its own copy, so the caller's order is kept. For 2,000
// views and 0.99 the index is 0.99 * 1999 + 0.5 = 1979.51, cut to 1979; for 1.0 it is 1999, the
// slowest. An empty list gives 0.
double Percentile(std::vector<double> values, double part) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(part * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A sign-up's time, or -1 when it was not answered 201 (what it was answered goes to stderr).
double SignUp(httplib::Client& client) {
    const auto start = Clock::now();
    const auto response = client.Post("/v1/players", "", "application/json");
    // The time is taken before the status is looked at, so writing a failure to stderr is not part
    // of it.
    const double ms = Ms(Clock::now() - start);
    if (response && response->status == 201) return ms;
    // A response that tests false means that no answer arrived, and the client's error is printed
    // in place of a status and body.
    std::fprintf(stderr, "sign-up answered %s\n",
                 response ? (std::to_string(response->status) + " " + response->body).c_str()
                          : httplib::to_string(response.error()).c_str());
    return -1;
}

// Checks the store, times sign-ups alone, then in each iteration runs the eight viewers on their
// own threads while this thread signs up players beside them. The counters come from the separate
// request times; the benchmark's own time is that of a whole round.
void BM_LeaderboardEightViewersAndASignUp(benchmark::State& state, bool postgres) {
    BigBoard& store = BigBoard::Of(postgres);
    if (store.Skipped()) {
        std::fprintf(stderr, "\n*** SKIPPED the PostgreSQL leaderboard benchmark: %s ***\n\n",
                     store.WhySkipped().c_str());
        state.SetLabel("SKIPPED: " + store.WhySkipped());
        // The library expects the state loop to be run to its end, so it is run empty.
        // SkipWithError would make the whole program exit non-zero merely because PostgreSQL is
        // not available.
        for (auto _ : state) {
        }
        return;
    }
    if (!bench::Require(state, store.Problem().empty(), "the store: " + store.Problem())) return;
    std::string problem;
    try {
        problem = store.Check();
    } catch (const std::exception& error) {
        problem = error.what();
    }
    if (!bench::Require(state, problem.empty(), problem)) return;

    // A slow answer is timed, not given up on.
    httplib::Client signups("127.0.0.1", store.Port());
    // The connection is reused, so of the twenty sign-ups below the first alone should pay for
    // opening it.
    signups.set_keep_alive(true);
    signups.set_read_timeout(60);
    std::vector<double> alone;
    for (int i = 0; i < 20; ++i)
        alone.push_back(SignUp(signups));
    // SignUp marks a failure with -1, below any real time, so the minimum shows whether one
    // failed.
    if (!bench::Require(state, *std::min_element(alone.begin(), alone.end()) >= 0,
                        "a sign-up was refused"))
        return;

    // One client for each viewer, made outside the timed loop and kept through all rounds, so that
    // viewers do not wait for each other's connection.
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (const Viewer& viewer : store.Viewers()) {
        clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", store.Port()));
        clients.back()->set_keep_alive(true);
        clients.back()->set_read_timeout(60);
        // The server must recognise the viewer by this id and secret for the answer to carry the
        // "you" entry that is checked below.
        clients.back()->set_bearer_token_auth(viewer.id + ":" + viewer.secret);
    }
    std::vector<double> views, beside;
    std::atomic<int> failures{0};
    for (auto _ : state) {
        // Sized before the threads start and not resized while they run, so each thread can append
        // to its own list without a lock.
        std::vector<std::vector<double>> times(kViewers);
        // Starts at the full count, not counted up by the threads, so the sign-up loop cannot see
        // zero before the viewers have begun.
        std::atomic<int> running{kViewers};
        std::vector<std::thread> viewers;
        for (int v = 0; v < kViewers; ++v)
            viewers.emplace_back([&, v] {
                for (int ask = 0; ask < kAsksPerRound; ++ask) {
                    const auto start = Clock::now();
                    const auto response =
                        clients[static_cast<std::size_t>(v)]->Get("/v1/leaderboard?limit=10");
                    // Noted before the body is parsed, so the checks below do not count as
                    // latency, although they do delay this viewer's next ask.
                    times[static_cast<std::size_t>(v)].push_back(Ms(Clock::now() - start));
                    if (!response || response->status != 200 ||
                        nlohmann::json::parse(response->body)["entries"].size() != 10 ||
                        nlohmann::json::parse(response->body)["you"].is_null())
                        ++failures;
                }
                --running;
            });
        // Sign-ups go on until the last viewer is done, with a 5 ms pause after each, so their
        // number varies with the speed of the server.
        while (running > 0) {
            const double ms = SignUp(signups);
            if (ms < 0) ++failures;
            // A failed sign-up puts its -1 in the list, but it also raises failures, and the check
            // after the loop then returns before any figure is worked out.
            beside.push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The threads hold references to times and running, which end with this iteration, and
        // times may be read only after they have all finished.
        for (auto& viewer : viewers)
            viewer.join();
        for (const auto& mine : times)
            views.insert(views.end(), mine.begin(), mine.end());
    }
    if (!bench::Require(state, failures == 0,
                        std::to_string(failures.load()) + " requests were not answered in full"))
        return;
    state.counters["view_p50_ms"] = Percentile(views, 0.50);
    state.counters["view_p99_ms"] = Percentile(views, 0.99);
    state.counters["view_max_ms"] = Percentile(views, 1.0);
    state.counters["views"] = static_cast<double>(views.size());
    state.counters["signup_alone_p50_ms"] = Percentile(alone, 0.50);
    state.counters["signup_alone_max_ms"] = Percentile(alone, 1.0);
    state.counters["signup_beside_p50_ms"] = Percentile(beside, 0.50);
    state.counters["signup_beside_p99_ms"] = Percentile(beside, 0.99);
    state.counters["signup_beside_max_ms"] = Percentile(beside, 1.0);
    state.counters["signups_beside"] = static_cast<double>(beside.size());
}

// Real time, because the work happens on other threads while this one waits on answers and sleeps,
// so its own CPU time would say little. The fixed five iterations keep the number of views, and so
// the meaning of the percentiles, the same from run to run.
BENCHMARK_CAPTURE(BM_LeaderboardEightViewersAndASignUp, Sqlite, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_LeaderboardEightViewersAndASignUp, Postgres, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
