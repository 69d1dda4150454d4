#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

/// Anything the database refused or could not do: the message says what, for the log. The
/// server answers the request that met it with a 500 and goes on.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PlayerRecord {
    std::string id;          // 32 lowercase hex digits
    std::string salt;        // 32 lowercase hex digits
    std::string secretHash;  // SHA-256 of salt bytes then secret bytes, 64 lowercase hex digits
    std::optional<std::string> name;
    std::int64_t createdMs = 0;  // Unix time in milliseconds
};

enum class RunStatus { Pending, Accepted, Refused };

/// "pending", "accepted", "refused": also the text a store keeps.
const char* RunStatusName(RunStatus status);
/// The status a name stands for; empty for any other text.
std::optional<RunStatus> RunStatusFromName(const std::string& name);

struct RunRecord {
    std::string id;          // 32 lowercase hex digits
    std::string player;      // a PlayerRecord::id
    std::string replayHash;  // SHA-256 of the inflated replay text, 64 lowercase hex digits
    std::string version;
    std::uint32_t seed = 0;
    int claimedScore = 0;
    int games = 0;
    bool guide = false;
    std::string replay;  // the replay text as sent, still zlib-compressed (binary bytes)
    RunStatus status = RunStatus::Pending;
    std::optional<int> score;  // what the replay gave, once played again
    std::string reason;        // why it was refused; empty otherwise
    std::int64_t createdMs = 0;
    std::int64_t finishedMs = 0;  // when it was accepted or refused; 0 while pending
};

struct LeaderboardEntry {
    int rank = 0;  // 1 for the best
    std::string player;
    std::optional<std::string> name;
    int score = 0;
};

struct Standing {
    int rank = 0;
    int best = 0;
};

/// What the server keeps: players, their names, runs and their states, and the leaderboard
/// over the accepted runs. Each implementation creates and migrates its own schema when opened
/// (a schema_version table), uses prepared statements only and keeps its SQL to itself. Every
/// call may come from any of the server's threads at once; failures throw StorageError.
class Storage {
public:
    virtual ~Storage() = default;

    /// Adds a new player; the id is fresh (a clash throws).
    virtual void CreatePlayer(const PlayerRecord& player) = 0;
    virtual std::optional<PlayerRecord> FindPlayer(const std::string& id) = 0;
    /// Sets the display name; false when there is no such player.
    virtual bool SetName(const std::string& player, const std::string& name) = 0;

    /// Stores `run` unless its player already sent a run with the same replayHash: then that
    /// run is returned untouched and `created` is false. A run is stored once, whatever the
    /// number of threads sending it at the same moment.
    struct AddResult {
        RunRecord run;
        bool created = false;
    };
    virtual AddResult AddRun(const RunRecord& run) = 0;
    virtual std::optional<RunRecord> FindRun(const std::string& id) = 0;
    /// The ids of pending runs, oldest first, at most `limit`: what the verifier picks up again
    /// (their replays are read when each one's turn comes).
    virtual std::vector<std::string> PendingRunIds(std::size_t limit) = 0;
    /// Records the outcome of a pending run; false when it is not (or no longer) pending.
    virtual bool FinishRun(const std::string& id, RunStatus status, std::optional<int> score,
                           const std::string& reason, std::int64_t finishedMs) = 0;

    /// The best `limit` players by their best accepted score, one entry each; equal scores rank
    /// by the earlier finishedMs, then by player id. Ranks count from 1 with no ties.
    virtual std::vector<LeaderboardEntry> Leaderboard(std::size_t limit) = 0;
    /// The player's rank (as Leaderboard counts it) and best accepted score; empty before their
    /// first accepted run.
    virtual std::optional<Standing> StandingOf(const std::string& player) = 0;
};

/// SQLite in `file` (created with its folder when missing): WAL mode, a busy timeout.
std::unique_ptr<Storage> OpenSqliteStorage(const std::filesystem::path& file);
/// PostgreSQL at `url` (postgresql://...); throws StorageError when it cannot connect.
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url);
/// By the scheme of `database`: postgresql:// or postgres:// opens PostgreSQL; empty opens
/// SQLite in dataDir/leaderboard.sqlite3. Anything else throws StorageError naming it.
std::unique_ptr<Storage> OpenStorage(const std::string& database,
                                     const std::filesystem::path& dataDir);

}  // namespace server
