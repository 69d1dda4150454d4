/*
 * Counts and times requests, verifications and store calls, and renders them as Prometheus text.
 * RequestFinished feeds the request tables and the per-minute summary, PlayTimer the verdicts and
 * the gauge of children, and the Timed wrapper the store's figures; the totals sit in the one
 * Metrics object that Get returns. Counters are relaxed atomics read one by one, so a page
 * rendered under load may mix slightly different moments. RequestStarted and the RequestFinished
 * without a seconds argument must run on the same thread, because the start time is thread-local.
 */
#include "server/Metrics.h"

#include <cstdio>

#include "server/Log.h"
#include "server/Server.h"
#include "server/Verifier.h"

namespace server {

namespace {
using Clock = std::chrono::steady_clock;

// Upper bounds in seconds. They must ascend, since Histogram::Observe stops at the first bound
// that is not below the value; anything past the last goes into an extra bucket, so 13 bounds need
// 14 counters.
constexpr double kRequestBounds[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                     0.25,  0.5,    1,     2.5,  5,     10};
// A whole game takes seconds to play again; a long one minutes, up to the 300 s bound.
constexpr double kVerifyBounds[] = {0.1, 0.25, 0.5, 1, 2.5, 5, 10, 20, 30, 60, 120, 300};
constexpr double kStorageBounds[] = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                     0.025,  0.05,    0.1,    0.25,  0.5,    1,     5};

double SecondsSince(Clock::time_point began) {
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// Folds the method into a fixed index, so that a client inventing methods cannot add new series.
// HEAD and DELETE share index 4, "other". The numbers are positions in kMethodNames and must
// change together with it.
std::size_t MethodIndex(std::string_view method) {
    if (method == "GET") return 0;
    if (method == "POST") return 1;
    if (method == "PUT") return 2;
    if (method == "OPTIONS") return 3;
    return 4;
}
constexpr const char* kMethodNames[] = {"GET", "POST", "PUT", "OPTIONS", "other"};

// Nine significant digits without padding: 0.0025 stays 0.0025, and whole counts below 1e9 print
// in full.
void AppendNumber(std::string& out, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    out += text;
}

// Writes the HELP and TYPE lines that head a metric's samples. Render calls it once per metric
// name, ahead of the samples, as the text format requires.
void Declare(std::string& out, std::string_view name, std::string_view type,
             std::string_view help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// `labels` is already formatted as key="value" pairs joined by commas; when it is empty the braces
// are left out altogether.
void Sample(std::string& out, std::string_view name, std::string_view labels, double value) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    AppendNumber(out, value);
    out += '\n';
}

std::string Label(std::string_view key, std::string_view value) {
    // Every value is one of ours (a route pattern, a kind, a method), with no quote to escape.
    return std::string(key) + "=\"" + std::string(value) + "\"";
}

// Requests since the last per-minute summary.
struct Window {
    // Steady-clock milliseconds at which the current window began; 0 means that no request has
    // finished yet.
    std::atomic<std::int64_t> startMs{0};
    std::atomic<std::uint64_t> count{0}, s2xx{0}, s4xx{0}, s5xx{0}, slowestMicros{0};
};
Window gWindow;

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// The default time point means "no start noted". RequestFinished puts it back after use, so that a
// later request on the same thread cannot inherit an old start.
thread_local Clock::time_point tRequestStart{};
}  // namespace

// Maps a path to one of a fixed set of routes, so that ids never reach a metric label. The
// comparison is exact: a trailing slash or a query string left on the path changes the outcome,
// usually to Other.
Route RouteOf(std::string_view path) {
    constexpr std::string_view kPlayers = "/v1/players/", kRuns = "/v1/runs/";
    if (path == "/v1/players") return Route::Players;
    if (path == "/v1/runs") return Route::Runs;
    if (path == "/v1/sessions") return Route::Sessions;
    if (path == "/v1/leaderboard") return Route::Leaderboard;
    if (path == "/healthz") return Route::Healthz;
    if (path == "/metrics") return Route::Metrics;
    if (path.starts_with(kPlayers)) {
        const std::string_view rest = path.substr(kPlayers.size());
        const std::size_t slash = rest.find('/');
        // The id must be non-empty and "/name" must be all that follows it. For
        // "/v1/players/ab/name" rest is "ab/name" and slash is 2, which matches;
        // "/v1/players//name" has slash 0 and "/v1/players/a/b/name" leaves "/b/name", so both
        // fall through to Other.
        if (slash != 0 && slash != std::string_view::npos && rest.substr(slash) == "/name")
            return Route::PlayerName;
    }
    // Needs at least one character after the prefix and no further slash: "/v1/runs/ab" is a Run,
    // while "/v1/runs/" and "/v1/runs/ab/x" are not.
    if (path.starts_with(kRuns) && path.size() > kRuns.size() &&
        path.find('/', kRuns.size()) == std::string_view::npos)
        return Route::Run;
    return Route::Other;
}

const char* RouteName(Route route) {
    switch (route) {
        case Route::Players:
            return "/v1/players";
        case Route::PlayerName:
            return "/v1/players/:id/name";
        case Route::Runs:
            return "/v1/runs";
        case Route::Run:
            return "/v1/runs/:id";
        case Route::Sessions:
            return "/v1/sessions";
        case Route::Leaderboard:
            return "/v1/leaderboard";
        case Route::Healthz:
            return "/healthz";
        case Route::Metrics:
            return "/metrics";
        // Count is only the number of routes and no route itself; it is listed so that the switch
        // names each enumerator, and shares the text "other".
        case Route::Other:
        case Route::Count:
            break;
    }
    return "other";
}

// Sorts a refusal's free text into a small set of kinds by looking for known phrases,
// case-sensitively. The first match wins, so order matters: a reason holding both "frame limit"
// and "seed" counts as Limits, not Malformed. Rewording a refusal elsewhere can silently move it
// to Other, so the phrases here have to follow.
ReasonKind ReasonKindOf(std::string_view reason) {
    const auto has = [&](std::string_view part) { return reason.find(part) != reason.npos; };
    if (reason.starts_with("the run was made by version")) return ReasonKind::Version;
    if (reason.starts_with("the replay scores")) return ReasonKind::Score;
    if (has("frame times")) return ReasonKind::FrameTimes;
    if (has("took longer than") || has("took more than") || has("frame limit") || has("runs past"))
        return ReasonKind::Limits;
    if (has("game over")) return ReasonKind::GameOvers;
    if (has("could not be played")) return ReasonKind::Unplayable;
    if (has("does not parse") || has("seed") || has("zlib") || has("base64") || has("inflate") ||
        has("replay is empty") || has("has no frame"))
        return ReasonKind::Malformed;
    return ReasonKind::Other;
}

const char* ReasonKindName(ReasonKind kind) {
    switch (kind) {
        case ReasonKind::Version:
            return "version";
        case ReasonKind::Malformed:
            return "malformed";
        case ReasonKind::FrameTimes:
            return "frame_times";
        case ReasonKind::Limits:
            return "limits";
        case ReasonKind::Unplayable:
            return "unplayable";
        case ReasonKind::GameOvers:
            return "game_overs";
        case ReasonKind::Score:
            return "score";
        case ReasonKind::Other:
        case ReasonKind::Count:
            break;
    }
    return "other";
}

// The names are indexed by the enumerator's value, so they must stand in StorageOp's order. The
// assertion below checks only that the counts agree: two swapped names would still compile and
// mislabel both operations.
const char* StorageOpName(StorageOp op) {
    constexpr const char* kNames[] = {"create_player",
                                      "find_player",
                                      "set_name",
                                      "named_without_key",
                                      "add_run",
                                      "rejudge_run",
                                      "find_run",
                                      "pending_run_ids",
                                      "finish_run",
                                      "leaderboard",
                                      "standing_of",
                                      "session_key",
                                      "clear_addresses",
                                      "address_banned",
                                      "players",
                                      "remove_runs",
                                      "ban_player",
                                      "reverify_run",
                                      "claimable_runs",
                                      "claim_run",
                                      "renew_claim",
                                      "release_claim",
                                      "pending_runs_of",
                                      "drop_refused_replays",
                                      "stored_replay_bytes",
                                      "keep_replay"};
    static_assert(std::size(kNames) == static_cast<std::size_t>(StorageOp::Count));
    const auto index = static_cast<std::size_t>(op);
    return index < std::size(kNames) ? kNames[index] : "other";
}

void Histogram::Observe(double seconds) {
    // Written as a negated comparison so that NaN, for which every comparison is false, becomes 0
    // along with negative times.
    if (!(seconds >= 0)) seconds = 0;
    std::size_t bucket = 0;
    // A value equal to a bound belongs to that bucket, as the "le" label promises. With the
    // request bounds, 0.003 passes 0.001 and 0.0025 and stops at index 2, the 0.005 bucket. A
    // value past them all ends at index bounds_.size(), the +Inf bucket.
    while (bucket < bounds_.size() && seconds > bounds_[bucket])
        ++bucket;
    counts_[bucket].fetch_add(1, std::memory_order_relaxed);
    // The sum is kept in whole nanoseconds so that it can be added to with one integer operation;
    // Render divides it back into seconds.
    sumNanos_.fetch_add(static_cast<std::uint64_t>(seconds * 1e9), std::memory_order_relaxed);
}

// Each counter holds only its own bucket, but the format wants running totals, so they are added
// up here: counts of 2, 1 and 0 come out as 2, 3 and 3.
void Histogram::Render(std::string& out, std::string_view name, std::string_view labels) const {
    const std::string bucketName = std::string(name) + "_bucket";
    // The bound's label follows any others, so the comma belongs to the prefix and vanishes when
    // there are none.
    const std::string prefix = labels.empty() ? "" : std::string(labels) + ",";
    std::uint64_t total = 0;
    char bound[32];
    for (std::size_t i = 0; i < bounds_.size(); ++i) {
        total += counts_[i].load(std::memory_order_relaxed);
        std::snprintf(bound, sizeof bound, "%.9g", bounds_[i]);
        Sample(out, bucketName, prefix + "le=\"" + bound + "\"", static_cast<double>(total));
    }
    // The same total serves the +Inf bucket and _count, which must be equal; a separate counter
    // could differ while Observe runs on another thread. The sum is read on its own and may be an
    // observation or so apart from it.
    total += counts_[bounds_.size()].load(std::memory_order_relaxed);
    Sample(out, bucketName, prefix + "le=\"+Inf\"", static_cast<double>(total));
    Sample(out, std::string(name) + "_sum", labels,
           static_cast<double>(sumNanos_.load(std::memory_order_relaxed)) / 1e9);
    Sample(out, std::string(name) + "_count", labels, static_cast<double>(total));
}

// The instance is built on first use, and the language makes that happen once even if several
// threads arrive together. Its constructor hands out the bounds, so no histogram reached through
// here is observed without them.
Metrics& Metrics::Get() {
    static Metrics metrics;
    return metrics;
}

Metrics::Metrics() : verifyTime_(kVerifyBounds) {
    for (auto& histogram : requestTime_)
        histogram.Init(kRequestBounds);
    for (auto& histogram : storageTime_)
        histogram.Init(kStorageBounds);
}

void Metrics::Request(std::string_view method, Route route, int status, double seconds) {
    // The tables hold kStatuses codes starting at kLowestStatus. A status outside them, such as 0,
    // is counted as 500 instead of indexing past the array.
    if (status < kLowestStatus || status >= kLowestStatus + kStatuses) status = 500;
    // A route number past the table is counted in its last row, for the same reason.
    const auto routeIndex = std::min(static_cast<std::size_t>(route), kRoutes - 1);
    requests_[routeIndex][MethodIndex(method)][static_cast<std::size_t>(status - kLowestStatus)]
        .fetch_add(1, std::memory_order_relaxed);
    requestTime_[routeIndex].Observe(seconds);
}

// The time is recorded for each verdict, whatever its status. The counters take only Accepted and
// Refused, so the histogram's count can exceed the two together. Refusals are split by the kind
// that ReasonKindOf reads from the text.
void Metrics::Judged(const Verdict& verdict, double seconds) {
    verifyTime_.Observe(seconds);
    if (verdict.status == RunStatus::Accepted)
        accepted_.fetch_add(1, std::memory_order_relaxed);
    else if (verdict.status == RunStatus::Refused)
        refused_[static_cast<std::size_t>(ReasonKindOf(verdict.reason))].fetch_add(
            1, std::memory_order_relaxed);
}

// A failed call is timed like any other and counted as an error besides, so the histogram's count
// covers failures too.
void Metrics::StorageCall(StorageOp op, double seconds, bool failed) {
    const auto index = std::min(static_cast<std::size_t>(op), kOps - 1);
    storageTime_[index].Observe(seconds);
    if (failed) storageErrors_[index].fetch_add(1, std::memory_order_relaxed);
}

// `pending` is passed in because this object does not track the queue; all the other figures come
// from its own counters. Reading resets nothing, so rendering again or from several threads loses
// no counts.
std::string Metrics::Render(std::int64_t pending) const {
    std::string out;
    out.reserve(32 * 1024);

    constexpr std::string_view kRequests = "drop_eleven_http_requests_total";
    Declare(out, kRequests, "counter", "HTTP requests answered, by method, route and status.");
    // Only combinations seen at least once are written: the grid of methods, routes and statuses
    // is mostly empty, and its zeros would swell the page.
    for (std::size_t route = 0; route < kRoutes; ++route)
        for (std::size_t method = 0; method < kMethods; ++method)
            for (int status = 0; status < kStatuses; ++status)
                if (const std::uint64_t n =
                        requests_[route][method][static_cast<std::size_t>(status)].load(
                            std::memory_order_relaxed))
                    Sample(out, kRequests,
                           Label("method", kMethodNames[method]) + "," +
                               Label("route", RouteName(static_cast<Route>(route))) + "," +
                               Label("status", std::to_string(status + kLowestStatus)),
                           static_cast<double>(n));

    constexpr std::string_view kRequestTime = "drop_eleven_http_request_duration_seconds";
    Declare(out, kRequestTime, "histogram", "Time to answer an HTTP request, by route.");
    for (std::size_t route = 0; route < kRoutes; ++route)
        requestTime_[route].Render(out, kRequestTime,
                                   Label("route", RouteName(static_cast<Route>(route))));

    constexpr std::string_view kVerifyTime = "drop_eleven_verify_duration_seconds";
    Declare(out, kVerifyTime, "histogram", "Time to play a run again and judge it.");
    verifyTime_.Render(out, kVerifyTime, "");

    Declare(out, "drop_eleven_runs_pending", "gauge",
            "Runs waiting for their turn to be played, as this server's verifier sees them.");
    Sample(out, "drop_eleven_runs_pending", "", static_cast<double>(pending));

    Declare(out, "drop_eleven_runs_verified_total", "counter",
            "Runs played again here and accepted.");
    Sample(out, "drop_eleven_runs_verified_total", "",
           static_cast<double>(accepted_.load(std::memory_order_relaxed)));

    constexpr std::string_view kRefused = "drop_eleven_runs_refused_total";
    Declare(out, kRefused, "counter", "Runs played again here and refused, by kind of reason.");
    // Unlike the request counts, zeros are written here too, so that each kind has a series from
    // the first reading on, before any refusal of that kind.
    for (std::size_t kind = 0; kind < kReasons; ++kind)
        Sample(out, kRefused, Label("reason", ReasonKindName(static_cast<ReasonKind>(kind))),
               static_cast<double>(refused_[kind].load(std::memory_order_relaxed)));

    Declare(out, "drop_eleven_verify_children", "gauge",
            "Child processes playing runs again at this moment.");
    // A gauge, not a counter: it falls again as PlayTimer reports the end of a child.
    Sample(out, "drop_eleven_verify_children", "", static_cast<double>(Children()));

    constexpr std::string_view kStorageTime = "drop_eleven_storage_duration_seconds";
    Declare(out, kStorageTime, "histogram", "Time of each call to the store, by operation.");
    for (std::size_t op = 0; op < kOps; ++op)
        storageTime_[op].Render(out, kStorageTime,
                                Label("operation", StorageOpName(static_cast<StorageOp>(op))));

    constexpr std::string_view kStorageErrors = "drop_eleven_storage_errors_total";
    Declare(out, kStorageErrors, "counter", "Calls to the store that failed, by operation.");
    for (std::size_t op = 0; op < kOps; ++op)
        Sample(out, kStorageErrors, Label("operation", StorageOpName(static_cast<StorageOp>(op))),
               static_cast<double>(storageErrors_[op].load(std::memory_order_relaxed)));
    return out;
}

// Notes the start for the request this thread is working on. A second call before the finish
// replaces the first.
void RequestStarted() {
    tRequestStart = Clock::now();
}

void RequestFinished(std::string_view method, std::string_view path, int status,
                     const std::string& remoteAddress) {
    // A request the HTTP layer refused before its first look has no start: counted as instant.
    const double seconds = tRequestStart == Clock::time_point{} ? 0.0 : SecondsSince(tRequestStart);
    // Cleared only after the duration has been taken, and before handing over to the overload that
    // does the counting.
    tRequestStart = {};
    RequestFinished(method, path, status, remoteAddress, seconds);
}

// For callers that have timed the request themselves: it neither reads nor clears the thread's
// start time.
void RequestFinished(std::string_view method, std::string_view path, int status,
                     const std::string& remoteAddress, double seconds) {
    const Route route = RouteOf(path);
    Metrics::Get().Request(method, route, status, seconds);
    // Asked before the line is built, so that the route name and shortened address are not worked
    // out for each request when debug is off. The temporary LogLine writes itself at the end of
    // the statement.
    if (Logs(LogLevel::Debug))
        LogLine(LogLevel::Debug, "request")
            .Add("method", method)
            .Add("route", RouteName(route))
            .Add("status", status)
            .AddFixed("ms", seconds * 1000)
            .Add("address", TruncatedAddress(remoteAddress));

    gWindow.count.fetch_add(1, std::memory_order_relaxed);
    // Statuses in the 100s and 300s raise only the overall count, so the summary's ok,
    // client_errors and server_errors may add up to less than count.
    if (status >= 500)
        gWindow.s5xx.fetch_add(1, std::memory_order_relaxed);
    else if (status >= 400)
        gWindow.s4xx.fetch_add(1, std::memory_order_relaxed);
    else if (status >= 200 && status < 300)
        gWindow.s2xx.fetch_add(1, std::memory_order_relaxed);
    const auto micros = static_cast<std::uint64_t>(seconds * 1e6);
    std::uint64_t slowest = gWindow.slowestMicros.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. When the exchange fails, `slowest` is reloaded with the
    // current value and compared again, so the loop ends once this thread has stored its time or
    // another has stored one at least as long.
    while (micros > slowest && !gWindow.slowestMicros.compare_exchange_weak(
                                   slowest, micros, std::memory_order_relaxed)) {
    }
    // The first request past a minute writes the summary; an idle server writes none.
    const std::int64_t now = SteadyMs();
    std::int64_t start = gWindow.startMs.load(std::memory_order_relaxed);
    // The first request only opens the window; it has been counted above and shows in the first
    // summary. If the exchange fails, another thread has just opened it, which serves as well.
    if (start == 0) {
        gWindow.startMs.compare_exchange_strong(start, now, std::memory_order_relaxed);
        return;
    }
    // The exchange picks one writer: of several threads arriving past the minute, the one that
    // moves startMs on continues and the others return. With start 5000 and now 65000 the
    // difference is exactly 60000, which is enough.
    if (now - start < 60'000 ||
        !gWindow.startMs.compare_exchange_strong(start, now, std::memory_order_relaxed))
        return;
    // After a successful exchange `start` still holds the old beginning, so the seconds are the
    // window's true length, which may be well over 60 after a quiet spell. Each figure is read and
    // zeroed in one step so that no request is lost between the two; one finishing meanwhile may
    // have its figures split between two summaries.
    LogLine(LogLevel::Info, "requests")
        .AddFixed("seconds", static_cast<double>(now - start) / 1000)
        .Add("count", static_cast<std::int64_t>(gWindow.count.exchange(0)))
        .Add("ok", static_cast<std::int64_t>(gWindow.s2xx.exchange(0)))
        .Add("client_errors", static_cast<std::int64_t>(gWindow.s4xx.exchange(0)))
        .Add("server_errors", static_cast<std::int64_t>(gWindow.s5xx.exchange(0)))
        .AddFixed("slowest_ms", static_cast<double>(gWindow.slowestMicros.exchange(0)) / 1000);
}

// The clock runs from construction, so whatever happens between that and Judged counts towards the
// run's time, including any time before the child starts.
PlayTimer::PlayTimer() : began_(Clock::now()) {}

// Brings the gauge down when a run is abandoned without a verdict, for instance by an exception.
// After Judged or ChildEnded it does nothing.
PlayTimer::~PlayTimer() {
    ChildEnded();
}

// The flag makes this and ChildEnded count once per child however often they are called, which
// keeps the shared gauge from drifting: two starts in a row add 1, and an end without a start
// subtracts nothing.
void PlayTimer::ChildStarted() {
    if (childRunning_) return;
    childRunning_ = true;
    Metrics::Get().ChildStarted();
}

void PlayTimer::ChildEnded() {
    if (!childRunning_) return;
    childRunning_ = false;
    Metrics::Get().ChildEnded();
}

void PlayTimer::Judged(const std::string& runId, const Verdict& verdict) {
    // A run with a verdict no longer has a child at work, so the gauge falls here even if the
    // caller did not report the end.
    ChildEnded();
    const double seconds = SecondsSince(began_);
    Metrics::Get().Judged(verdict, seconds);
    // A named line, not a temporary, because some fields are conditional; it is written when the
    // function returns.
    LogLine line(LogLevel::Info, "verdict");
    line.Add("run", runId).Add("status", RunStatusName(verdict.status));
    if (verdict.status == RunStatus::Refused)
        line.Add("reason_kind", ReasonKindName(ReasonKindOf(verdict.reason)))
            .Add("reason", verdict.reason);
    // The score is optional, and the field is left out when there is none, so that a missing score
    // cannot be taken for 0.
    if (verdict.score) line.Add("score", *verdict.score);
    line.AddFixed("seconds", seconds);
}

// Takes the runs now being played off the busy ones: 5 busy with 2 children gives 3 waiting. The
// two numbers are read at different moments, so the difference may briefly be negative and is held
// at 0. The conversion to a signed type comes first, as an unsigned subtraction would wrap round.
std::int64_t PendingRuns(std::size_t busyRuns) {
    const auto busy = static_cast<std::int64_t>(busyRuns);
    return std::max<std::int64_t>(0, busy - Metrics::Get().Children());
}

Health CheckHealth(Storage& storage, std::size_t busyRuns) {
    Health health;
    // Only whether the look-up throws matters; its result is discarded. An exception derived from
    // std::exception becomes a 503 with a retry hint, and its text goes to the log but not into
    // the answer's body.
    try {
        // An id no player has: one indexed look-up that touches no row.
        (void)storage.FindPlayer(std::string(32, '0'));
    } catch (const std::exception& error) {
        LogLine(LogLevel::Warn, "health").Add("database", "unavailable").Add("error", error.what());
        health.status = 503;
        health.retryAfterSeconds = 5;
        health.body = R"({"database":"unavailable"})";
        return health;
    }
    // Built by hand, as only numbers are put in: 5 busy runs and 2 children give
    // {"database":"ok","pending":3,"verifying":2}.
    health.body = R"({"database":"ok","pending":)" + std::to_string(PendingRuns(busyRuns)) +
                  R"(,"verifying":)" + std::to_string(Metrics::Get().Children()) + "}";
    return health;
}

namespace {
// Every call passed to the store underneath, timed.
class Timed final : public Storage {
public:
    // Takes ownership of the store. It must not be null, since each override dereferences it
    // without a check.
    explicit Timed(std::unique_ptr<Storage> inner) : inner_(std::move(inner)) {}

    // This and the overrides below differ only in the operation and the call. The lambdas capture
    // the arguments by reference, which holds because Time runs them before it returns. A new
    // Storage method needs its own StorageOp and a name at the same position in StorageOpName.
    void CreatePlayer(const PlayerRecord& player) override {
        Time(StorageOp::CreatePlayer, [&] { inner_->CreatePlayer(player); });
    }
    std::optional<PlayerRecord> FindPlayer(const std::string& id) override {
        return Time(StorageOp::FindPlayer, [&] { return inner_->FindPlayer(id); });
    }
    NameResult SetName(const std::string& player, const std::string& name,
                       const std::string& key) override {
        return Time(StorageOp::SetName, [&] { return inner_->SetName(player, name, key); });
    }
    std::vector<PlayerRecord> NamedWithoutKey() override {
        return Time(StorageOp::NamedWithoutKey, [&] { return inner_->NamedWithoutKey(); });
    }
    AddResult AddRun(const RunRecord& run) override {
        return Time(StorageOp::AddRun, [&] { return inner_->AddRun(run); });
    }
    bool RejudgeRun(const std::string& id, int claimedScore, bool guide, bool autoplay,
                    std::int64_t receivedMs) override {
        return Time(StorageOp::RejudgeRun, [&] {
            return inner_->RejudgeRun(id, claimedScore, guide, autoplay, receivedMs);
        });
    }
    std::optional<RunRecord> FindRun(const std::string& id) override {
        return Time(StorageOp::FindRun, [&] { return inner_->FindRun(id); });
    }
    std::vector<std::string> PendingRunIds(std::size_t limit) override {
        return Time(StorageOp::PendingRunIds, [&] { return inner_->PendingRunIds(limit); });
    }
    bool FinishRun(const std::string& id, RunStatus status, std::optional<int> score,
                   const std::string& reason, std::int64_t finishedMs) override {
        return Time(StorageOp::FinishRun,
                    [&] { return inner_->FinishRun(id, status, score, reason, finishedMs); });
    }
    std::vector<LeaderboardEntry> Leaderboard(std::size_t limit, Board board) override {
        return Time(StorageOp::Leaderboard, [&] { return inner_->Leaderboard(limit, board); });
    }
    std::optional<Standing> StandingOf(const std::string& player, Board board) override {
        return Time(StorageOp::StandingOf, [&] { return inner_->StandingOf(player, board); });
    }
    std::string SessionKey(const std::string& fresh) override {
        return Time(StorageOp::SessionKey, [&] { return inner_->SessionKey(fresh); });
    }
    void ClearAddresses(std::int64_t beforeMs) override {
        Time(StorageOp::ClearAddresses, [&] { inner_->ClearAddresses(beforeMs); });
    }
    void DropRefusedReplays(std::int64_t finishedBeforeMs) override {
        Time(StorageOp::DropRefusedReplays, [&] { inner_->DropRefusedReplays(finishedBeforeMs); });
    }
    std::int64_t StoredReplayBytes(const std::string& player) override {
        return Time(StorageOp::StoredReplayBytes,
                    [&] { return inner_->StoredReplayBytes(player); });
    }
    bool KeepReplay(const std::string& id, const std::string& replay) override {
        return Time(StorageOp::KeepReplay, [&] { return inner_->KeepReplay(id, replay); });
    }
    bool AddressBanned(const std::string& address, std::int64_t nowMs) override {
        return Time(StorageOp::AddressBanned,
                    [&] { return inner_->AddressBanned(address, nowMs); });
    }
    std::vector<PlayerRuns> Players() override {
        return Time(StorageOp::Players, [&] { return inner_->Players(); });
    }
    int RemoveRuns(const std::string& player, const std::string& reason,
                   std::int64_t nowMs) override {
        return Time(StorageOp::RemoveRuns,
                    [&] { return inner_->RemoveRuns(player, reason, nowMs); });
    }
    bool BanPlayer(const std::string& player, std::int64_t untilMs) override {
        return Time(StorageOp::BanPlayer, [&] { return inner_->BanPlayer(player, untilMs); });
    }
    bool ReverifyRun(const std::string& id) override {
        return Time(StorageOp::ReverifyRun, [&] { return inner_->ReverifyRun(id); });
    }
    std::vector<ClaimableRun> ClaimableRuns(std::int64_t nowMs, std::size_t limit) override {
        return Time(StorageOp::ClaimableRuns, [&] { return inner_->ClaimableRuns(nowMs, limit); });
    }
    bool ClaimRun(const std::string& id, const std::string& claimant, std::int64_t nowMs,
                  std::int64_t untilMs) override {
        return Time(StorageOp::ClaimRun,
                    [&] { return inner_->ClaimRun(id, claimant, nowMs, untilMs); });
    }
    bool RenewClaim(const std::string& id, const std::string& claimant,
                    std::int64_t untilMs) override {
        return Time(StorageOp::RenewClaim,
                    [&] { return inner_->RenewClaim(id, claimant, untilMs); });
    }
    void ReleaseClaim(const std::string& id, const std::string& claimant) override {
        Time(StorageOp::ReleaseClaim, [&] { inner_->ReleaseClaim(id, claimant); });
    }
    int PendingRunsOf(const std::string& player, const std::string& exceptReplayHash) override {
        return Time(StorageOp::PendingRunsOf,
                    [&] { return inner_->PendingRunsOf(player, exceptReplayHash); });
    }

private:
    // Runs the call and reports its duration once, whether it returns or throws. Only an exception
    // counts as a failure: an empty optional or a false result is an ordinary answer and is
    // recorded as a success.
    template <typename Call>
    static auto Time(StorageOp op, Call&& call) -> decltype(call()) {
        const auto began = Clock::now();
        try {
            // A void call has no result to store, so the two cases are split at compile time; the
            // untaken branch is not instantiated.
            if constexpr (std::is_void_v<decltype(call())>) {
                call();
                Metrics::Get().StorageCall(op, SecondsSince(began), false);
            } else {
                // The result is held in a local so that the time can be recorded before it is
                // returned.
                auto result = call();
                Metrics::Get().StorageCall(op, SecondsSince(began), false);
                return result;
            }
        } catch (...) {
            // The failed call is recorded first, then the same exception goes on unchanged, so
            // callers see the errors they would see without the wrapper.
            Metrics::Get().StorageCall(op, SecondsSince(began), true);
            throw;
        }
    }

    std::unique_ptr<Storage> inner_;
};
}  // namespace

// The wrapper becomes the store's only owner, so the caller goes through it from here on and the
// inner store lives as long as the wrapper does.
std::unique_ptr<Storage> TimedStorage(std::unique_ptr<Storage> inner) {
    return std::make_unique<Timed>(std::move(inner));
}

}  // namespace server
