#include "server/PostgresStorage.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace server {
namespace {

// The schema, one step per version: a database at version N runs the steps after N, all in
// the one migrating transaction.
//
// Version 1. Ids compare byte by byte (COLLATE "C") so that ties rank the same whatever the
// database's locale. One run per player and replay: the unique constraint is what AddRun's
// ON CONFLICT relies on when two servers take the same run at once.
constexpr const char* kSchemaV1 = R"sql(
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

// Version 2: sessions, boards, look-alike names, addresses and bans. A session gives one run,
// and a replay (by its canonical hash) is one run whoever sends it; runs from before sessions
// keep only the per-player rule.
constexpr const char* kSchemaV2 = R"sql(
ALTER TABLE players ADD COLUMN name_key text COLLATE "C";
ALTER TABLE players ADD COLUMN address text;
ALTER TABLE players ADD COLUMN banned boolean NOT NULL DEFAULT false;
CREATE UNIQUE INDEX players_name_key ON players (name_key);
CREATE INDEX players_address_age ON players (created_ms) WHERE address IS NOT NULL;
ALTER TABLE runs ADD COLUMN session text COLLATE "C";
ALTER TABLE runs ADD COLUMN autoplay boolean NOT NULL DEFAULT false;
ALTER TABLE runs ADD COLUMN address text;
CREATE UNIQUE INDEX runs_session ON runs (session);
CREATE UNIQUE INDEX runs_replay ON runs (replay_hash) WHERE session IS NOT NULL;
CREATE INDEX runs_address_age ON runs (created_ms) WHERE address IS NOT NULL;
DROP INDEX runs_accepted;
CREATE INDEX runs_accepted ON runs (autoplay, player, score DESC, created_ms)
    WHERE status = 'accepted';
CREATE TABLE bans (address text NOT NULL, until_ms bigint NOT NULL);
CREATE INDEX bans_address ON bans (address, until_ms);
CREATE TABLE server_keys (name text PRIMARY KEY, value text NOT NULL);
)sql";

// Version 3: claims on pending runs (the server playing one holds it until claimed_until,
// renewed while it plays; 0 is unclaimed), and runs kept unplayed ("stored").
constexpr const char* kSchemaV3 = R"sql(
ALTER TABLE runs ADD COLUMN claimed_by text COLLATE "C";
ALTER TABLE runs ADD COLUMN claimed_until bigint NOT NULL DEFAULT 0;
ALTER TABLE runs DROP CONSTRAINT IF EXISTS runs_status_check;
ALTER TABLE runs ADD CONSTRAINT runs_status_check
    CHECK (status IN ('pending', 'accepted', 'refused', 'stored'));
CREATE INDEX runs_pending_player ON runs (player) WHERE status = 'pending';
)sql";

// Version 4: each player's best accepted run on each board, and how many players have each
// best score, kept by a trigger on runs in the transaction that changes a run. The top is an
// index range, and a rank a sum over the scores above plus a count among equal ones. The
// trigger first locks the player's row, so two servers judging one player's runs at once
// take turns, the second seeing the first's run.
constexpr const char* kSchemaV4 = R"sql(
CREATE TABLE best (
    autoplay   boolean NOT NULL,
    player     text COLLATE "C" NOT NULL,
    score      integer NOT NULL,
    created_ms bigint NOT NULL,
    run        text COLLATE "C" NOT NULL,
    PRIMARY KEY (autoplay, player)
);
CREATE INDEX best_ranked ON best (autoplay, score DESC, created_ms, run);
CREATE TABLE best_scores (
    autoplay boolean NOT NULL,
    score    integer NOT NULL,
    players  bigint NOT NULL,
    PRIMARY KEY (autoplay, score)
);
INSERT INTO best (autoplay, player, score, created_ms, run)
    SELECT DISTINCT ON (autoplay, player) autoplay, player, score, created_ms, id
    FROM runs WHERE status = 'accepted' AND score IS NOT NULL
    ORDER BY autoplay, player, score DESC, created_ms, id;
INSERT INTO best_scores (autoplay, score, players)
    SELECT autoplay, score, count(*) FROM best GROUP BY autoplay, score;

CREATE FUNCTION refresh_best(who text, board boolean) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    was_score integer; was_created bigint; was_run text;
    new_score integer; new_created bigint; new_run text;
BEGIN
    PERFORM 1 FROM players WHERE id = who FOR NO KEY UPDATE;
    SELECT score, created_ms, run INTO was_score, was_created, was_run
        FROM best WHERE autoplay = board AND player = who;
    SELECT score, created_ms, id INTO new_score, new_created, new_run
        FROM runs WHERE status = 'accepted' AND score IS NOT NULL AND autoplay = board
            AND player = who
        ORDER BY score DESC, created_ms, id LIMIT 1;
    IF was_run IS NOT DISTINCT FROM new_run AND was_score IS NOT DISTINCT FROM new_score
        AND was_created IS NOT DISTINCT FROM new_created THEN
        RETURN;
    END IF;
    -- Lower score first, whichever way it went: servers moving players between the same two
    -- scores lock those rows in one order.
    INSERT INTO best_scores AS counted (autoplay, score, players)
        SELECT board, s, sum(d) FROM (VALUES (was_score, -1), (new_score, 1)) AS change (s, d)
        WHERE s IS NOT NULL GROUP BY s HAVING sum(d) <> 0 ORDER BY s
        ON CONFLICT (autoplay, score) DO UPDATE SET players = counted.players + excluded.players;
    DELETE FROM best_scores WHERE autoplay = board AND score = was_score AND players <= 0;
    IF new_run IS NULL THEN
        DELETE FROM best WHERE autoplay = board AND player = who;
    ELSE
        INSERT INTO best (autoplay, player, score, created_ms, run)
            VALUES (board, who, new_score, new_created, new_run)
            ON CONFLICT (autoplay, player) DO UPDATE
            SET score = excluded.score, created_ms = excluded.created_ms, run = excluded.run;
    END IF;
END $$;

CREATE FUNCTION runs_best() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP <> 'INSERT' AND OLD.status = 'accepted' THEN
        PERFORM refresh_best(OLD.player, OLD.autoplay);
    END IF;
    IF TG_OP <> 'DELETE' AND NEW.status = 'accepted' AND (TG_OP = 'INSERT'
        OR OLD.status <> 'accepted' OR OLD.player <> NEW.player OR OLD.autoplay <> NEW.autoplay)
    THEN
        PERFORM refresh_best(NEW.player, NEW.autoplay);
    END IF;
    RETURN NULL;
END $$;

CREATE TRIGGER runs_best AFTER INSERT OR DELETE OR UPDATE OF status, score, created_ms, autoplay,
    player ON runs FOR EACH ROW EXECUTE FUNCTION runs_best();
)sql";

constexpr const char* kMigrations[] = {
    kSchemaV1,
    kSchemaV2,
    kSchemaV3,
    kSchemaV4,
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// Taken for the length of the migrating transaction: servers opening one database together
// create the schema one after the other (CREATE ... IF NOT EXISTS alone still races).
constexpr const char* kMigrationLockKey = "4932641930452315211";

constexpr const char* kRunColumns =
    "id, player, replay_hash, version, seed, claimed_score, games, guide, replay, status, "
    "score, reason, created_ms, finished_ms, session, autoplay, address";

constexpr const char* kPlayerColumns = "id, salt, secret_hash, name, created_ms, address, banned";

struct Statement {
    const char* name;
    std::string sql;
};

const std::vector<Statement>& Statements() {
    static const std::vector<Statement> statements = {
        {"create_player",
         "INSERT INTO players (id, salt, secret_hash, name, created_ms, address) "
         "VALUES ($1, $2, $3, $4, $5, $6)"},
        {"find_player", std::string("SELECT ") + kPlayerColumns + " FROM players WHERE id = $1"},
        {"named_without_key", std::string("SELECT ") + kPlayerColumns +
                                  " FROM players WHERE name IS NOT NULL AND name_key IS NULL"
                                  " ORDER BY created_ms, id"},
        {"all_players",
         std::string("SELECT ") + kPlayerColumns + " FROM players ORDER BY created_ms, id"},
        // Updated only when no other player's name has the key; the unique index settles a
        // race between two servers.
        {"set_name",
         "UPDATE players SET name = $2, name_key = $3 WHERE id = $1 AND NOT EXISTS ("
         "SELECT 1 FROM players WHERE name_key = $3 AND id <> $1)"},
        {"add_run",
         std::string("INSERT INTO runs (") + kRunColumns +
             ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, "
             "$17) ON CONFLICT DO NOTHING RETURNING id"},
        {"find_clash", std::string("SELECT ") + kRunColumns +
                           " FROM runs WHERE session = $1 OR (player = $2 AND replay_hash = $3)"
                           " OR (replay_hash = $3 AND session IS NOT NULL)"
                           " ORDER BY session IS NOT DISTINCT FROM $1 DESC LIMIT 1"},
        {"find_run", std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = $1"},
        {"runs_of", std::string("SELECT ") + kRunColumns +
                        " FROM runs WHERE player = $1 ORDER BY created_ms, id"},
        {"rejudge_run",
         "UPDATE runs SET claimed_score = $2, guide = $3, autoplay = $4, created_ms = $5,"
         " status = 'pending', score = NULL, reason = '', finished_ms = 0"
         " WHERE id = $1 AND status = 'refused'"},
        {"pending_runs",
         "SELECT id FROM runs WHERE status = 'pending' ORDER BY created_ms, id LIMIT $1"},
        {"finish_run",
         "UPDATE runs SET status = $2, score = $3, reason = $4, finished_ms = $5 "
         "WHERE id = $1 AND status = 'pending'"},
        // The best on the board ($1: true for autoplay's), best first: an index range.
        {"leaderboard",
         "SELECT row_number() OVER (ORDER BY score DESC, created_ms, run), player, name, score "
         "FROM (SELECT b.score, b.created_ms, b.run, b.player, p.name FROM best b "
         "LEFT JOIN players p ON p.id = b.player WHERE b.autoplay = $1 "
         "ORDER BY b.score DESC, b.created_ms, b.run LIMIT $2) top ORDER BY 1"},
        // The players on the board with a higher best (summed by score) and those with an
        // equal one received before it (or at once, with a lower run id), counted on the index.
        {"standing",
         "SELECT (1 + coalesce((SELECT sum(a.players) FROM best_scores a"
         "  WHERE a.autoplay = $1 AND a.score > m.score), 0)"
         " + (SELECT count(*) FROM best t WHERE t.autoplay = $1 AND t.score = m.score"
         "  AND (t.created_ms, t.run) < (m.created_ms, m.run)))::bigint, m.score"
         " FROM best m WHERE m.autoplay = $1 AND m.player = $2"},
        {"keep_key",
         "INSERT INTO server_keys (name, value) VALUES ('session', $1) "
         "ON CONFLICT (name) DO NOTHING"},
        {"read_key", "SELECT value FROM server_keys WHERE name = 'session'"},
        {"clear_run_addresses",
         "UPDATE runs SET address = NULL WHERE address IS NOT NULL AND created_ms < $1"},
        {"clear_player_addresses",
         "UPDATE players SET address = NULL WHERE address IS NOT NULL AND created_ms < $1"},
        {"clear_bans", "DELETE FROM bans WHERE until_ms < $1"},
        {"address_banned", "SELECT 1 FROM bans WHERE address = $1 AND until_ms > $2 LIMIT 1"},
        {"drop_refused_replays",
         "UPDATE runs SET replay = ''::bytea WHERE status = 'refused' AND finished_ms < $1 "
         "AND octet_length(replay) > 0"},
        {"stored_replay_bytes",
         "SELECT coalesce(sum(octet_length(replay)), 0) FROM runs WHERE player = $1"},
        {"keep_replay", "UPDATE runs SET replay = $1 WHERE id = $2 AND octet_length(replay) = 0"},
        {"remove_runs",
         "UPDATE runs SET status = 'refused', reason = $2, finished_ms = $3 "
         "WHERE player = $1 AND status <> 'refused'"},
        // One statement: the player barred and their addresses with them, or neither.
        {"ban_player",
         "WITH banned AS (UPDATE players SET banned = true WHERE id = $1 RETURNING id, address),"
         " kept AS (INSERT INTO bans (address, until_ms) SELECT DISTINCT address, $2::bigint FROM ("
         "  SELECT address FROM banned UNION"
         "  SELECT address FROM runs WHERE player IN (SELECT id FROM banned)) a"
         "  WHERE address IS NOT NULL)"
         " SELECT id FROM banned"},
        {"reverify_run",
         "UPDATE runs SET status = 'pending', score = NULL, reason = '', finished_ms = 0 "
         "WHERE id = $1"},
        // --- Claims on pending runs ---
        {"claimable_runs",
         "SELECT id, player, address, created_ms FROM ("
         " SELECT id, player, address, created_ms,"
         "  row_number() OVER (PARTITION BY player ORDER BY created_ms, id) AS turn"
         " FROM runs WHERE status = 'pending' AND claimed_until <= $1) c"
         " ORDER BY turn, created_ms, id LIMIT $2"},
        // A row another server is claiming this moment is skipped, not waited for: it is that
        // server's.
        {"claim_run",
         "UPDATE runs SET claimed_by = $2, claimed_until = $4 WHERE id = ("
         " SELECT id FROM runs WHERE id = $1 AND status = 'pending' AND claimed_until <= $3"
         " FOR UPDATE SKIP LOCKED) RETURNING id"},
        {"renew_claim",
         "UPDATE runs SET claimed_until = $3 "
         "WHERE id = $1 AND claimed_by = $2 AND status = 'pending'"},
        {"release_claim", "UPDATE runs SET claimed_until = 0 WHERE id = $1 AND claimed_by = $2"},
        {"pending_runs_of",
         "SELECT count(*) FROM runs WHERE player = $1 AND status = 'pending' "
         "AND replay_hash IS DISTINCT FROM $2"},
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

// A unique index refused a row: for the few calls that answer that rather than fail.
class UniqueViolation : public StorageError {
public:
    using StorageError::StorageError;
};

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
    // An empty text is kept as NULL: a run with no session, an address cleared.
    Params& OrNull(const std::string& value) { return value.empty() ? Null() : Text(value); }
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

// Whether a failure means the database is out of reach rather than refusing this call: the
// connection broke, the server is shutting down or starting, or the link failed (class 08).
StorageError::Kind KindOf(PGconn* connection, const char* state) {
    if (PQstatus(connection) == CONNECTION_BAD) return StorageError::Kind::Unavailable;
    const std::string code = state != nullptr ? state : "";
    if (code.rfind("08", 0) == 0 || code == "57P01" || code == "57P02" || code == "57P03")
        return StorageError::Kind::Unavailable;
    return StorageError::Kind::Failed;
}

ResultPtr ExecOnce(PGconn* connection, const char* statement, const Params& params) {
    ResultPtr result(params.Run(connection, statement), &PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const std::string message =
        Trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection));
    if (state != nullptr && std::string(state) == "23505")
        throw UniqueViolation(std::string("PostgreSQL ") + statement + ": already stored (" +
                              message + ")");
    throw StorageError(std::string("PostgreSQL ") + statement + " failed: " + message,
                       KindOf(connection, state));
}

// The statement on the lease's connection; when that connection turns out broken (the
// database restarted since it was pooled), on a fresh one, once. The statements are single
// and outside transactions, and one cut off by a broken connection was not carried out.
template <typename Lease>
ResultPtr Exec(Lease& lease, const char* statement, const Params& params) {
    try {
        return ExecOnce(lease.get(), statement, params);
    } catch (const StorageError&) {
        if (PQstatus(lease.get()) != CONNECTION_BAD) throw;
    }
    lease.Replace();
    return ExecOnce(lease.get(), statement, params);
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
    if (!IsNull(result, row, 14)) run.session = Value(result, row, 14);
    run.autoplay = Value(result, row, 15) == "t";
    if (!IsNull(result, row, 16)) run.address = Value(result, row, 16);
    return run;
}

PlayerRecord ToPlayer(const PGresult* result, int row) {
    PlayerRecord player;
    player.id = Value(result, row, 0);
    player.salt = Value(result, row, 1);
    player.secretHash = Value(result, row, 2);
    if (!IsNull(result, row, 3)) player.name = Value(result, row, 3);
    player.createdMs = Integer(result, row, 4);
    if (!IsNull(result, row, 5)) player.address = Value(result, row, 5);
    player.banned = Value(result, row, 6) == "t";
    return player;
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
    /// Closes the broken connection and borrows a fresh one; every pooled connection went
    /// with it, as they broke together (a restart cuts them all).
    void Replace() {
        PQfinish(connection_);
        connection_ = nullptr;
        storage_.DropIdle();
        connection_ = storage_.Borrow();
    }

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
        throw StorageError("cannot connect to PostgreSQL at " + shownUrl_ + ": " + message,
                           StorageError::Kind::Unavailable);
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
        ExecPlain(connection,
                  "CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)",
                  "creating the schema's version");
        ResultPtr version(PQexec(connection, "SELECT max(version) FROM schema_version"), &PQclear);
        if (!version || PQresultStatus(version.get()) != PGRES_TUPLES_OK)
            throw StorageError("PostgreSQL: cannot read the schema version: " +
                               Trimmed(PQerrorMessage(connection)));
        const std::int64_t found = IsNull(version.get(), 0, 0) ? 0 : Integer(version.get(), 0, 0);
        if (found > kSchemaVersion)
            throw StorageError("the database at " + shownUrl_ + " has schema version " +
                               std::to_string(found) + ", newer than this server's " +
                               std::to_string(kSchemaVersion) + ": run a newer server");
        for (std::int64_t step = found; step < kSchemaVersion; ++step)
            ExecPlain(connection, kMigrations[step],
                      ("migrating the schema to version " + std::to_string(step + 1)).c_str());
        if (found < kSchemaVersion) {
            const std::string current = std::to_string(kSchemaVersion);
            const char* value = current.c_str();
            ExecPlain(connection, "DELETE FROM schema_version", "recording the schema version");
            ResultPtr insert(
                PQexecParams(connection, "INSERT INTO schema_version (version) VALUES ($1)", 1,
                             nullptr, &value, nullptr, nullptr, 0),
                &PQclear);
            if (!insert || PQresultStatus(insert.get()) != PGRES_COMMAND_OK)
                throw StorageError("PostgreSQL: cannot record the schema version: " +
                                   Trimmed(PQerrorMessage(connection)));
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
            throw StorageError(
                std::string("PostgreSQL: cannot prepare ") + statement.name + ": " +
                    Trimmed(prepared ? PQresultErrorMessage(prepared.get())
                                     : PQerrorMessage(connection)),
                KindOf(connection,
                       prepared ? PQresultErrorField(prepared.get(), PG_DIAG_SQLSTATE) : nullptr));
    }
}

void PostgresStorage::DropIdle() {
    std::vector<PGconn*> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(idle_);
    }
    for (PGconn* connection : dropped)
        PQfinish(connection);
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
    Exec(lease, "create_player",
         Params()
             .Text(player.id)
             .Text(player.salt)
             .Text(player.secretHash)
             .Optional(player.name)
             .Int(player.createdMs)
             .OrNull(player.address));
}

std::optional<PlayerRecord> PostgresStorage::FindPlayer(const std::string& id) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "find_player", Params().Text(id));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    return ToPlayer(result.get(), 0);
}

Storage::NameResult PostgresStorage::SetName(const std::string& player, const std::string& name,
                                             const std::string& key) {
    Lease lease(*this);
    try {
        const ResultPtr result =
            Exec(lease, "set_name", Params().Text(player).Text(name).Text(key));
        if (std::string(PQcmdTuples(result.get())) == "1") return NameResult::Set;
    } catch (const UniqueViolation&) {
        return NameResult::Taken;  // another server gave the key away a moment before
    }
    const ResultPtr found = Exec(lease, "find_player", Params().Text(player));
    return PQntuples(found.get()) == 0 ? NameResult::NoPlayer : NameResult::Taken;
}

Storage::AddResult PostgresStorage::AddRun(const RunRecord& run) {
    Lease lease(*this);
    const ResultPtr inserted = Exec(lease, "add_run",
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
                                        .Int(run.finishedMs)
                                        .OrNull(run.session)
                                        .Bool(run.autoplay)
                                        .OrNull(run.address));
    if (PQntuples(inserted.get()) == 1) return {run, true};
    // A clashing run was sent before (perhaps a moment ago, through another server): the
    // insert waited for that one to commit, so it is there to read.
    const ResultPtr existing = Exec(
        lease, "find_clash", Params().OrNull(run.session).Text(run.player).Text(run.replayHash));
    if (PQntuples(existing.get()) == 0)
        throw StorageError("PostgreSQL: run " + run.id + " clashed with a run that is not there");
    return {ToRun(existing.get(), 0), false};
}

std::optional<RunRecord> PostgresStorage::FindRun(const std::string& id) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "find_run", Params().Text(id));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    return ToRun(result.get(), 0);
}

std::vector<std::string> PostgresStorage::PendingRunIds(std::size_t limit) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "pending_runs", Params().Int(ClampedLimit(limit)));
    std::vector<std::string> ids;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        ids.push_back(Value(result.get(), row, 0));
    return ids;
}

bool PostgresStorage::FinishRun(const std::string& id, RunStatus status, std::optional<int> score,
                                const std::string& reason, std::int64_t finishedMs) {
    Lease lease(*this);
    const ResultPtr result = Exec(
        lease, "finish_run",
        Params().Text(id).Text(RunStatusName(status)).Optional(score).Text(reason).Int(finishedMs));
    return std::string(PQcmdTuples(result.get())) == "1";
}

bool PostgresStorage::RejudgeRun(const std::string& id, int claimedScore, bool guide, bool autoplay,
                                 std::int64_t receivedMs) {
    Lease lease(*this);
    const ResultPtr result =
        Exec(lease, "rejudge_run",
             Params().Text(id).Int(claimedScore).Bool(guide).Bool(autoplay).Int(receivedMs));
    return std::string(PQcmdTuples(result.get())) == "1";
}

std::vector<LeaderboardEntry> PostgresStorage::Leaderboard(std::size_t limit, Board board) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "leaderboard",
                                  Params().Bool(board == Board::Autoplay).Int(ClampedLimit(limit)));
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

std::optional<Standing> PostgresStorage::StandingOf(const std::string& player, Board board) {
    Lease lease(*this);
    const ResultPtr result =
        Exec(lease, "standing", Params().Bool(board == Board::Autoplay).Text(player));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    return Standing{static_cast<int>(Integer(result.get(), 0, 0)),
                    static_cast<int>(Integer(result.get(), 0, 1))};
}

std::string PostgresStorage::SessionKey(const std::string& fresh) {
    Lease lease(*this);
    Exec(lease, "keep_key", Params().Text(fresh));
    const ResultPtr result = Exec(lease, "read_key", Params());
    if (PQntuples(result.get()) == 0)
        throw StorageError("PostgreSQL: the session key was neither kept nor found");
    return Value(result.get(), 0, 0);
}

void PostgresStorage::ClearAddresses(std::int64_t beforeMs) {
    Lease lease(*this);
    for (const char* statement : {"clear_run_addresses", "clear_player_addresses", "clear_bans"})
        Exec(lease, statement, Params().Int(beforeMs));
}

void PostgresStorage::DropRefusedReplays(std::int64_t finishedBeforeMs) {
    Lease lease(*this);
    Exec(lease, "drop_refused_replays", Params().Int(finishedBeforeMs));
}

std::int64_t PostgresStorage::StoredReplayBytes(const std::string& player) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "stored_replay_bytes", Params().Text(player));
    return Integer(result.get(), 0, 0);
}

bool PostgresStorage::KeepReplay(const std::string& id, const std::string& replay) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "keep_replay", Params().Bytes(replay).Text(id));
    return std::strtol(PQcmdTuples(result.get()), nullptr, 10) > 0;
}

bool PostgresStorage::AddressBanned(const std::string& address, std::int64_t nowMs) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "address_banned", Params().Text(address).Int(nowMs));
    return PQntuples(result.get()) > 0;
}

std::vector<PlayerRecord> PostgresStorage::NamedWithoutKey() {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "named_without_key", Params());
    std::vector<PlayerRecord> players;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        players.push_back(ToPlayer(result.get(), row));
    return players;
}

std::vector<PlayerRuns> PostgresStorage::Players() {
    Lease lease(*this);
    const ResultPtr players = Exec(lease, "all_players", Params());
    std::vector<PlayerRuns> list;
    for (int row = 0; row < PQntuples(players.get()); ++row) {
        PlayerRuns entry{ToPlayer(players.get(), row), {}};
        const ResultPtr runs = Exec(lease, "runs_of", Params().Text(entry.player.id));
        for (int run = 0; run < PQntuples(runs.get()); ++run)
            entry.runs.push_back(ToRun(runs.get(), run));
        list.push_back(std::move(entry));
    }
    return list;
}

int PostgresStorage::RemoveRuns(const std::string& player, const std::string& reason,
                                std::int64_t nowMs) {
    Lease lease(*this);
    const ResultPtr result =
        Exec(lease, "remove_runs", Params().Text(player).Text(reason).Int(nowMs));
    return std::atoi(PQcmdTuples(result.get()));
}

bool PostgresStorage::BanPlayer(const std::string& player, std::int64_t untilMs) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "ban_player", Params().Text(player).Int(untilMs));
    return PQntuples(result.get()) > 0;
}

bool PostgresStorage::ReverifyRun(const std::string& id) {
    Lease lease(*this);
    const ResultPtr result = Exec(lease, "reverify_run", Params().Text(id));
    return std::string(PQcmdTuples(result.get())) == "1";
}

// --- Claims on pending runs ---

std::vector<Storage::ClaimableRun> PostgresStorage::ClaimableRuns(std::int64_t nowMs,
                                                                  std::size_t limit) {
    Lease lease(*this);
    const ResultPtr result =
        Exec(lease, "claimable_runs", Params().Int(nowMs).Int(ClampedLimit(limit)));
    std::vector<ClaimableRun> runs;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        ClaimableRun run;
        run.id = Value(result.get(), row, 0);
        run.player = Value(result.get(), row, 1);
        if (!IsNull(result.get(), row, 2)) run.address = Value(result.get(), row, 2);
        run.createdMs = Integer(result.get(), row, 3);
        runs.push_back(std::move(run));
    }
    return runs;
}

bool PostgresStorage::ClaimRun(const std::string& id, const std::string& claimant,
                               std::int64_t nowMs, std::int64_t untilMs) {
    Lease lease(*this);
    const ResultPtr result =
        Exec(lease, "claim_run", Params().Text(id).Text(claimant).Int(nowMs).Int(untilMs));
    return PQntuples(result.get()) == 1;
}

bool PostgresStorage::RenewClaim(const std::string& id, const std::string& claimant,
                                 std::int64_t untilMs) {
    Lease lease(*this);
    const ResultPtr result =
        Exec(lease, "renew_claim", Params().Text(id).Text(claimant).Int(untilMs));
    return std::string(PQcmdTuples(result.get())) == "1";
}

void PostgresStorage::ReleaseClaim(const std::string& id, const std::string& claimant) {
    Lease lease(*this);
    Exec(lease, "release_claim", Params().Text(id).Text(claimant));
}

int PostgresStorage::PendingRunsOf(const std::string& player, const std::string& exceptReplayHash) {
    Lease lease(*this);
    const ResultPtr result =
        Exec(lease, "pending_runs_of", Params().Text(player).Text(exceptReplayHash));
    return static_cast<int>(Integer(result.get(), 0, 0));
}

std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url) {
    return std::make_unique<PostgresStorage>(url);
}

}  // namespace server
