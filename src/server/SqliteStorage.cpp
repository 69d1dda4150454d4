/*
 * Keeps players and runs in one SQLite database file and ranks each player's best accepted run.
 * Opening the file brings its schema up to date and then prepares the statements that the public
 * methods reuse. A method takes the mutex, wraps a prepared statement in a Use, binds the
 * parameters from left to right, steps, and copies the columns out before the Use resets the
 * statement. Failures in preparing, binding or stepping are thrown as StorageError.
 */
#include <sqlite3.h>

#include <mutex>
#include <system_error>

#include "server/Storage.h"

namespace server {

namespace {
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
};

// The order is a contract: AddRun binds its values in it, ReadRun reads columns 0 to 13 by it, and
// the INSERT has 14 question marks to match. A new column has to be added in all of these and in a
// migration.
constexpr const char* kRunColumns =
    "id, player, replay_hash, version, seed, claimed_score, games, guide, replay, status, score, "
    "reason, created_ms, finished_ms";

// Each player's best accepted run (the earliest of equal ones), ranked.
constexpr const char* kBest =
    "WITH best AS ("
    "  SELECT player, score, finished_ms, ROW_NUMBER() OVER ("
    "    PARTITION BY player ORDER BY score DESC, finished_ms, id) AS n"
    "  FROM runs WHERE status = 'accepted'),"
    " ranked AS ("
    "  SELECT player, score, ROW_NUMBER() OVER (ORDER BY score DESC, finished_ms, player) AS rank"
    "  FROM best WHERE n = 1) ";

// Owns one prepared statement. It must be destroyed before the connection closes, because
// sqlite3_close refuses while a statement is still open.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        // The flag tells SQLite that the statement will be kept for long. On failure statement_
        // stays null, so throwing leaks nothing although the destructor does not run.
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
    Use(sqlite3* db, Statement& statement) : db_(db), statement_(statement.get()) {}
    // Runs after an exception too, so the next user finds the statement ready. The reset also ends
    // a SELECT left after its first row, which would otherwise keep its read open. A reset keeps
    // the bound values, hence the separate clear.
    ~Use() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    Use& Text(const std::string& value) {
        // Parameters count from 1, so the index is raised before use. SQLITE_TRANSIENT makes
        // SQLite copy the bytes at once, since a temporary passed in may be gone before Step runs.
        // The explicit size keeps any zero bytes inside the text.
        Check(sqlite3_bind_text(statement_, ++index_, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Use& Blob(const std::string& value) {
        // An empty string's data() is not null, so it is bound as an empty blob and not as NULL,
        // which a NOT NULL column would reject.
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
        // An INSERT or UPDATE finishes in this one call and gives false; whether it touched a row
        // is learned from Changes.
        const int status = sqlite3_step(statement_);
        if (status == SQLITE_ROW) return true;
        if (status == SQLITE_DONE) return false;
        throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    // Reading through the blob call serves text and blob columns alike and keeps zero bytes. The
    // pointer is valid only until the statement is stepped or reset, so the bytes are copied. NULL
    // and an empty blob both give an empty string. Columns count from 0, unlike parameters.
    std::string ColumnText(int column) {
        const auto* text = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return text == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(text), static_cast<std::size_t>(size));
    }
    bool ColumnNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::int64_t ColumnInt(int column) { return sqlite3_column_int64(statement_, column); }
    // The count belongs to the connection's latest completed write, so it has to be read after
    // Step and under the same lock. An INSERT skipped by its conflict clause gives 0.
    int Changes() { return sqlite3_changes(db_); }

private:
    void Check(int status) {
        if (status != SQLITE_OK) throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* statement_;
    int index_ = 0;
};

// Runs all the statements in the string up to the first that fails, which the migrations need, as
// preparing would compile only the first. SQLite allocates the message, so it is copied and then
// freed with sqlite3_free.
void Execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : "unknown error";
        sqlite3_free(message);
        throw StorageError("SQLite: " + text);
    }
}

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(const std::filesystem::path& file) {
        // A failure to create the directory is not reported here; opening the file then fails and
        // gives the error.
        std::error_code ignored;
        if (file.has_parent_path())
            std::filesystem::create_directories(file.parent_path(), ignored);
        if (sqlite3_open_v2(file.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open usually still leaves a handle, which holds the message and has to be
            // closed. It is null only when there was no memory for it, and the message is copied
            // before closing.
            std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("SQLite cannot open " + file.string() + ": " + message);
        }
        // The destructor does not run for a constructor that throws, so the connection is closed
        // in the handler, again after the statements.
        try {
            // When another connection holds the lock, SQLite retries for up to five seconds before
            // it reports the database as busy.
            sqlite3_busy_timeout(db_, 5000);
            // These settings must come before Migrate, as SQLite does not switch them inside a
            // transaction. Foreign keys are off by default and set per connection; without the
            // last one a run could name a player who does not exist. WAL with NORMAL may lose the
            // latest commits on a power cut but keeps the file consistent.
            Execute(db_,
                    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                    " PRAGMA foreign_keys = ON;");
            Migrate();
            Prepare();
        } catch (...) {
            statements_.clear();
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStorage() override {
        statements_.clear();
        sqlite3_close(db_);
    }

    void CreatePlayer(const PlayerRecord& player) override {
        // The lock is declared before the Use, so the Use is destroyed first and resets the shared
        // statement while the lock is held. The other public methods keep the same order.
        std::lock_guard lock(mutex_);
        Use use(db_, *insertPlayer_);
        use.Text(player.id).Text(player.salt).Text(player.secretHash);
        if (player.name)
            use.Text(*player.name);
        else
            use.Null();
        use.Int(player.createdMs).Step();
    }

    std::optional<PlayerRecord> FindPlayer(const std::string& id) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *findPlayer_);
        if (!use.Text(id).Step()) return std::nullopt;
        PlayerRecord player;
        player.id = use.ColumnText(0);
        player.salt = use.ColumnText(1);
        player.secretHash = use.ColumnText(2);
        // ColumnText turns NULL into an empty string, so the test for NULL is what keeps a player
        // without a name apart.
        if (!use.ColumnNull(3)) player.name = use.ColumnText(3);
        player.createdMs = use.ColumnInt(4);
        return player;
    }

    bool SetName(const std::string& player, const std::string& name) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *setName_);
        use.Text(name).Text(player).Step();
        // False when no player has this id. Setting the name a player already has still counts as
        // a change.
        return use.Changes() > 0;
    }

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
            use.Text(run.reason).Int(run.createdMs).Int(run.finishedMs).Step();
            // One change means the row is new. With none, the record passed in is dropped and the
            // stored one is returned below with its own id and status.
            if (use.Changes() > 0) return AddResult{run, true};
        }
        // Ignored by the unique (player, replay_hash): the run sent before stands.
        Use use(db_, *findRunByHash_);
        if (!use.Text(run.player).Text(run.replayHash).Step())
            throw StorageError("SQLite: a run was neither added nor found");
        return AddResult{ReadRun(use), false};
    }

    std::optional<RunRecord> FindRun(const std::string& id) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *findRun_);
        if (!use.Text(id).Step()) return std::nullopt;
        return ReadRun(use);
    }

    std::vector<std::string> PendingRunIds(std::size_t limit) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *pendingRuns_);
        // SQLite takes a negative LIMIT as no limit, so the largest size_t, which turns into -1
        // here, would return every pending run.
        use.Int(static_cast<std::int64_t>(limit));
        std::vector<std::string> ids;
        while (use.Step())
            ids.push_back(use.ColumnText(0));
        return ids;
    }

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
        // False when the id is unknown or the run is no longer pending. The first result stands,
        // and a second one for the same run changes nothing.
        return use.Changes() > 0;
    }

    std::vector<LeaderboardEntry> Leaderboard(std::size_t limit) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *leaderboard_);
        use.Int(static_cast<std::int64_t>(limit));
        std::vector<LeaderboardEntry> entries;
        while (use.Step()) {
            LeaderboardEntry entry;
            entry.rank = static_cast<int>(use.ColumnInt(0));
            entry.player = use.ColumnText(1);
            if (!use.ColumnNull(2)) entry.name = use.ColumnText(2);
            entry.score = static_cast<int>(use.ColumnInt(3));
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    std::optional<Standing> StandingOf(const std::string& player) override {
        std::lock_guard lock(mutex_);
        Use use(db_, *standing_);
        if (!use.Text(player).Step()) return std::nullopt;
        return Standing{static_cast<int>(use.ColumnInt(0)), static_cast<int>(use.ColumnInt(1))};
    }

private:
    void Migrate() {
        // IMMEDIATE takes the write lock before the version is read. Two processes opening the
        // same file therefore cannot both see the old version and run the same steps; the second
        // waits and then finds the work done.
        Execute(db_, "BEGIN IMMEDIATE");
        try {
            Execute(db_, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            Statement read(db_, "SELECT version FROM schema_version");
            std::int64_t version = 0;
            bool present = false;
            {
                // The inner scope resets the SELECT before the steps below change the schema.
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
            // A step's index is the version it starts from: a new database is at 0 and runs
            // kMigrations[0], while one at version 1 skips it. New steps go at the end, since an
            // edit to an old one never reaches a database already past it.
            for (std::int64_t step = version; step < latest; ++step)
                Execute(db_, kMigrations[step]);
            Statement write(db_, present ? "UPDATE schema_version SET version = ?"
                                         : "INSERT INTO schema_version (version) VALUES (?)");
            Use(db_, write).Int(latest).Step();
            Execute(db_, "COMMIT");
        } catch (...) {
            // Schema changes are part of the transaction, so this returns the file to its earlier
            // state. The result is ignored so that the first exception is the one passed on.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // The pointer returned stays valid while the vector grows, because the vector moves the
    // unique_ptrs and not the statements.
    Statement* Make(const std::string& sql) {
        statements_.push_back(std::make_unique<Statement>(db_, sql));
        return statements_.back().get();
    }

    // Must follow Migrate: SQLite checks table and column names when it prepares a statement, so
    // the tables have to exist.
    void Prepare() {
        insertPlayer_ = Make(
            "INSERT INTO players (id, salt, secret_hash, name, created_ms) "
            "VALUES (?, ?, ?, ?, ?)");
        findPlayer_ = Make(
            "SELECT id, salt, secret_hash, name, created_ms FROM players "
            "WHERE id = ?");
        setName_ = Make("UPDATE players SET name = ? WHERE id = ?");
        // Only a repeated player and replay_hash is skipped quietly. A clash on id is still an
        // error and makes Step throw.
        insertRun_ = Make(std::string("INSERT INTO runs (") + kRunColumns +
                          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                          "ON CONFLICT (player, replay_hash) DO NOTHING");
        findRun_ = Make(std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = ?");
        findRunByHash_ = Make(std::string("SELECT ") + kRunColumns +
                              " FROM runs WHERE player = ? AND replay_hash = ?");
        // Oldest first, with the id deciding between equal times, so the order is the same on each
        // call.
        pendingRuns_ =
            Make("SELECT id FROM runs WHERE status = 'pending' ORDER BY created_ms, id LIMIT ?");
        finishRun_ = Make(
            "UPDATE runs SET status = ?, score = ?, reason = ?, finished_ms = ? "
            "WHERE id = ? AND status = 'pending'");
        // Suppose A has accepted runs of 50 and 40, and B reaches 50 later than A. A's 40 drops
        // out, A ranks 1 and B ranks 2: equal scores do not share a rank, and the earlier finish
        // goes first.
        leaderboard_ = Make(std::string(kBest) +
                            "SELECT ranked.rank, ranked.player, players.name, ranked.score "
                            "FROM ranked JOIN players ON players.id = ranked.player "
                            "ORDER BY ranked.rank LIMIT ?");
        // All players are ranked before the filter picks one, so the rank agrees with the
        // leaderboard. A player without an accepted run gives no row.
        standing_ = Make(std::string(kBest) + "SELECT rank, score FROM ranked WHERE player = ?");
    }

    static RunRecord ReadRun(Use& use) {
        RunRecord run;
        run.id = use.ColumnText(0);
        run.player = use.ColumnText(1);
        run.replayHash = use.ColumnText(2);
        run.version = use.ColumnText(3);
        // SQLite integers are signed 64-bit, so a seed such as 4294967295 is stored as it is and
        // comes back unchanged.
        run.seed = static_cast<std::uint32_t>(use.ColumnInt(4));
        run.claimedScore = static_cast<int>(use.ColumnInt(5));
        run.games = static_cast<int>(use.ColumnInt(6));
        run.guide = use.ColumnInt(7) != 0;
        run.replay = use.ColumnText(8);
        // A status text that RunStatusFromName does not recognize is read as pending.
        run.status = RunStatusFromName(use.ColumnText(9)).value_or(RunStatus::Pending);
        if (!use.ColumnNull(10)) run.score = static_cast<int>(use.ColumnInt(10));
        run.reason = use.ColumnText(11);
        run.createdMs = use.ColumnInt(12);
        run.finishedMs = use.ColumnInt(13);
        return run;
    }

    sqlite3* db_ = nullptr;
    // SQLite's own locking covers single calls only. Binding, stepping, reading and resetting a
    // shared statement have to happen as one unit, and Changes must refer to the caller's own
    // write.
    std::mutex mutex_;
    // Owns the statements that the pointers below refer to, and is cleared before the connection
    // closes.
    std::vector<std::unique_ptr<Statement>> statements_;
    Statement* insertPlayer_ = nullptr;
    Statement* findPlayer_ = nullptr;
    Statement* setName_ = nullptr;
    Statement* insertRun_ = nullptr;
    Statement* findRun_ = nullptr;
    Statement* findRunByHash_ = nullptr;
    Statement* pendingRuns_ = nullptr;
    Statement* finishRun_ = nullptr;
    Statement* leaderboard_ = nullptr;
    Statement* standing_ = nullptr;
};
}  // namespace

// Throws StorageError when the file cannot be opened, a migration fails or the schema is newer
// than kMigrations, so a storage that is returned is ready for use.
std::unique_ptr<Storage> OpenSqliteStorage(const std::filesystem::path& file) {
    return std::make_unique<SqliteStorage>(file);
}

}  // namespace server
