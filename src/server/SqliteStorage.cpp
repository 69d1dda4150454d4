#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "server/Storage.h"

namespace server {

namespace {
// A trigger's statements putting the best accepted run of `row`'s player on `row`'s board (the
// one received first of equal ones, then the lower id) in `best`, and the score counts with it.
#define DROP_ELEVEN_REFRESH_BEST(row)                             \
    "UPDATE best_scores SET players = players - 1"                \
    " WHERE autoplay = " row                                      \
    ".autoplay AND score = (SELECT score FROM best"               \
    "  WHERE autoplay = " row ".autoplay AND player = " row       \
    ".player);"                                                   \
    "DELETE FROM best_scores WHERE players <= 0"                  \
    " AND autoplay = " row                                        \
    ".autoplay AND score = (SELECT score FROM best"               \
    "  WHERE autoplay = " row ".autoplay AND player = " row       \
    ".player);"                                                   \
    "DELETE FROM best"                                            \
    " WHERE autoplay = " row ".autoplay AND player = " row        \
    ".player;"                                                    \
    "INSERT INTO best (autoplay, player, score, created_ms, run)" \
    " SELECT autoplay, player, score, created_ms, id FROM runs"   \
    " WHERE status = 'accepted' AND score IS NOT NULL"            \
    "  AND autoplay = " row ".autoplay AND player = " row         \
    ".player"                                                     \
    " ORDER BY score DESC, created_ms, id LIMIT 1;"               \
    "INSERT INTO best_scores (autoplay, score, players)"          \
    " SELECT autoplay, score, 1 FROM best"                        \
    " WHERE autoplay = " row ".autoplay AND player = " row        \
    ".player"                                                     \
    " ON CONFLICT (autoplay, score) DO UPDATE SET players = players + 1;"

// The schema, one step per version: a database at version N runs the steps after N.
constexpr const char* kMigrations[] = {
    "CREATE TABLE players ("
    "  id TEXT PRIMARY KEY, salt TEXT NOT NULL, secret_hash TEXT NOT NULL, name TEXT,"
    "  created_ms INTEGER NOT NULL);"
    "CREATE TABLE runs ("
    "  id TEXT PRIMARY KEY, player TEXT NOT NULL REFERENCES players(id),"
    "  replay_hash TEXT NOT NULL, version TEXT NOT NULL, seed INTEGER NOT NULL,"
    "  claimed_score INTEGER NOT NULL, games INTEGER NOT NULL, guide INTEGER NOT NULL,"
    "  replay BLOB NOT NULL, status TEXT NOT NULL, score INTEGER, reason TEXT NOT NULL,"
    "  created_ms INTEGER NOT NULL, finished_ms INTEGER NOT NULL,"
    "  UNIQUE (player, replay_hash));"
    "CREATE INDEX runs_pending ON runs(status, created_ms);"
    "CREATE INDEX runs_ranked ON runs(status, player, score DESC, finished_ms);",

    // Version 2: sessions, boards, look-alike names, addresses and bans. A session gives one
    // run, and a replay (by its canonical hash) is one run whoever sends it; runs from before
    // sessions keep only the per-player rule.
    "ALTER TABLE players ADD COLUMN name_key TEXT;"
    "ALTER TABLE players ADD COLUMN address TEXT;"
    "ALTER TABLE players ADD COLUMN banned INTEGER NOT NULL DEFAULT 0;"
    "CREATE UNIQUE INDEX players_name_key ON players(name_key);"
    "CREATE INDEX players_address_age ON players(created_ms) WHERE address IS NOT NULL;"
    "ALTER TABLE runs ADD COLUMN session TEXT;"
    "ALTER TABLE runs ADD COLUMN autoplay INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE runs ADD COLUMN address TEXT;"
    "CREATE UNIQUE INDEX runs_session ON runs(session);"
    "CREATE UNIQUE INDEX runs_replay ON runs(replay_hash) WHERE session IS NOT NULL;"
    "CREATE INDEX runs_address_age ON runs(created_ms) WHERE address IS NOT NULL;"
    "DROP INDEX runs_ranked;"
    "CREATE INDEX runs_ranked ON runs(status, autoplay, player, score DESC, created_ms);"
    "CREATE TABLE bans (address TEXT NOT NULL, until_ms INTEGER NOT NULL);"
    "CREATE INDEX bans_address ON bans(address, until_ms);"
    "CREATE TABLE server_keys (name TEXT PRIMARY KEY, value TEXT NOT NULL);",

    // Version 3: claims on pending runs (the player of a run holds it until claimed_until,
    // renewed while it plays; 0 is unclaimed), so a restarted server, or a second process on
    // the file, takes a run only once its claim has lapsed.
    "ALTER TABLE runs ADD COLUMN claimed_by TEXT;"
    "ALTER TABLE runs ADD COLUMN claimed_until INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX runs_pending_player ON runs(player) WHERE status = 'pending';",

    // Version 4: each player's best accepted run on each board, and how many players have each
    // best score, kept by the triggers below in the transaction that changes a run. The top is
    // an index range, and a rank a sum over the scores above plus a count among equal ones.
    "CREATE TABLE best ("
    "  autoplay INTEGER NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL,"
    "  created_ms INTEGER NOT NULL, run TEXT NOT NULL, PRIMARY KEY (autoplay, player))"
    "  WITHOUT ROWID;"
    "CREATE INDEX best_ranked ON best(autoplay, score DESC, created_ms, run);"
    "CREATE TABLE best_scores ("
    "  autoplay INTEGER NOT NULL, score INTEGER NOT NULL, players INTEGER NOT NULL,"
    "  PRIMARY KEY (autoplay, score)) WITHOUT ROWID;"
    "INSERT INTO best (autoplay, player, score, created_ms, run)"
    "  SELECT autoplay, player, score, created_ms, id FROM ("
    "    SELECT autoplay, player, score, created_ms, id, ROW_NUMBER() OVER ("
    "      PARTITION BY autoplay, player ORDER BY score DESC, created_ms, id) AS n"
    "    FROM runs WHERE status = 'accepted' AND score IS NOT NULL)"
    "  WHERE n = 1;"
    "INSERT INTO best_scores (autoplay, score, players)"
    "  SELECT autoplay, score, count(*) FROM best GROUP BY autoplay, score;"
    "CREATE TRIGGER runs_best_added AFTER INSERT ON runs WHEN NEW.status = 'accepted'"
    " BEGIN " DROP_ELEVEN_REFRESH_BEST("NEW") " END;"
    "CREATE TRIGGER runs_best_removed AFTER DELETE ON runs WHEN OLD.status = 'accepted'"
    " BEGIN " DROP_ELEVEN_REFRESH_BEST("OLD") " END;"
    "CREATE TRIGGER runs_best_changed AFTER UPDATE OF status, score, created_ms, autoplay, player"
    " ON runs WHEN OLD.status = 'accepted' OR NEW.status = 'accepted'"
    " BEGIN " DROP_ELEVEN_REFRESH_BEST("NEW") " END;"
    "CREATE TRIGGER runs_best_moved AFTER UPDATE OF autoplay, player ON runs"
    " WHEN OLD.status = 'accepted' AND (OLD.autoplay IS NOT NEW.autoplay"
    "  OR OLD.player IS NOT NEW.player)"
    " BEGIN " DROP_ELEVEN_REFRESH_BEST("OLD") " END;",
};
#undef DROP_ELEVEN_REFRESH_BEST

// The order is a contract: ReadRun reads these columns by position, 0 for id to 16 for address,
// and AddRun binds its values in the same order. A new column goes at the end, with a placeholder
// in insertRun_, a bind and a read to match.
constexpr const char* kRunColumns =
    "id, player, replay_hash, version, seed, claimed_score, games, guide, replay, status, score, "
    "reason, created_ms, finished_ms, session, autoplay, address";

// ReadPlayer reads these by position, so a change of order here has to be made there too.
constexpr const char* kPlayerColumns = "id, salt, secret_hash, name, created_ms, address, banned";

// Owns one prepared statement. It has to be destroyed before its connection is closed:
// sqlite3_close refuses, and leaves the connection open, while a statement on it lives.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        // The persistent flag tells SQLite the statement will be kept and used many times. On
        // failure SQLite sets the pointer to null, so nothing is leaked although the destructor
        // does not run for a constructor that throws.
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement_,
                               nullptr) != SQLITE_OK)
            throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Binds, steps and resets one statement use; the row's columns are read through it.
class Use {
public:
    // A statement holds one set of bindings and one cursor, so only one Use of it may live at a
    // time. The caller makes sure of that, by holding the writer's mutex or a lease on a reader.
    Use(sqlite3* db, Statement& statement) : db_(db), statement_(statement.get()) {}
    // The reset ends the statement's hold on the database, which an unfinished read would
    // otherwise keep, and makes it ready to bind again. Clearing the bindings frees SQLite's
    // copies of the values, a whole replay perhaps. A reset repeats the error of a failed step,
    // which Step has already thrown, so its result is not needed.
    ~Use() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    // Parameters are filled from left to right: index_ starts at 0 and is raised first, as SQLite
    // counts them from 1. SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary
    // string may be passed.
    Use& Text(const std::string& value) {
        Check(sqlite3_bind_text(statement_, ++index_, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Use& Blob(const std::string& value) {
        Check(sqlite3_bind_blob(statement_, ++index_, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Use& Int(std::int64_t value) {
        Check(sqlite3_bind_int64(statement_, ++index_, value));
        return *this;
    }
    Use& Null() {
        Check(sqlite3_bind_null(statement_, ++index_));
        return *this;
    }
    /// True for a row, false when done.
    bool Step() {
        // A write that returns no rows is done in one step and gives false, so false is no
        // failure; whether it changed a row is asked of Changes. A lock still held after the busy
        // timeout ends in the exception.
        const int status = sqlite3_step(statement_);
        if (status == SQLITE_ROW) return true;
        if (status == SQLITE_DONE) return false;
        throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    // Reads text and blobs alike, by length, so a replay with zero bytes in it comes back whole.
    // The pointer is fetched before the size, the order SQLite asks for. NULL and an empty value
    // both give an empty string; where they differ in meaning, ColumnNull has to be asked first.
    std::string ColumnText(int column) {
        const auto* text = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return text == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(text), static_cast<std::size_t>(size));
    }
    bool ColumnNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::int64_t ColumnInt(int column) { return sqlite3_column_int64(statement_, column); }
    // The count belongs to the connection's latest INSERT, UPDATE or DELETE, so it has to be read
    // before another one runs and under the same lock. Rows changed by triggers are not in it.
    int Changes() { return sqlite3_changes(db_); }

private:
    void Check(int status) {
        if (status != SQLITE_OK) throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* statement_;
    int index_ = 0;
};

// Runs one or more statements that need no parameters and whose rows nobody reads. The error text
// is allocated by SQLite, so it is copied before it is freed.
void Execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : "unknown error";
        sqlite3_free(message);
        throw StorageError("SQLite: " + text);
    }
}

// The players' ranked reads, each kept off the writer's connection: what the leaderboard's
// viewers ask for goes on a connection of its own, which in WAL mode reads the last commit
// while the writer goes on, so sign-ups and runs never wait behind a viewer.
// The best on the board (?1: 1 for autoplay's), best first: an index range.
constexpr const char* kLeaderboard =
    "SELECT best.player, players.name, best.score"
    " FROM best JOIN players ON players.id = best.player WHERE best.autoplay = ?1"
    " ORDER BY best.score DESC, best.created_ms, best.run LIMIT ?2";
// The players on the board with a higher best (summed by score) and those with an equal one
// received before it (or at once, with a lower run id), counted on the index.
constexpr const char* kStanding =
    "SELECT 1 + coalesce((SELECT sum(players) FROM best_scores AS above"
    "   WHERE above.autoplay = ?1 AND above.score > mine.score), 0)"
    " + (SELECT count(*) FROM best AS tied WHERE tied.autoplay = ?1 AND tied.score = mine.score"
    "   AND (tied.created_ms, tied.run) < (mine.created_ms, mine.run)),"
    " mine.score FROM best AS mine WHERE mine.autoplay = ?1 AND mine.player = ?2";

// One connection for reading, with its statements prepared on it. It is opened without SQLite's
// own mutex, so only one thread may use it at a time; a Lease gives it to one caller alone.
class Reader {
public:
    explicit Reader(const std::filesystem::path& file) {
        // Read-write, not read-only: a WAL store is read through its -shm, which a read-only
        // connection may not be able to set up. query_only keeps it to reading.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite hands back a connection even when opening fails, unless memory ran out. The
            // message is read from it before the close, which must happen on failure too.
            std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("SQLite cannot open " + file.string() + " to read: " + message);
        }
        try {
            // Waits up to 5 s for a lock held by another connection before a step fails as busy.
            sqlite3_busy_timeout(db_, 5000);
            Execute(db_, "PRAGMA query_only = ON");
            findPlayer_ = std::make_unique<Statement>(
                db_, std::string("SELECT ") + kPlayerColumns + " FROM players WHERE id = ?");
            leaderboard_ = std::make_unique<Statement>(db_, kLeaderboard);
            standing_ = std::make_unique<Statement>(db_, kStanding);
        } catch (...) {
            // The destructor does not run when the constructor throws, so the connection is closed
            // here.
            Close();
            throw;
        }
    }
    ~Reader() { Close(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    sqlite3* db() { return db_; }
    Statement& FindPlayer() { return *findPlayer_; }
    Statement& Leaderboard() { return *leaderboard_; }
    Statement& Standing() { return *standing_; }

private:
    // Statements go before the connection they were prepared on. Resetting an empty pointer does
    // nothing, so this also works for a constructor that stopped halfway.
    void Close() {
        findPlayer_.reset();
        leaderboard_.reset();
        standing_.reset();
        sqlite3_close(db_);
        db_ = nullptr;
    }
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statement> findPlayer_, leaderboard_, standing_;
};

// Read connections shared by the server's threads: one is borrowed for a call and given back,
// opened when none is free; a few are kept for the next calls.
class Readers {
public:
    // Only notes the path. SqliteStorage builds this member before the file or its tables need
    // exist, so the first connection is opened on the first Borrow.
    explicit Readers(std::filesystem::path file) : file_(std::move(file)) {}

    class Lease {
    public:
        // Holds a reader from construction to destruction, also when an exception passes. A Use of
        // the reader's statements has to be declared after the lease: it is then destroyed first,
        // and the statement is reset before another thread can borrow the reader.
        explicit Lease(Readers& readers) : readers_(readers), reader_(readers.Borrow()) {}
        ~Lease() { readers_.GiveBack(std::move(reader_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Reader* operator->() { return reader_.get(); }

    private:
        Readers& readers_;
        std::unique_ptr<Reader> reader_;
    };

private:
    // Bounds the readers kept, not those open: with 20 calls at once 20 connections are open, and
    // as they come back 16 stay and 4 are closed.
    static constexpr std::size_t kMostIdle = 16;

    std::unique_ptr<Reader> Borrow() {
        {
            // The lock covers only the list. It is released before a new reader is opened below,
            // so a slow open does not hold up threads that return or take an idle one.
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<Reader> reader = std::move(idle_.back());
                idle_.pop_back();
                return reader;
            }
        }
        return std::make_unique<Reader>(file_);
    }
    void GiveBack(std::unique_ptr<Reader> reader) {
        std::lock_guard lock(mutex_);
        // With the list full, the reader is left in the parameter and closed when that is
        // destroyed.
        if (idle_.size() < kMostIdle) idle_.push_back(std::move(reader));
    }

    std::filesystem::path file_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Reader>> idle_;
};

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(const std::filesystem::path& file) : readers_(file) {
        // A folder that could not be made is not reported here: opening the file in it then fails,
        // and that error is thrown.
        std::error_code ignored;
        if (file.has_parent_path())
            std::filesystem::create_directories(file.parent_path(), ignored);
        // The connection is serialised by SQLite as well, but that protects single calls only.
        // Bind, step and column reads of one statement belong together, which is why the methods
        // take mutex_ around them.
        if (sqlite3_open_v2(file.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("SQLite cannot open " + file.string() + ": " + message);
        }
        try {
            sqlite3_busy_timeout(db_, 5000);
            // WAL mode is what lets the readers go on during a write, and it stays set in the
            // file; the other two hold for this connection only. With NORMAL, a power cut may lose
            // the latest commits but does not damage the database. SQLite ignores a change of
            // foreign_keys inside a transaction, so this comes before Migrate.
            Execute(db_,
                    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                    " PRAGMA foreign_keys = ON;");
            Migrate();
            Prepare();
        } catch (...) {
            // A throwing constructor gets no destructor call, so the cleanup is repeated here in
            // the same order: statements first, then the connection.
            statements_.clear();
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStorage() override {
        statements_.clear();
        sqlite3_close(db_);
    }

    // A missing name is stored as NULL, and name_key is not written at all: only SetName fills it.
    // An id already in use breaks the primary key, and Step throws.
    void CreatePlayer(const PlayerRecord& player) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *insertPlayer_);
        use.Text(player.id).Text(player.salt).Text(player.secretHash);
        if (player.name)
            use.Text(*player.name);
        else
            use.Null();
        use.Int(player.createdMs);
        Optional(use, player.address).Step();
    }

    // Every authenticated request asks this: read beside the writer.
    std::optional<PlayerRecord> FindPlayer(const std::string& id) override {
        // CreatePlayer's insert has committed by the time it returns, so a new player is found
        // here from then on, though on another connection.
        Readers::Lease reader(readers_);
        Use use(reader->db(), reader->FindPlayer());
        if (!use.Text(id).Step()) return std::nullopt;
        return ReadPlayer(use);
    }

    // The UPDATE tests and sets in one statement, so two players cannot both get a key. Its
    // subquery looks at other players only: a player whose key is "bob" may change the spelling of
    // the name and keep "bob". The key is bound twice, for ?2 and ?4, and RETURNING gives a row
    // only when the update took place.
    NameResult SetName(const std::string& player, const std::string& name,
                       const std::string& key) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *setName_);
        use.Text(name).Text(key).Text(player).Text(key);
        if (!use.Step()) {
            // Not updated: no such player, or the key is another player's.
            Use find(db_, *findPlayer_);
            return find.Text(player).Step() ? NameResult::Taken : NameResult::NoPlayer;
        }
        return NameResult::Set;
    }

    // Adds the run, or returns the stored one it clashes with, so sending the same run twice is
    // harmless. The flag in the result tells the two apart: true with the caller's own record,
    // false with the record read from the store. The mutex is held over both statements, so no
    // other call here can remove or change the clash in between.
    AddResult AddRun(const RunRecord& run) override {
        std::lock_guard lock(mutex_);
        {
            Use use(db_, *insertRun_);
            use.Text(run.id)
                .Text(run.player)
                .Text(run.replayHash)
                .Text(run.version)
                .Int(run.seed)
                .Int(run.claimedScore)
                .Int(run.games)
                .Int(run.guide ? 1 : 0)
                .Blob(run.replay)
                .Text(RunStatusName(run.status));
            if (run.score)
                use.Int(*run.score);
            else
                use.Null();
            use.Text(run.reason).Int(run.createdMs).Int(run.finishedMs);
            Optional(use, run.session).Int(run.autoplay ? 1 : 0);
            Optional(use, run.address).Step();
            // Zero changes means ON CONFLICT DO NOTHING skipped the row. Other failures have
            // already thrown in Step.
            if (use.Changes() > 0) return AddResult{run, true};
        }
        // Ignored for a clash: the run stored before stands.
        Use use(db_, *findClash_);
        Optional(use, run.session).Text(run.player).Text(run.replayHash);
        if (!use.Step()) throw StorageError("SQLite: a run was neither added nor found");
        return AddResult{ReadRun(use), false};
    }

    // Sends a refused run back to pending under new claims and a new time of receipt, while its
    // replay, seed and session stay. The refused status is tested in the UPDATE itself, so an
    // accepted or pending run, or an unknown id, is left alone and gives false.
    bool RejudgeRun(const std::string& id, int claimedScore, bool guide, bool autoplay,
                    std::int64_t receivedMs) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *rejudgeRun_);
        use.Int(claimedScore).Int(guide ? 1 : 0).Int(autoplay ? 1 : 0).Int(receivedMs).Text(id);
        use.Step();
        return use.Changes() > 0;
    }

    std::optional<RunRecord> FindRun(const std::string& id) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *findRun_);
        if (!use.Text(id).Step()) return std::nullopt;
        return ReadRun(use);
    }

    // Oldest first. Claims are not looked at, so a run that somebody holds is listed too, unlike
    // in ClaimableRuns.
    std::vector<std::string> PendingRunIds(std::size_t limit) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *pendingRuns_);
        use.Int(static_cast<std::int64_t>(limit));
        std::vector<std::string> ids;
        while (use.Step())
            ids.push_back(use.ColumnText(0));
        return ids;
    }

    // Stores a verdict only on a run that is still pending. If two verdicts come for one run the
    // first stands and the second gets false, and so does a verdict on a run that RemoveRuns
    // refused meanwhile. Accepting a run fires runs_best_changed, so the leaderboard tables change
    // in the same commit.
    bool FinishRun(const std::string& id, RunStatus status, std::optional<int> score,
                   const std::string& reason, std::int64_t finishedMs) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *finishRun_);
        use.Text(RunStatusName(status));
        if (score)
            use.Int(*score);
        else
            use.Null();
        use.Text(reason).Int(finishedMs).Text(id).Step();
        return use.Changes() > 0;
    }

    std::vector<LeaderboardEntry> Leaderboard(std::size_t limit, Board board) override {
        Readers::Lease reader(readers_);
        Use use(reader->db(), reader->Leaderboard());
        // A limit above the largest int64 would turn negative in the cast, and SQLite takes a
        // negative LIMIT as no limit; it is cut to the largest value instead.
        const auto most = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
        use.Int(board == Board::Autoplay ? 1 : 0)
            .Int(static_cast<std::int64_t>(limit < most ? limit : most));
        std::vector<LeaderboardEntry> entries;
        while (use.Step()) {
            LeaderboardEntry entry;
            // The rank is the place in the list, so equal scores get different ranks: two players
            // at 50 are 1 and 2, the one received first ahead. kStanding breaks ties by the same
            // columns, so both reads give a player the same rank; a change to one order has to be
            // made in the other.
            entry.rank = static_cast<int>(entries.size()) + 1;
            entry.player = use.ColumnText(0);
            if (!use.ColumnNull(1)) entry.name = use.ColumnText(1);
            entry.score = static_cast<int>(use.ColumnInt(2));
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    // Gives nothing for a player without an accepted run on the board. Say two players have a best
    // of 50 and three have 40: the second received of those three gets 1 + 2 + 1 = 4, the 2 from
    // best_scores and the last 1 from the tie received earlier.
    std::optional<Standing> StandingOf(const std::string& player, Board board) override {
        Readers::Lease reader(readers_);
        Use use(reader->db(), reader->Standing());
        if (!use.Int(board == Board::Autoplay ? 1 : 0).Text(player).Step()) return std::nullopt;
        return Standing{static_cast<int>(use.ColumnInt(0)), static_cast<int>(use.ColumnInt(1))};
    }

    // Offers a key and returns the one in force. The first key stored wins, and later offers
    // change nothing, so servers on the same file, and a server after a restart, sign with the
    // same key and earlier sessions stay readable.
    std::string SessionKey(const std::string& fresh) override {
        std::lock_guard lock(mutex_);
        // The unnamed Use ends with this line, so the insert is finished and reset before the key
        // is read back.
        Use(db_, *keepKey_).Text(fresh).Step();
        Use use(db_, *readKey_);
        if (!use.Step()) throw StorageError("SQLite: the session key was neither kept nor found");
        return use.ColumnText(0);
    }

    // The time is compared with created_ms for runs and players, but with until_ms for bans, so a
    // ban goes only once it ended before that time, however old it is. Each statement commits by
    // itself; after a failure partway the call can simply be repeated.
    void ClearAddresses(std::int64_t beforeMs) override {
        std::lock_guard lock(mutex_);
        Use(db_, *clearRunAddresses_).Int(beforeMs).Step();
        Use(db_, *clearPlayerAddresses_).Int(beforeMs).Step();
        Use(db_, *clearBans_).Int(beforeMs).Step();
    }

    // What the disk keeps: refused replays are dropped once old, each player's are counted.
    void DropRefusedReplays(std::int64_t finishedBeforeMs) override {
        std::lock_guard lock(mutex_);
        // The replay becomes an empty blob, as the column does not allow NULL. The row stays with
        // its hash and session, so the same replay sent again still clashes with it. The length
        // test keeps rows already emptied from being written once more.
        Use(db_, Kept(dropRefusedReplays_,
                      "UPDATE runs SET replay = x'' WHERE status = 'refused' AND finished_ms < ? "
                      "AND length(replay) > 0"))
            .Int(finishedBeforeMs)
            .Step();
    }
    std::int64_t StoredReplayBytes(const std::string& player) override {
        std::lock_guard lock(mutex_);
        // Counts the player's runs of every status; replays of 1000, 0 and 500 bytes give 1500. A
        // sum over no rows is NULL, which coalesce turns into 0, so there is a row to read even
        // for an unknown player.
        Use use(db_, Kept(storedReplayBytes_,
                          "SELECT coalesce(sum(length(replay)), 0) FROM runs WHERE player = ?"));
        use.Text(player).Step();
        return use.ColumnInt(0);
    }
    bool KeepReplay(const std::string& id, const std::string& replay) override {
        std::lock_guard lock(mutex_);
        // Puts a replay back only where the stored one is empty, such as after DropRefusedReplays.
        // A replay still there is not overwritten; that case and an unknown id give false.
        Use use(db_, Kept(keepReplay_,
                          "UPDATE runs SET replay = ? WHERE id = ? AND length(replay) = 0"));
        use.Blob(replay).Text(id).Step();
        return use.Changes() > 0;
    }

    // The end is exclusive: a ban until 5000 holds at 4999 and no longer at 5000.
    bool AddressBanned(const std::string& address, std::int64_t nowMs) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *addressBanned_);
        return use.Text(address).Int(nowMs).Step();
    }

    // Lists players whose name was stored without a key, as names from before the name_key column
    // were. SetName with a key takes a player off this list.
    std::vector<PlayerRecord> NamedWithoutKey() override {
        std::lock_guard lock(mutex_);
        Use use(db_, *namedWithoutKey_);
        std::vector<PlayerRecord> players;
        while (use.Step())
            players.push_back(ReadPlayer(use));
        return players;
    }

    // Loads every player with all runs, replays included, so the memory used grows with the whole
    // store. The mutex is held throughout, and other calls on the writer's connection wait until
    // it is done.
    std::vector<PlayerRuns> Players() override {
        std::lock_guard lock(mutex_);
        std::vector<PlayerRuns> players;
        {
            Use use(db_, *allPlayers_);
            while (use.Step())
                players.push_back(PlayerRuns{ReadPlayer(use), {}});
        }
        for (PlayerRuns& entry : players) {
            Use use(db_, *runsOf_);
            use.Text(entry.player.id);
            while (use.Step())
                entry.runs.push_back(ReadRun(use));
        }
        return players;
    }

    // Refuses the player's pending and accepted runs, and returns how many: 2 accepted, 1 pending
    // and 4 already refused give 3. The rows stay, so their replays and sessions cannot be used
    // afresh, and the triggers take the player off the boards.
    int RemoveRuns(const std::string& player, const std::string& reason,
                   std::int64_t nowMs) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *removeRuns_);
        use.Text(reason).Int(nowMs).Text(player).Step();
        return use.Changes();
    }

    // Marks the player and bans the addresses known for them in one transaction, so there is no
    // marked player whose addresses were missed. An unknown player gives false and adds no ban.
    bool BanPlayer(const std::string& player, std::int64_t untilMs) override {
        std::lock_guard lock(mutex_);
        // IMMEDIATE takes the write lock at the start. Any wait for another process happens here,
        // before something has changed.
        Execute(db_, "BEGIN IMMEDIATE");
        try {
            bool found = false;
            {
                // The scope resets the statement before COMMIT, and the count is taken before the
                // next insert replaces it.
                Use use(db_, *banPlayer_);
                use.Text(player).Step();
                found = use.Changes() > 0;
            }
            if (found) Use(db_, *banAddresses_).Int(untilMs).Text(player).Step();
            Execute(db_, "COMMIT");
            return found;
        } catch (...) {
            // Called directly because Execute could throw and hide the first error. A rollback
            // that fails, for want of an open transaction say, is passed over.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Puts a run of any status back to pending, unlike RejudgeRun, and keeps its claimed score and
    // time of receipt. An accepted run leaves the best tables at once through the trigger, and the
    // player's next best takes its place until a new verdict comes.
    bool ReverifyRun(const std::string& id) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *reverifyRun_);
        use.Text(id).Step();
        return use.Changes() > 0;
    }

    // --- Claims on pending runs (statements prepared on first use) ---

    std::vector<ClaimableRun> ClaimableRuns(std::int64_t nowMs, std::size_t limit) override {
        std::lock_guard lock(mutex_);
        // Takes turns between players, so one with many runs does not hold up the rest. With runs
        // of A received at 1, 2 and 3 and one of B at 4, the order is A1, B4, A2, A3: first runs
        // come before second ones. Claimed runs are left out before the turns are counted.
        Use use(db_, Claims(claimableRuns_,
                            "SELECT id, player, address, created_ms FROM ("
                            " SELECT id, player, address, created_ms,"
                            "  ROW_NUMBER() OVER (PARTITION BY player ORDER BY created_ms, id)"
                            "  AS turn"
                            " FROM runs WHERE status = 'pending' AND claimed_until <= ?)"
                            " ORDER BY turn, created_ms, id LIMIT ?"));
        const auto most = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
        use.Int(nowMs).Int(static_cast<std::int64_t>(limit < most ? limit : most));
        std::vector<ClaimableRun> runs;
        while (use.Step()) {
            ClaimableRun run;
            run.id = use.ColumnText(0);
            run.player = use.ColumnText(1);
            run.address = use.ColumnText(2);
            run.createdMs = use.ColumnInt(3);
            runs.push_back(std::move(run));
        }
        return runs;
    }

    // Looking and taking are one UPDATE, so of two processes that saw the same run in
    // ClaimableRuns only one gets true. A claim until 60000 blocks others at 59999 and can be
    // taken over at 60000. The holder is refused too while its claim runs; it has to use
    // RenewClaim.
    bool ClaimRun(const std::string& id, const std::string& claimant, std::int64_t nowMs,
                  std::int64_t untilMs) override {
        std::lock_guard lock(mutex_);
        Use use(db_, Claims(claimRun_,
                            "UPDATE runs SET claimed_by = ?, claimed_until = ? "
                            "WHERE id = ? AND status = 'pending' AND claimed_until <= ?"));
        use.Text(claimant).Int(untilMs).Text(id).Int(nowMs).Step();
        return use.Changes() > 0;
    }

    // False tells the claimant it no longer holds the run: it got a verdict, or another claimant
    // took it. The current time is not tested, so a claim that lapsed can still be renewed as long
    // as nobody else has taken the run.
    bool RenewClaim(const std::string& id, const std::string& claimant,
                    std::int64_t untilMs) override {
        std::lock_guard lock(mutex_);
        Use use(db_, Claims(renewClaim_,
                            "UPDATE runs SET claimed_until = ? "
                            "WHERE id = ? AND claimed_by = ? AND status = 'pending'"));
        use.Int(untilMs).Text(id).Text(claimant).Step();
        return use.Changes() > 0;
    }

    // Makes the run claimable at once instead of when the claim would lapse. The claimant is
    // tested, so a late release does not undo the claim of whoever took the run over.
    void ReleaseClaim(const std::string& id, const std::string& claimant) override {
        std::lock_guard lock(mutex_);
        Use use(db_, Claims(releaseClaim_,
                            "UPDATE runs SET claimed_until = 0 WHERE id = ? AND claimed_by = ?"));
        use.Text(id).Text(claimant).Step();
    }

    // Leaves out the run with the given hash, so a replay sent again need not count against its
    // own player. The pending test matches the condition of the index runs_pending_player, which
    // keeps the count cheap.
    int PendingRunsOf(const std::string& player, const std::string& exceptReplayHash) override {
        std::lock_guard lock(mutex_);
        Use use(db_, Claims(pendingRunsOf_,
                            "SELECT count(*) FROM runs "
                            "WHERE player = ? AND status = 'pending' AND replay_hash IS NOT ?"));
        use.Text(player).Text(exceptReplayHash).Step();
        return static_cast<int>(use.ColumnInt(0));
    }

private:
    // Brings the schema to the latest version in one transaction. SQLite rolls back table changes
    // as well, so a failed step leaves the database as it was, at its old version.
    void Migrate() {
        // With two servers starting on one file, the second waits here and then reads the version
        // the first has written, so no step runs twice.
        Execute(db_, "BEGIN IMMEDIATE");
        try {
            Execute(db_, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            Statement read(db_, "SELECT version FROM schema_version");
            std::int64_t version = 0;
            bool present = false;
            {
                Use use(db_, read);
                if (use.Step()) {
                    version = use.ColumnInt(0);
                    present = true;
                }
            }
            const auto latest = static_cast<std::int64_t>(std::size(kMigrations));
            if (version > latest)
                throw StorageError("the database's schema (version " + std::to_string(version) +
                                   ") is newer than this server's (" + std::to_string(latest) +
                                   ")");
            // Entry N takes the schema from version N to N + 1: a new database starts at 0 and
            // runs all four, one at version 2 runs entries 2 and 3. Stored databases rely on this,
            // so a change to the schema is a new entry at the end, not an edit of an old one.
            for (std::int64_t step = version; step < latest; ++step)
                Execute(db_, kMigrations[step]);
            Statement write(db_, present ? "UPDATE schema_version SET version = ?"
                                         : "INSERT INTO schema_version (version) VALUES (?)");
            Use(db_, write).Int(latest).Step();
            Execute(db_, "COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // An empty text is kept as NULL: a run with no session, an address cleared.
    static Use& Optional(Use& use, const std::string& value) {
        return value.empty() ? use.Null() : use.Text(value);
    }

    // statements_ owns the statement, and the plain pointer returned stays good as the vector
    // grows, because only the unique_ptrs move. Once the constructor is done, this may be called
    // only with mutex_ held.
    Statement* Make(const std::string& sql) {
        statements_.push_back(std::make_unique<Statement>(db_, sql));
        return statements_.back().get();
    }

    // Placeholders are numbered in the order they stand, and the methods bind in that order, so a
    // reordered statement needs its binds reordered too. Explicit numbers such as ?3 let one bound
    // value serve in several places.
    void Prepare() {
        insertPlayer_ = Make(
            "INSERT INTO players (id, salt, secret_hash, name, created_ms, address) "
            "VALUES (?, ?, ?, ?, ?, ?)");
        findPlayer_ = Make(std::string("SELECT ") + kPlayerColumns + " FROM players WHERE id = ?");
        namedWithoutKey_ = Make(std::string("SELECT ") + kPlayerColumns +
                                " FROM players WHERE name IS NOT NULL AND name_key IS NULL"
                                " ORDER BY created_ms, id");
        allPlayers_ =
            Make(std::string("SELECT ") + kPlayerColumns + " FROM players ORDER BY created_ms, id");
        // Updated only when no other player's name has the key.
        setName_ = Make(
            "UPDATE players SET name = ?, name_key = ? WHERE id = ?3 AND NOT EXISTS ("
            "  SELECT 1 FROM players WHERE name_key = ?4 AND id <> ?3) RETURNING id");
        // The conflict clause names no column, so it covers every unique rule on runs: the id, the
        // session, a player's replay hash, and a replay hash among runs with a session.
        insertRun_ = Make(std::string("INSERT INTO runs (") + kRunColumns +
                          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                          "ON CONFLICT DO NOTHING");
        findRun_ = Make(std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = ?");
        // The conditions follow the unique rules on session and replay, so the row that stopped
        // the insert is found. If several match, the one with the same session comes first. A NULL
        // session equals nothing in the WHERE, so a run without one is matched by its replay
        // alone. A clash on the id only matches nothing here, and AddRun throws.
        findClash_ = Make(std::string("SELECT ") + kRunColumns +
                          " FROM runs WHERE session = ?1 OR (player = ?2 AND replay_hash = ?3)"
                          " OR (replay_hash = ?3 AND session IS NOT NULL)"
                          " ORDER BY session IS ?1 DESC LIMIT 1");
        runsOf_ = Make(std::string("SELECT ") + kRunColumns +
                       " FROM runs WHERE player = ? ORDER BY created_ms, id");
        rejudgeRun_ = Make(
            "UPDATE runs SET claimed_score = ?, guide = ?, autoplay = ?, created_ms = ?,"
            " status = 'pending', score = NULL, reason = '', finished_ms = 0"
            " WHERE id = ? AND status = 'refused'");
        keepKey_ = Make(
            "INSERT INTO server_keys (name, value) VALUES ('session', ?) "
            "ON CONFLICT (name) DO NOTHING");
        readKey_ = Make("SELECT value FROM server_keys WHERE name = 'session'");
        // The IS NOT NULL test is also the condition of the partial index on created_ms, which
        // SQLite can use only when the query implies it.
        clearRunAddresses_ =
            Make("UPDATE runs SET address = NULL WHERE address IS NOT NULL AND created_ms < ?");
        clearPlayerAddresses_ =
            Make("UPDATE players SET address = NULL WHERE address IS NOT NULL AND created_ms < ?");
        clearBans_ = Make("DELETE FROM bans WHERE until_ms < ?");
        addressBanned_ = Make("SELECT 1 FROM bans WHERE address = ? AND until_ms > ? LIMIT 1");
        removeRuns_ = Make(
            "UPDATE runs SET status = 'refused', reason = ?, finished_ms = ? "
            "WHERE player = ? AND status <> 'refused'");
        banPlayer_ = Make("UPDATE players SET banned = 1 WHERE id = ?");
        // Gathers the sign-up address and those of the player's runs, each once: a sign-up and two
        // runs from one network and a third run from another make two bans. Addresses already
        // cleared are NULL, which the bans table does not take, so they are left out.
        banAddresses_ = Make(
            "INSERT INTO bans (address, until_ms) SELECT DISTINCT address, ?1 FROM ("
            "  SELECT address FROM players WHERE id = ?2 UNION"
            "  SELECT address FROM runs WHERE player = ?2) WHERE address IS NOT NULL");
        reverifyRun_ = Make(
            "UPDATE runs SET status = 'pending', score = NULL, reason = '', finished_ms = 0 "
            "WHERE id = ?");
        pendingRuns_ =
            Make("SELECT id FROM runs WHERE status = 'pending' ORDER BY created_ms, id LIMIT ?");
        finishRun_ = Make(
            "UPDATE runs SET status = ?, score = ?, reason = ?, finished_ms = ? "
            "WHERE id = ? AND status = 'pending'");
    }

    // A NULL name stays an empty optional, so "no name yet" can be told from a name, while a NULL
    // address becomes an empty string.
    static PlayerRecord ReadPlayer(Use& use) {
        PlayerRecord player;
        player.id = use.ColumnText(0);
        player.salt = use.ColumnText(1);
        player.secretHash = use.ColumnText(2);
        if (!use.ColumnNull(3)) player.name = use.ColumnText(3);
        player.createdMs = use.ColumnInt(4);
        player.address = use.ColumnText(5);
        player.banned = use.ColumnInt(6) != 0;
        return player;
    }

    static RunRecord ReadRun(Use& use) {
        RunRecord run;
        run.id = use.ColumnText(0);
        run.player = use.ColumnText(1);
        run.replayHash = use.ColumnText(2);
        run.version = use.ColumnText(3);
        // SQLite integers are signed 64-bit, so a seed above the int range, 4000000000 for one, is
        // stored as it is and fits again here.
        run.seed = static_cast<std::uint32_t>(use.ColumnInt(4));
        run.claimedScore = static_cast<int>(use.ColumnInt(5));
        run.games = static_cast<int>(use.ColumnInt(6));
        run.guide = use.ColumnInt(7) != 0;
        run.replay = use.ColumnText(8);
        // A status name that is not recognised is read as Pending instead of failing the whole
        // read.
        run.status = RunStatusFromName(use.ColumnText(9)).value_or(RunStatus::Pending);
        if (!use.ColumnNull(10)) run.score = static_cast<int>(use.ColumnInt(10));
        run.reason = use.ColumnText(11);
        run.createdMs = use.ColumnInt(12);
        run.finishedMs = use.ColumnInt(13);
        run.session = use.ColumnText(14);
        run.autoplay = use.ColumnInt(15) != 0;
        run.address = use.ColumnText(16);
        return run;
    }

    sqlite3* db_ = nullptr;
    std::mutex mutex_;  // the writer's connection, one call at a time
    std::vector<std::unique_ptr<Statement>> statements_;
    // Takes no part in mutex_: the pool has a lock of its own, and the calls using it run beside
    // the writer.
    Readers readers_;
    // These point into statements_, which owns them, and are set once in Prepare.
    Statement* insertPlayer_ = nullptr;
    Statement* findPlayer_ = nullptr;
    Statement* setName_ = nullptr;
    Statement* insertRun_ = nullptr;
    Statement* findRun_ = nullptr;
    Statement* findClash_ = nullptr;
    Statement* allPlayers_ = nullptr;
    Statement* namedWithoutKey_ = nullptr;
    Statement* runsOf_ = nullptr;
    Statement* rejudgeRun_ = nullptr;
    Statement* keepKey_ = nullptr;
    Statement* readKey_ = nullptr;
    Statement* clearRunAddresses_ = nullptr;
    Statement* clearPlayerAddresses_ = nullptr;
    Statement* clearBans_ = nullptr;
    Statement* addressBanned_ = nullptr;
    Statement* removeRuns_ = nullptr;
    Statement* banPlayer_ = nullptr;
    Statement* banAddresses_ = nullptr;
    Statement* reverifyRun_ = nullptr;
    Statement* pendingRuns_ = nullptr;
    Statement* finishRun_ = nullptr;

    // Claims on pending runs
    Statement& Claims(Statement*& slot, const char* sql) {
        // Prepares on the first call and reuses afterwards. The text counts only that first time,
        // so a slot has to be given the same SQL at each call. The slot is shared state: callers
        // hold mutex_.
        if (slot == nullptr) slot = Make(sql);
        return *slot;
    }
    Statement& Kept(Statement*& slot, const char* sql) { return Claims(slot, sql); }
    Statement* dropRefusedReplays_ = nullptr;
    Statement* storedReplayBytes_ = nullptr;
    Statement* keepReplay_ = nullptr;
    Statement* claimableRuns_ = nullptr;
    Statement* claimRun_ = nullptr;
    Statement* renewClaim_ = nullptr;
    Statement* releaseClaim_ = nullptr;
    Statement* pendingRunsOf_ = nullptr;
};
}  // namespace

std::unique_ptr<Storage> OpenSqliteStorage(const std::filesystem::path& file) {
    return std::make_unique<SqliteStorage>(file);
}

namespace {
// Flushes a file (or a folder, for a rename in it) to the disk; false when that failed.
bool Synced(const std::filesystem::path& path, bool folder) {
    // A folder can be opened for reading only, and O_DIRECTORY makes the open fail if the path is
    // something else.
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}
}  // namespace

// Copies a store that may be in use to another file, in stages: copy the pages to a temporary
// file, take that out of WAL mode, close it, flush it, and rename it to its final name. Up to the
// rename an earlier backup under that name is untouched, so a failure in those stages costs only
// the temporary file.
void BackupSqlite(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_regular_file(from, error))
        throw StorageError("there is no SQLite store at " + from.string());
    // Renaming the copy over the store itself (or its WAL) would lose what is not in the copy.
    if (fs::exists(to, error) && fs::equivalent(from, to, error))
        throw StorageError(to.string() + " is the store itself: name another file");
    // The temporary file is in the target's own folder, since a rename cannot cross file systems.
    // The process id keeps two backups at once apart: for store.db and process 123 it is
    // .store.db.partial-123.
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    const fs::path temporary =
        folder / ("." + to.filename().string() + ".partial-" + std::to_string(::getpid()));
    sqlite3* source = nullptr;
    sqlite3* copy = nullptr;
    // Does not return: it throws after cleaning up, so the code after a call may rely on success.
    // The message is copied before the connections are closed. Closing a null connection does
    // nothing, so it can be used at any stage once no backup object is open.
    auto fail = [&](const std::string& what, sqlite3* db) {
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(copy);
        sqlite3_close(source);
        fs::remove(temporary, error);
        fs::remove(fs::path(temporary.string() + "-journal"), error);
        throw StorageError("SQLite backup: " + what + ": " + message);
    };
    // Read-write without creating: a store in WAL mode is read through its -shm, which a
    // read-only connection may not be able to set up, and a missing store is not made.
    if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail("cannot open " + from.string(), source);
    sqlite3_busy_timeout(source, 5000);
    // A file left by an earlier process with the same id would otherwise be opened as the copy.
    fs::remove(temporary, error);
    if (sqlite3_open_v2(temporary.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        fail("cannot create " + temporary.string(), copy);
    sqlite3_busy_timeout(copy, 5000);
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
    if (backup == nullptr) fail("cannot start", copy);
    // All pages in one step: one read transaction, so the copy is the store at one moment. In
    // WAL mode that holds no writer up; a writer in the middle of a checkpoint can make the
    // step busy for a moment, which is waited out (for a bounded time).
    int result = SQLITE_OK;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        result = sqlite3_backup_step(backup, -1);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED) break;
        // Tested after a step, so the copy is tried at least once; between tries it sleeps 50 ms.
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Finished before the result is judged: fail closes the copy, which SQLite refuses while a
    // backup into it is open. Errors of the copying are left on the copy's connection, so that is
    // where fail reads the message.
    sqlite3_backup_finish(backup);
    // A step over all remaining pages ends in SQLITE_DONE when it succeeds, so anything else,
    // including busy at the deadline, is a failure.
    if (result != SQLITE_DONE) fail("copying " + from.string(), copy);
    // The copy is one file of its own: out of WAL mode, checked before it takes the name.
    char* problem = nullptr;
    if (sqlite3_exec(copy, "PRAGMA journal_mode = DELETE", nullptr, nullptr, &problem) !=
        SQLITE_OK) {
        sqlite3_free(problem);
        fail("finishing the copy", copy);
    }
    // Closed before the flush and the rename, so SQLite has nothing left to write under the
    // temporary name.
    if (sqlite3_close(copy) != SQLITE_OK) fail("closing the copy", copy);
    copy = nullptr;
    sqlite3_close(source);
    source = nullptr;
    // The contents go to the disk before the name does. In the other order a power cut could leave
    // the final name on an incomplete file, with the earlier backup already replaced.
    if (!Synced(temporary, false)) {
        fs::remove(temporary, error);
        throw StorageError("SQLite backup: cannot flush " + temporary.string() + " to the disk");
    }
    // Replaces an existing file in one step, so whoever opens the name gets either the old backup
    // or the new one, whole.
    fs::rename(temporary, to, error);
    if (error) {
        fs::remove(temporary, error);
        throw StorageError("SQLite backup: cannot rename the copy to " + to.string() + ": " +
                           error.message());
    }
    // The name is an entry in the folder, so the rename is sure to outlast a power cut only once
    // the folder is flushed too.
    Synced(folder, true);
}

}  // namespace server
