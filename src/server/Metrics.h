#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "server/Storage.h"

namespace server {

struct Verdict;

/// The routes by their pattern: a metric's label is one of these, never a path as sent.
enum class Route {
    Players,
    PlayerName,
    Runs,
    Run,
    Sessions,
    Leaderboard,
    Healthz,
    Metrics,
    Other,
    Count
};
Route RouteOf(std::string_view path);
/// "/v1/players/:id/name" and so on; "other" for a path no route serves.
const char* RouteName(Route route);

/// Why a run was refused, in a few kinds a metric may carry (the reason itself is free text).
enum class ReasonKind {
    Version,     // made by another version
    Malformed,   // the replay does not decode or parse, or has another seed
    FrameTimes,  // frame times no window keeps up
    Limits,      // over the time, processor or frame limits
    Unplayable,  // the child died or said nothing usable
    GameOvers,   // ends before, or goes on past, its game overs
    Score,       // scores other than claimed
    Other,
    Count
};
ReasonKind ReasonKindOf(std::string_view reason);
const char* ReasonKindName(ReasonKind kind);

/// The storage calls timed, one per Storage method.
enum class StorageOp {
    CreatePlayer,
    FindPlayer,
    SetName,
    NamedWithoutKey,
    AddRun,
    RejudgeRun,
    FindRun,
    PendingRunIds,
    FinishRun,
    Leaderboard,
    StandingOf,
    SessionKey,
    ClearAddresses,
    AddressBanned,
    Players,
    RemoveRuns,
    BanPlayer,
    ReverifyRun,
    ClaimableRuns,
    ClaimRun,
    RenewClaim,
    ReleaseClaim,
    PendingRunsOf,
    DropRefusedReplays,
    StoredReplayBytes,
    KeepReplay,
    Count
};
const char* StorageOpName(StorageOp op);

/// Counts of observations at or under each bound (cumulative once rendered), their sum and
/// number; every update is a few relaxed atomic adds.
class Histogram {
public:
    static constexpr std::size_t kMostBounds = 16;
    Histogram() = default;
    explicit Histogram(std::span<const double> bounds) { Init(bounds); }
    /// Before the first observation; at most kMostBounds, ascending.
    void Init(std::span<const double> bounds) {
        bounds_ = bounds.first(std::min(bounds.size(), kMostBounds));
    }
    void Observe(double seconds);
    /// The sample lines of `name` (already declared) with `labels` ("a=\"b\"" or empty).
    void Render(std::string& out, std::string_view name, std::string_view labels) const;

private:
    std::span<const double> bounds_;
    std::array<std::atomic<std::uint64_t>, kMostBounds + 1> counts_{};  // the last: past all
    std::atomic<std::uint64_t> sumNanos_{0};
};

/// The process's figures, read by GET /metrics.
class Metrics {
public:
    static Metrics& Get();

    void Request(std::string_view method, Route route, int status, double seconds);
    void Judged(const Verdict& verdict, double seconds);
    void StorageCall(StorageOp op, double seconds, bool failed);
    void ChildStarted() { children_.fetch_add(1, std::memory_order_relaxed); }
    void ChildEnded() { children_.fetch_sub(1, std::memory_order_relaxed); }
    std::int64_t Children() const { return children_.load(std::memory_order_relaxed); }

    /// The exposition text; `pending` is the runs waiting for a turn as the verifier sees them.
    std::string Render(std::int64_t pending) const;

private:
    Metrics();
    static constexpr std::size_t kMethods = 5;  // GET, POST, PUT, OPTIONS, any other
    static constexpr int kLowestStatus = 100, kStatuses = 500;
    static constexpr auto kRoutes = static_cast<std::size_t>(Route::Count);
    static constexpr auto kOps = static_cast<std::size_t>(StorageOp::Count);
    static constexpr auto kReasons = static_cast<std::size_t>(ReasonKind::Count);

    std::array<std::array<std::array<std::atomic<std::uint64_t>, kStatuses>, kMethods>, kRoutes>
        requests_{};
    std::array<Histogram, kRoutes> requestTime_;
    Histogram verifyTime_;
    std::atomic<std::uint64_t> accepted_{0};
    std::array<std::atomic<std::uint64_t>, kReasons> refused_{};
    std::atomic<std::int64_t> children_{0};
    std::array<Histogram, kOps> storageTime_;
    std::array<std::atomic<std::uint64_t>, kOps> storageErrors_{};
};

/// Marks the start of the request this thread serves next (the HTTP layer's first look at it).
void RequestStarted();
/// Counts and logs (at debug) the request this thread served, timed from RequestStarted; and
/// once a minute logs a summary of the requests since the last one (at info).
void RequestFinished(std::string_view method, std::string_view path, int status,
                     const std::string& remoteAddress);
/// The same for an HTTP layer that timed the request itself (one that reads requests on another
/// thread than it answers them on).
void RequestFinished(std::string_view method, std::string_view path, int status,
                     const std::string& remoteAddress, double seconds);

/// Around one play of a run: counts its child while it runs, times it, and counts and logs (at
/// info) its verdict.
class PlayTimer {
public:
    PlayTimer();
    ~PlayTimer();
    PlayTimer(const PlayTimer&) = delete;
    PlayTimer& operator=(const PlayTimer&) = delete;
    void ChildStarted();
    void ChildEnded();
    /// A verdict reached (not a play left pending).
    void Judged(const std::string& runId, const Verdict& verdict);

private:
    std::chrono::steady_clock::time_point began_;
    bool childRunning_ = false;
};

/// GET /healthz: the store asked a trivial question.
struct Health {
    int status = 200;
    int retryAfterSeconds = 0;
    std::string body;  // JSON
};
Health CheckHealth(Storage& storage, std::size_t busyRuns);

/// `inner` with every call timed into the metrics, by operation.
std::unique_ptr<Storage> TimedStorage(std::unique_ptr<Storage> inner);

/// Pending runs for the gauges: those the verifier counts busy less those being played.
std::int64_t PendingRuns(std::size_t busyRuns);

}  // namespace server
