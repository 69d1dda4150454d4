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
/// (opened on demand, each with the statements prepared) and gives it back. A connection that
/// broke is dropped, and the next call opens a fresh one.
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
    bool SetName(const std::string& player, const std::string& name) override;
    AddResult AddRun(const RunRecord& run) override;
    std::optional<RunRecord> FindRun(const std::string& id) override;
    std::vector<std::string> PendingRunIds(std::size_t limit) override;
    bool FinishRun(const std::string& id, RunStatus status, std::optional<int> score,
                   const std::string& reason, std::int64_t finishedMs) override;
    std::vector<LeaderboardEntry> Leaderboard(std::size_t limit) override;
    std::optional<Standing> StandingOf(const std::string& player) override;

    /// The schema version this server creates and reads.
    static constexpr int kSchemaVersion = 1;

private:
    class Lease;
    friend class Lease;

    pg_conn* Connect();
    void Migrate(pg_conn* connection);
    static void Prepare(pg_conn* connection);
    pg_conn* Borrow();
    void GiveBack(pg_conn* connection);

    std::string url_;
    std::string shownUrl_;  // the URL without its password, for messages
    std::mutex mutex_;
    std::vector<pg_conn*> idle_;
};

}  // namespace server
