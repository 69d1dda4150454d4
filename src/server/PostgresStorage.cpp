#include "server/PostgresStorage.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace server {
namespace {

// Schema version 1. Ids compare byte by byte (COLLATE "C") so that ties rank the same whatever
// the database's locale. One run per player and replay: the unique constraint is what AddRun's
// ON CONFLICT relies on when two servers take the same run at once.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL);
CREATE TABLE IF NOT EXISTS players (
    id          text COLLATE "C" PRIMARY KEY,
    salt        text NOT NULL,
    secret_hash text NOT NULL,
    name        text,
    created_ms  bigint NOT NULL
);
CREATE TABLE IF NOT EXISTS runs (
    id            text COLLATE "C" PRIMARY KEY,
    player        text COLLATE "C" NOT NULL REFERENCES players (id),
    replay_hash   text COLLATE "C" NOT NULL,
    version       text NOT NULL,
    seed          bigint NOT NULL,
    claimed_score integer NOT NULL,
    games         integer NOT NULL,
    guide         boolean NOT NULL,
    replay        bytea NOT NULL,
    status        text NOT NULL CHECK (status IN ('pending', 'accepted', 'refused')),
    score         integer,
    reason        text NOT NULL,
    created_ms    bigint NOT NULL,
    finished_ms   bigint NOT NULL,
    CONSTRAINT runs_player_replay UNIQUE (player, replay_hash)
);
CREATE INDEX IF NOT EXISTS runs_pending ON runs (created_ms, id) WHERE status = 'pending';
CREATE INDEX IF NOT EXISTS runs_accepted ON runs (player, score DESC, finished_ms)
    WHERE status = 'accepted';
)sql";

// Taken for the length of the migrating transaction: servers opening one database together
// create the schema one after the other (CREATE ... IF NOT EXISTS alone still races).
constexpr const char* kMigrationLockKey = "4932641930452315211";

constexpr const char* kRunColumns =
    "id, player, replay_hash, version, seed, claimed_score, games, guide, replay, status, "
    "score, reason, created_ms, finished_ms";

// Each player's best accepted run, then all of them ranked: best score first, the earlier
// finish first among equals, then the player id.
constexpr const char* kRanked = R"sql(
WITH best AS (
    SELECT DISTINCT ON (player) player, score, finished_ms
    FROM runs WHERE status = 'accepted' AND score IS NOT NULL
    ORDER BY player, score DESC, finished_ms, id
), ranked AS (
    SELECT player, score,
           row_number() OVER (ORDER BY score DESC, finished_ms, player) AS rank
    FROM best
)
)sql";

struct Statement {
    const char* name;
    std::string sql;
};

const std::vector<Statement>& Statements() {
    static const std::vector<Statement> statements = {
        {"create_player",
         "INSERT INTO players (id, salt, secret_hash, name, created_ms) "
         "VALUES ($1, $2, $3, $4, $5)"},
        {"find_player",
         "SELECT id, salt, secret_hash, name, created_ms FROM players WHERE id = $1"},
        {"set_name", "UPDATE players SET name = $2 WHERE id = $1"},
        {"add_run", std::string("INSERT INTO runs (") + kRunColumns +
                        ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)"
                        " ON CONFLICT ON CONSTRAINT runs_player_replay DO NOTHING RETURNING id"},
        {"find_run_by_replay", std::string("SELECT ") + kRunColumns +
                                   " FROM runs WHERE player = $1 AND replay_hash = $2"},
        {"find_run", std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = $1"},
        {"pending_runs",
         "SELECT id FROM runs WHERE status = 'pending' ORDER BY created_ms, id LIMIT $1"},
        {"finish_run",
         "UPDATE runs SET status = $2, score = $3, reason = $4, finished_ms = $5 "
         "WHERE id = $1 AND status = 'pending'"},
        {"leaderboard", std::string(kRanked) +
                            "SELECT r.rank, r.player, p.name, r.score FROM ranked r "
                            "LEFT JOIN players p ON p.id = r.player ORDER BY r.rank LIMIT $1"},
        {"standing", std::string(kRanked) + "SELECT rank, score FROM ranked WHERE player = $1"},
    };
    return statements;
}

std::string Trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// postgresql://user:secret@host/db shows as postgresql://user@host/db.
std::string WithoutPassword(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t at = url.find('@', scheme + 3);
    const std::size_t slash = url.find('/', scheme + 3);
    if (at == std::string::npos || (slash != std::string::npos && slash < at)) return url;
    const std::size_t colon = url.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon) + url.substr(at);
}

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Parameters kept as text (or binary bytes) until the call, when libpq gets pointers to them.
class Params {
public:
    Params& Text(std::string value) {
        values_.emplace_back(std::move(value));
        binary_.push_back(0);
        return *this;
    }
    Params& Int(std::int64_t value) { return Text(std::to_string(value)); }
    Params& Bool(bool value) { return Text(value ? "true" : "false"); }
    Params& Null() {
        values_.emplace_back(std::nullopt);
        binary_.push_back(0);
        return *this;
    }
    Params& Bytes(std::string value) {
        values_.emplace_back(std::move(value));
        binary_.push_back(1);
        return *this;
    }
    template <typename T>
    Params& Optional(const std::optional<T>& value) {
        if (!value) return Null();
        if constexpr (std::is_same_v<T, std::string>)
            return Text(*value);
        else
            return Int(*value);
    }

    PGresult* Run(PGconn* connection, const char* statement) const {
        std::vector<const char*> pointers;
        std::vector<int> lengths;
        for (const auto& value : values_) {
            pointers.push_back(value ? value->data() : nullptr);
            lengths.push_back(value ? static_cast<int>(value->size()) : 0);
        }
        return PQexecPrepared(connection, statement, static_cast<int>(values_.size()),
                              pointers.data(), lengths.data(), binary_.data(), 0);
    }

private:
    std::vector<std::optional<std::string>> values_;
    std::vector<int> binary_;
};

ResultPtr Exec(PGconn* connection, const char* statement, const Params& params) {
    ResultPtr result(params.Run(connection, statement), &PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const std::string message =
        Trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection));
    if (state != nullptr && std::string(state) == "23505")
        throw StorageError(std::string("PostgreSQL ") + statement + ": already stored (" + message +
                           ")");
    throw StorageError(std::string("PostgreSQL ") + statement + " failed: " + message);
}

// A statement without values (the schema, BEGIN, COMMIT).
void ExecPlain(PGconn* connection, const char* sql, const char* what) {
    ResultPtr result(PQexec(connection, sql), &PQclear);
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw StorageError(
            std::string("PostgreSQL ") + what + " failed: " +
            Trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection)));
}

// Values of the text result format.
std::string Value(const PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
}
std::int64_t Integer(const PGresult* result, int row, int column) {
    return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}
bool IsNull(const PGresult* result, int row, int column) {
    return PQgetisnull(result, row, column) != 0;
}

RunRecord ToRun(const PGresult* result, int row) {
    RunRecord run;
    run.id = Value(result, row, 0);
    run.player = Value(result, row, 1);
    run.replayHash = Value(result, row, 2);
    run.version = Value(result, row, 3);
    run.seed = static_cast<std::uint32_t>(Integer(result, row, 4));
    run.claimedScore = static_cast<int>(Integer(result, row, 5));
    run.games = static_cast<int>(Integer(result, row, 6));
    run.guide = Value(result, row, 7) == "t";
    std::size_t length = 0;
    unsigned char* bytes = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(result, row, 8)), &length);
    if (bytes == nullptr)
        throw StorageError("PostgreSQL: cannot decode the replay of run " + run.id);
    run.replay.assign(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
    const std::string status = Value(result, row, 9);
    const std::optional<RunStatus> parsed = RunStatusFromName(status);
    if (!parsed)
        throw StorageError("PostgreSQL: run " + run.id + " has the unknown status " + status);
    run.status = *parsed;
    if (!IsNull(result, row, 10)) run.score = static_cast<int>(Integer(result, row, 10));
    run.reason = Value(result, row, 11);
    run.createdMs = Integer(result, row, 12);
    run.finishedMs = Integer(result, row, 13);
    return run;
}

std::int64_t ClampedLimit(std::size_t limit) {
    const auto most = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(limit < most ? limit : most);
}

}  // namespace

// One pooled connection for the length of a call; a connection left broken or inside a
// transaction is closed rather than handed to the next call.
class PostgresStorage::Lease {
public:
    explicit Lease(PostgresStorage& storage) : storage_(storage), connection_(storage.Borrow()) {}
    ~Lease() { storage_.GiveBack(connection_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return connection_; }

private:
    PostgresStorage& storage_;
    PGconn* connection_;
};

PostgresStorage::PostgresStorage(std::string url)
    : url_(std::move(url)), shownUrl_(WithoutPassword(url_)) {
    PGconn* connection = Connect();
    try {
        Migrate(connection);
        Prepare(connection);  // after the migration: the statements name its tables
    } catch (...) {
        PQfinish(connection);
        throw;
    }
    GiveBack(connection);
}

PostgresStorage::~PostgresStorage() {
    for (PGconn* connection : idle_)
        PQfinish(connection);
}

PGconn* PostgresStorage::Connect() {
    // The URL's own settings win over these defaults, since it is expanded after them. The
    // schema's "already exists, skipping" notices are not worth a line on stderr.
    const char* keywords[] = {"connect_timeout", "application_name", "options", "dbname", nullptr};
    const char* values[] = {"10", "drop-eleven-server", "-c client_min_messages=warning",
                            url_.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (connection == nullptr)
        throw StorageError("cannot connect to PostgreSQL at " + shownUrl_ + ": out of memory");
    if (PQstatus(connection) != CONNECTION_OK) {
        const std::string message = Trimmed(PQerrorMessage(connection));
        PQfinish(connection);
        throw StorageError("cannot connect to PostgreSQL at " + shownUrl_ + ": " + message);
    }
    return connection;
}

void PostgresStorage::Migrate(PGconn* connection) {
    ExecPlain(connection, "BEGIN", "starting the schema migration");
    try {
        ResultPtr lock(PQexecParams(connection, "SELECT pg_advisory_xact_lock($1::bigint)", 1,
                                    nullptr, &kMigrationLockKey, nullptr, nullptr, 0),
                       &PQclear);
        if (!lock || PQresultStatus(lock.get()) != PGRES_TUPLES_OK)
            throw StorageError("PostgreSQL: cannot take the migration lock: " +
                               Trimmed(PQerrorMessage(connection)));
        ExecPlain(connection, kSchemaV1, "creating the schema");
        ResultPtr version(PQexec(connection, "SELECT max(version) FROM schema_version"), &PQclear);
        if (!version || PQresultStatus(version.get()) != PGRES_TUPLES_OK)
            throw StorageError("PostgreSQL: cannot read the schema version: " +
                               Trimmed(PQerrorMessage(connection)));
        if (IsNull(version.get(), 0, 0)) {
            const std::string current = std::to_string(kSchemaVersion);
            const char* value = current.c_str();
            ResultPtr insert(
                PQexecParams(connection, "INSERT INTO schema_version (version) VALUES ($1)", 1,
                             nullptr, &value, nullptr, nullptr, 0),
                &PQclear);
            if (!insert || PQresultStatus(insert.get()) != PGRES_COMMAND_OK)
                throw StorageError("PostgreSQL: cannot record the schema version: " +
                                   Trimmed(PQerrorMessage(connection)));
        } else if (const std::int64_t found = Integer(version.get(), 0, 0);
                   found > kSchemaVersion) {
            throw StorageError("the database at " + shownUrl_ + " has schema version " +
                               std::to_string(found) + ", newer than this server's " +
                               std::to_string(kSchemaVersion) + ": run a newer server");
        }
        ExecPlain(connection, "COMMIT", "committing the schema");
    } catch (...) {
        ResultPtr rollback(PQexec(connection, "ROLLBACK"), &PQclear);
        throw;
    }
}

PGconn* PostgresStorage::Borrow() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            PGconn* connection = idle_.back();
            idle_.pop_back();
            return connection;
        }
    }
    PGconn* connection = Connect();
    try {
        Prepare(connection);
    } catch (...) {
        PQfinish(connection);
        throw;
    }
    return connection;
}

void PostgresStorage::Prepare(PGconn* connection) {
    for (const Statement& statement : Statements()) {
        ResultPtr prepared(PQprepare(connection, statement.name, statement.sql.c_str(), 0, nullptr),
                           &PQclear);
        if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            throw StorageError(std::string("PostgreSQL: cannot prepare ") + statement.name + ": " +
                               Trimmed(prepared ? PQresultErrorMessage(prepared.get())
                                                : PQerrorMessage(connection)));
    }
}

void PostgresStorage::GiveBack(PGconn* connection) {
    // A few idle connections serve the server's threads; more than that only hold the
    // database's slots.
    constexpr std::size_t kMostIdle = 8;
    if (PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) == PQTRANS_IDLE) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMostIdle) {
            idle_.push_back(connection);
            return;
        }
    }
    PQfinish(connection);
}

void PostgresStorage::CreatePlayer(const PlayerRecord& player) {
    Lease lease(*this);
    Exec(lease.get(), "create_player",
         Params()
             .Text(player.id)
             .Text(player.salt)
             .Text(player.secretHash)
             .Optional(player.name)
             .Int(player.createdMs));
}

std::optional<PlayerRecord> PostgresStorage::FindPlayer(const std::string& id) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease.get(), "find_player", Params().Text(id));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    PlayerRecord player;
    player.id = Value(result.get(), 0, 0);
    player.salt = Value(result.get(), 0, 1);
    player.secretHash = Value(result.get(), 0, 2);
    if (!IsNull(result.get(), 0, 3)) player.name = Value(result.get(), 0, 3);
    player.createdMs = Integer(result.get(), 0, 4);
    return player;
}

bool PostgresStorage::SetName(const std::string& player, const std::string& name) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease.get(), "set_name", Params().Text(player).Text(name));
    return std::string(PQcmdTuples(result.get())) == "1";
}

Storage::AddResult PostgresStorage::AddRun(const RunRecord& run) {
    Lease lease(*this);
    const ResultPtr inserted = Exec(lease.get(), "add_run",
                                    Params()
                                        .Text(run.id)
                                        .Text(run.player)
                                        .Text(run.replayHash)
                                        .Text(run.version)
                                        .Int(run.seed)
                                        .Int(run.claimedScore)
                                        .Int(run.games)
                                        .Bool(run.guide)
                                        .Bytes(run.replay)
                                        .Text(RunStatusName(run.status))
                                        .Optional(run.score)
                                        .Text(run.reason)
                                        .Int(run.createdMs)
                                        .Int(run.finishedMs));
    if (PQntuples(inserted.get()) == 1) return {run, true};
    // The player sent this replay before (perhaps a moment ago, through another server): the
    // insert waited for that one to commit, so it is there to read.
    const ResultPtr existing =
        Exec(lease.get(), "find_run_by_replay", Params().Text(run.player).Text(run.replayHash));
    if (PQntuples(existing.get()) == 0)
        throw StorageError("PostgreSQL: run " + run.id + " clashed with a run that is not there");
    return {ToRun(existing.get(), 0), false};
}

std::optional<RunRecord> PostgresStorage::FindRun(const std::string& id) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease.get(), "find_run", Params().Text(id));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    return ToRun(result.get(), 0);
}

std::vector<std::string> PostgresStorage::PendingRunIds(std::size_t limit) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease.get(), "pending_runs", Params().Int(ClampedLimit(limit)));
    std::vector<std::string> ids;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        ids.push_back(Value(result.get(), row, 0));
    return ids;
}

bool PostgresStorage::FinishRun(const std::string& id, RunStatus status, std::optional<int> score,
                                const std::string& reason, std::int64_t finishedMs) {
    Lease lease(*this);
    const ResultPtr result = Exec(
        lease.get(), "finish_run",
        Params().Text(id).Text(RunStatusName(status)).Optional(score).Text(reason).Int(finishedMs));
    return std::string(PQcmdTuples(result.get())) == "1";
}

std::vector<LeaderboardEntry> PostgresStorage::Leaderboard(std::size_t limit) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease.get(), "leaderboard", Params().Int(ClampedLimit(limit)));
    std::vector<LeaderboardEntry> entries;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        LeaderboardEntry entry;
        entry.rank = static_cast<int>(Integer(result.get(), row, 0));
        entry.player = Value(result.get(), row, 1);
        if (!IsNull(result.get(), row, 2)) entry.name = Value(result.get(), row, 2);
        entry.score = static_cast<int>(Integer(result.get(), row, 3));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<Standing> PostgresStorage::StandingOf(const std::string& player) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease.get(), "standing", Params().Text(player));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    return Standing{static_cast<int>(Integer(result.get(), 0, 0)),
                    static_cast<int>(Integer(result.get(), 0, 1))};
}

std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url) {
    return std::make_unique<PostgresStorage>(url);
}

}  // namespace server
