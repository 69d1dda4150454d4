#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "server/Storage.h"

struct pg_conn;

namespace server {

/// Storage in a PostgreSQL database over libpq. Opening creates or migrates the schema in one
/// transaction under an advisory lock, so servers starting together on one database take turns.
/// libpq connections are not shared between threads: each call borrows one from a small pool
/// (opened on demand, each with the statements prepared) and gives it back. A statement that
/// meets a broken connection (the database restarted) is tried once more on a fresh one, the
/// other pooled connections dropped with it; while the database is out of reach, calls throw
/// StorageError of kind Unavailable.
class PostgresStorage final : public Storage {
public:
    /// Connects to `url` (postgresql://user@host:port/db) and brings the schema up to date;
    /// throws StorageError, saying why, when it cannot.
    explicit PostgresStorage(std::string url);
    ~PostgresStorage() override;
    PostgresStorage(const PostgresStorage&) = delete;
    PostgresStorage& operator=(const PostgresStorage&) = delete;

    void CreatePlayer(const PlayerRecord& player) override;
    std::optional<PlayerRecord> FindPlayer(const std::string& id) override;
    NameResult SetName(const std::string& player, const std::string& name,
                       const std::string& key) override;
    std::vector<PlayerRecord> NamedWithoutKey() override;
    AddResult AddRun(const RunRecord& run) override;
    bool RejudgeRun(const std::string& id, int claimedScore, bool guide, bool autoplay,
                    std::int64_t receivedMs) override;
    std::optional<RunRecord> FindRun(const std::string& id) override;
    std::vector<std::string> PendingRunIds(std::size_t limit) override;
    bool FinishRun(const std::string& id, RunStatus status, std::optional<int> score,
                   const std::string& reason, std::int64_t finishedMs) override;
    std::vector<LeaderboardEntry> Leaderboard(std::size_t limit, Board board) override;
    std::optional<Standing> StandingOf(const std::string& player, Board board) override;
    std::string SessionKey(const std::string& fresh) override;
    void ClearAddresses(std::int64_t beforeMs) override;
    void DropRefusedReplays(std::int64_t finishedBeforeMs) override;
    std::int64_t StoredReplayBytes(const std::string& player) override;
    bool KeepReplay(const std::string& id, const std::string& replay) override;
    bool AddressBanned(const std::string& address, std::int64_t nowMs) override;
    std::vector<PlayerRuns> Players() override;
    int RemoveRuns(const std::string& player, const std::string& reason,
                   std::int64_t nowMs) override;
    bool BanPlayer(const std::string& player, std::int64_t untilMs) override;
    bool ReverifyRun(const std::string& id) override;
    // Claims on pending runs
    std::vector<ClaimableRun> ClaimableRuns(std::int64_t nowMs, std::size_t limit) override;
    bool ClaimRun(const std::string& id, const std::string& claimant, std::int64_t nowMs,
                  std::int64_t untilMs) override;
    bool RenewClaim(const std::string& id, const std::string& claimant,
                    std::int64_t untilMs) override;
    void ReleaseClaim(const std::string& id, const std::string& claimant) override;
    int PendingRunsOf(const std::string& player, const std::string& exceptReplayHash) override;

private:
    class Lease;
    friend class Lease;

    pg_conn* Connect();
    void Migrate(pg_conn* connection);
    static void Prepare(pg_conn* connection);
    pg_conn* Borrow();
    void GiveBack(pg_conn* connection);
    void DropIdle();

    std::string url_;
    std::string shownUrl_;  // the URL without its password, for messages
    std::mutex mutex_;
    std::vector<pg_conn*> idle_;
};

}  // namespace server
