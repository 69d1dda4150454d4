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
/// server answers the request that met it with a 500 and goes on, or with a 503 and a
/// Retry-After when the database was out of reach (down, restarting, not answering).
class StorageError : public std::runtime_error {
public:
    enum class Kind { Failed, Unavailable };
    explicit StorageError(const std::string& what, Kind kind = Kind::Failed)
        : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }
    bool Unavailable() const { return kind_ == Kind::Unavailable; }

private:
    Kind kind_;
};

struct PlayerRecord {
    std::string id;          // 32 lowercase hex digits
    std::string salt;        // 32 lowercase hex digits
    std::string secretHash;  // SHA-256 of salt bytes then secret bytes, 64 lowercase hex digits
    std::optional<std::string> name;
    std::int64_t createdMs = 0;  // Unix time in milliseconds
    /// The address it signed up from, truncated (TruncatedAddress); empty once cleared.
    std::string address;
    /// Barred by an administrator: every request it authenticates is refused.
    bool banned = false;
};

/// The two boards: players' own runs, and the game's built-in player's (--autoplay) runs.
enum class Board { Players, Autoplay };

/// Stored: kept as received but not played, since its claim is at or below the player's own
/// verified best on its board and so could not change the board.
enum class RunStatus { Pending, Accepted, Refused, Stored };

/// "players" or "autoplay"; the board a name stands for, empty for any other text.
const char* BoardName(Board board);
std::optional<Board> BoardFromName(const std::string& name);

/// "pending", "accepted", "refused", "stored": also the text a store keeps.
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
    std::optional<int> score;     // what the replay gave, once played again
    std::string reason;           // why it was refused; empty otherwise
    std::int64_t createdMs = 0;   // when it was received (or received again, to be re-judged)
    std::int64_t finishedMs = 0;  // when it was accepted or refused; 0 while pending
    /// The session it was played on; empty for runs sent before sessions.
    std::string session;
    bool autoplay = false;  // ranked on Board::Autoplay only
    /// The address it came from, truncated; empty once cleared.
    std::string address;
};

/// A player and their runs (without their replays), for the administrator.
struct PlayerRuns {
    PlayerRecord player;
    std::vector<RunRecord> runs;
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
    enum class NameResult { Set, NoPlayer, Taken };
    /// Sets the display name and its key (what look-alike names share); Taken when another
    /// player's name has that key.
    virtual NameResult SetName(const std::string& player, const std::string& name,
                               const std::string& key) = 0;
    /// Players whose name has no key yet (named before names had keys).
    virtual std::vector<PlayerRecord> NamedWithoutKey() = 0;

    /// Stores `run` unless it clashes with a stored one: the same session, the same replayHash
    /// among runs with a session (anyone's), or the same player and replayHash. Then a run it
    /// clashes with (one of the same session first) is returned untouched and `created` is
    /// false. A run is stored once, whatever the number of threads sending it at once.
    struct AddResult {
        RunRecord run;
        bool created = false;
    };
    virtual AddResult AddRun(const RunRecord& run) = 0;
    /// A refused run sent again with another claim: pending again with that claim, received
    /// at `receivedMs`. False when it is not (or no longer) refused.
    virtual bool RejudgeRun(const std::string& id, int claimedScore, bool guide, bool autoplay,
                            std::int64_t receivedMs) = 0;
    virtual std::optional<RunRecord> FindRun(const std::string& id) = 0;
    /// The ids of pending runs, oldest first, at most `limit`: what the verifier picks up again
    /// (their replays are read when each one's turn comes).
    virtual std::vector<std::string> PendingRunIds(std::size_t limit) = 0;
    /// Records the outcome of a pending run; false when it is not (or no longer) pending.
    virtual bool FinishRun(const std::string& id, RunStatus status, std::optional<int> score,
                           const std::string& reason, std::int64_t finishedMs) = 0;

    /// The best `limit` players on `board` by their best accepted score there, one entry each;
    /// equal scores rank by the run received first (createdMs), then by run id. Ranks count
    /// from 1 with no ties.
    virtual std::vector<LeaderboardEntry> Leaderboard(std::size_t limit,
                                                      Board board = Board::Players) = 0;
    /// The player's rank (as Leaderboard counts it) and best accepted score on `board`; empty
    /// before their first accepted run there.
    virtual std::optional<Standing> StandingOf(const std::string& player,
                                               Board board = Board::Players) = 0;

    /// The key sessions are signed with: the one stored, or `fresh` stored when there is none
    /// yet (servers sharing the store agree on the first one kept).
    virtual std::string SessionKey(const std::string& fresh) = 0;
    /// Forgets the addresses of runs and players received before `beforeMs`, and bans that
    /// ended by then.
    virtual void ClearAddresses(std::int64_t beforeMs) = 0;
    /// Drops the replays of runs refused before `finishedBeforeMs`; their verdicts stay.
    virtual void DropRefusedReplays(std::int64_t finishedBeforeMs) = 0;
    /// The bytes of replay the player's runs keep.
    virtual std::int64_t StoredReplayBytes(const std::string& player) = 0;
    /// Gives a run whose replay was dropped its replay again (the same game sent again);
    /// false when it has one.
    virtual bool KeepReplay(const std::string& id, const std::string& replay) = 0;
    /// Whether sign-ups from the truncated `address` are barred at `nowMs`.
    virtual bool AddressBanned(const std::string& address, std::int64_t nowMs) = 0;

    /// For the administrator: every player, oldest first, with their runs.
    virtual std::vector<PlayerRuns> Players() = 0;
    /// Takes the player's runs off the boards (refused, for `reason`); how many it took.
    virtual int RemoveRuns(const std::string& player, const std::string& reason,
                           std::int64_t nowMs) = 0;
    /// Bars the player, and sign-ups from the addresses they and their runs came from until
    /// `untilMs`; false when there is no such player.
    virtual bool BanPlayer(const std::string& player, std::int64_t untilMs) = 0;
    /// Puts a finished run back to pending, to be verified again; false when there is no such
    /// run.
    virtual bool ReverifyRun(const std::string& id) = 0;

    // --- Claims on pending runs: the verifier plays a run only while it holds its claim, so
    // servers sharing a store never play one run at once, and a dead server's claims lapse. ---

    /// A pending run nobody holds a live claim on.
    struct ClaimableRun {
        std::string id;
        std::string player;
        std::string address;  // truncated; empty when unknown or cleared
        std::int64_t createdMs = 0;
    };
    /// Pending runs unclaimed at `nowMs` (or whose claim ended by then), at most `limit`: every
    /// player's oldest first, then every player's second oldest, and so on, each rank oldest
    /// first. So a player with one run waiting is among them however many others wait.
    virtual std::vector<ClaimableRun> ClaimableRuns(std::int64_t nowMs, std::size_t limit) = 0;
    /// Claims the pending run for `claimant` until `untilMs`, unless someone else holds a claim
    /// on it past `nowMs` (or is claiming it at this moment); true when claimed.
    virtual bool ClaimRun(const std::string& id, const std::string& claimant, std::int64_t nowMs,
                          std::int64_t untilMs) = 0;
    /// Extends the claimant's claim; false when it holds it no more (the run is finished, or
    /// was taken by another after the claim lapsed).
    virtual bool RenewClaim(const std::string& id, const std::string& claimant,
                            std::int64_t untilMs) = 0;
    /// Gives up the claimant's claim at once: its player could not start, or it is finished
    /// (and a run put back to pending later is free to take straight away).
    virtual void ReleaseClaim(const std::string& id, const std::string& claimant) = 0;
    /// How many runs of the player are pending, leaving out any with `exceptReplayHash` (the
    /// run being sent again).
    virtual int PendingRunsOf(const std::string& player, const std::string& exceptReplayHash) = 0;
};

/// SQLite in `file` (created with its folder when missing): WAL mode, a busy timeout.
std::unique_ptr<Storage> OpenSqliteStorage(const std::filesystem::path& file);
/// PostgreSQL at `url` (postgresql://...); throws StorageError when it cannot connect.
std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url);
/// Copies the SQLite store in `from` to `to` as it stands at one moment, through SQLite's
/// online backup while servers go on writing to it: into a temporary beside `to`, renamed into
/// place once complete. Throws StorageError saying why it could not.
void BackupSqlite(const std::filesystem::path& from, const std::filesystem::path& to);
/// By the scheme of `database`: postgresql:// or postgres:// opens PostgreSQL; empty opens
/// SQLite in dataDir/leaderboard.sqlite3. Anything else throws StorageError naming it.
std::unique_ptr<Storage> OpenStorage(const std::string& database,
                                     const std::filesystem::path& dataDir);

}  // namespace server
