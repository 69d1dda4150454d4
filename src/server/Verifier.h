#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/Storage.h"

namespace server {

struct VerifySettings {
    /// The server's own executable, run with --verify-run for each replay.
    std::filesystem::path executable;
    std::string version = DROP_ELEVEN_VERSION;
    int workers = 1;
    std::size_t queueCapacity = 256;
    int timeoutSeconds = 300;  // wall clock, per replay
    int cpuSeconds = 240;      // RLIMIT_CPU of the child
    long memoryMb = 1024;      // RLIMIT_AS of the child; 0 for none
    /// How often the store is looked through for pending runs nobody is verifying, besides
    /// whenever a worker finds the queue empty.
    int rescanSeconds = 5;
    /// A run whose child could not start is tried again after this many seconds times its tries
    /// so far, `mostTries` times in all; then it stays pending until the server starts again.
    int retrySeconds = 10;
    int mostTries = 3;
};

/// How long a replay plays on after its last input, in frames (a minute at 60 fps): the game
/// over it claims must come by then.
inline constexpr std::uint64_t kFramesAfterLastInput = 3600;

struct Verdict {
    RunStatus status = RunStatus::Refused;
    std::optional<int> score;
    std::string reason;
};

/// Plays `run` again in a child process and judges it against what it claims.
Verdict VerifyRun(const RunRecord& run, const VerifySettings& settings);

/// The child's side: `args` after --verify-run (--games G --guide 0|1 [--cpu-seconds S]
/// [--memory-mb M] [--frames F]), the replay text on stdin. Plays it headless in a fresh temporary
/// data folder and prints the run's figures as one JSON line, or {"refused": REASON}. The exit
/// status is 0 when either was printed.
int VerifyChildMain(const std::vector<std::string>& args);

/// A bounded pool of workers taking run ids from a bounded queue, each verified and its verdict
/// stored.
class Verifier {
public:
    Verifier(Storage& storage, VerifySettings settings);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    /// False when the queue is full: the run stays pending. A run queued or being verified
    /// already counts as queued.
    bool Enqueue(const std::string& runId);
    /// Runs queued or being verified.
    std::size_t Busy() const;
    /// Looks through the store for pending runs to queue now rather than at the next rescan.
    void Refill();

private:
    using Clock = std::chrono::steady_clock;
    struct Retry {
        int tries = 0;
        Clock::time_point notBefore;
    };

    void Work();
    void Feed();
    // After a child that could not start: when the run may be tried again.
    void Failed(const std::string& runId);

    Storage& storage_;
    VerifySettings settings_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::unordered_set<std::string> held_;  // queued or running
    std::unordered_map<std::string, Retry> retries_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::condition_variable feed_;
    bool feedNow_ = false;
    std::vector<std::thread> threads_;
    std::thread feeder_;
};

}  // namespace server
