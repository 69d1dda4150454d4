#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/Storage.h"

namespace app {
class InputRecording;
}

namespace server {

struct VerifySettings {
    /// The server's own executable, run with --verify-run for each replay.
    std::filesystem::path executable;
    std::string version = DROP_ELEVEN_VERSION;
    int workers = 1;
    /// Runs waiting for a turn, at most, before a new one is answered "try again later" (it is
    /// stored all the same, and played once there is room).
    std::size_t queueCapacity = 256;
    /// A replay's limits follow the frames it may play: a base and so much per 1,000 frames,
    /// capped by timeoutSeconds (wall clock) and cpuSeconds (RLIMIT_CPU of the child). Headless
    /// play runs some 50,000 frames a second here, so the processor time allowed is some 25
    /// times what a replay needs, and a 2-hour replay still fits under the cap.
    int timeoutSeconds = 300;
    int cpuSeconds = 240;
    double wallBaseSeconds = 10, wallSecondsPerThousandFrames = 1;
    double cpuBaseSeconds = 5, cpuSecondsPerThousandFrames = 0.5;
    long memoryMb = 1024;  // RLIMIT_AS of the child; 0 for none
    /// How often the store is looked through for runs to claim when nothing says there are
    /// new ones (runs sent to another server, claims that lapsed).
    int rescanSeconds = 5;
    /// A run whose child could not start is tried again after this many seconds times its tries
    /// so far, `mostTries` times in all; then it stays pending until the server starts again.
    int retrySeconds = 10;
    int mostTries = 3;
    /// Runs a player may have pending at once; past that a new one is refused (429).
    int pendingPerPlayer = 3;
    /// A run being played is claimed for this long, renewed while it plays: a server that dies
    /// holds its runs no longer than that.
    int leaseSeconds = 30;
    /// This server's name on its claims; a fresh random one when empty.
    std::string instance;
    /// On shutting down, children playing are given this long to finish before they are
    /// killed (their runs then stay pending).
    int drainSeconds = 10;
};

/// Each child plays in a folder of its own under $TMPDIR (/tmp), named with this prefix, the
/// creating process's pid and start time, so that folders of a server that was killed are told
/// from those of one still running.
inline constexpr std::string_view kVerifyFolderPrefix = "drop-eleven-verify-";
/// Removes the folders under `root` of that prefix, owned by this user, whose creating process
/// is gone (or, when that cannot be told from the name, older than a minute); how many.
int RemoveStaleVerifyFolders(const std::filesystem::path& root);
/// $TMPDIR when it is an absolute path, else /tmp.
std::filesystem::path VerifyFolderRoot();

/// How long a replay plays on after its last input, in frames (a minute at 60 fps): the game
/// over it claims must come by then.
inline constexpr std::uint64_t kFramesAfterLastInput = 3600;

struct ReplayLimits {
    int cpuSeconds = 0;
    int wallSeconds = 0;
};
/// The limits of a replay that may play `frames` frames.
ReplayLimits LimitsFor(std::uint64_t frames, const VerifySettings& settings);

/// Why the replay's frame times are not ones a window keeps up while its game runs; empty when
/// they are. Frames the game began unfocused are left out: a game without the focus is paused
/// and plays nothing, however long its frames (a window hidden, a page in the background).
/// Of the rest, a frame over 100 ms is a stall (a window dragged, a slow moment, a machine
/// asleep), and stalls are few: more than 300 of them, or ones playing more than half of the
/// game (once past 10 s of it, so a short game with a few stalls passes), are refused. Game
/// time is counted as the engine plays it, a frame at most 1/3 s, so one long sleep is one
/// stall. A replay of such frames is no window's, and costs up to twenty physics steps a frame,
/// which the frame-priced limits of LimitsFor do not pay for.
std::string FrameTimeProblem(const app::InputRecording& replay);

struct Verdict {
    RunStatus status = RunStatus::Refused;
    std::optional<int> score;
    std::string reason;
};

/// What the player of a replay is told while it plays: `started` once its child runs, and
/// `stillHeld` about every quarter second, which ends the play (the run stays pending) when it
/// answers false.
struct PlayHooks {
    std::function<void()> started;
    std::function<bool()> stillHeld;
};

/// Plays `run` again in a child process and judges it against what it claims. Pending when it
/// was not judged: the child could not start, or `hooks.stillHeld` ended it.
Verdict VerifyRun(const RunRecord& run, const VerifySettings& settings,
                  const PlayHooks& hooks = {});

/// The child's side: `args` after --verify-run (--games G --guide 0|1 [--cpu-seconds S]
/// [--memory-mb M] [--frames F] [--parent PID --dir DIR]), the replay text on stdin. With
/// --parent it dies with that process (and ends at once when it is gone already); it plays
/// without core dumps, at a lower priority. Plays the replay headless in DIR (the server made it
/// and removes it), or else in a fresh temporary data folder, and prints the run's figures as one
/// JSON line, or {"refused": REASON}. The exit status is 0 when either was printed.
int VerifyChildMain(const std::vector<std::string>& args);

/// Whose turn it is among runs waiting: the address served longest ago (one never served
/// first), then that address's player served longest ago, then the player's oldest run. So one
/// address sending many runs, under many names, gets one turn while each other address gets one.
class FairTurns {
public:
    /// The index in `runs` (not empty) of the one to play next.
    std::size_t Next(const std::vector<Storage::ClaimableRun>& runs) const;
    void Served(const Storage::ClaimableRun& run);

private:
    static std::string AddressKey(const Storage::ClaimableRun& run);
    std::uint64_t turn_ = 0;
    std::unordered_map<std::string, std::uint64_t> addresses_;
    std::unordered_map<std::string, std::uint64_t> players_;
};

/// What POST /v1/runs does with a new run before storing it.
struct Admission {
    int status = 0;  // 0: store it (as it now is); otherwise the HTTP status refusing it
    int retryAfterSeconds = 0;
    std::string error;
};

/// A pool of workers playing pending runs from the store in fair turns. A worker claims a run
/// before playing it and renews the claim while it plays, so servers sharing the store never
/// play one run at once, and the runs of a server that died are taken up once its claims lapse.
class Verifier {
public:
    Verifier(Storage& storage, VerifySettings settings);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    /// Called by POST /v1/runs with the run about to be stored pending (and its replay text):
    /// refuses frame times no window keeps up (422) and a run past the player's pending ones
    /// (429); a run whose claim is at or below the player's verified best on its board is made
    /// Stored, to be kept unplayed.
    Admission Admit(RunRecord& run, std::string_view replayText);
    /// Says a run was stored pending: a worker looks for it now. False when the runs waiting
    /// for a turn fill the queue (the run stays pending and gets its turn later). A run said
    /// already counts once.
    bool Enqueue(const std::string& runId);
    /// Runs waiting for a turn (as last seen) or being played.
    std::size_t Busy() const;
    /// Looks through the store for runs to claim now rather than at the next rescan.
    void Refill();
    /// Stops claiming runs and, when children are playing, gives them settings.drainSeconds
    /// to finish; then kills those left, whose runs stay pending (their claims let go).
    /// Called by the destructor when not before.
    void Drain();
    /// Children this server started to play replays.
    std::uint64_t Played() const { return played_.load(); }
    const std::string& Instance() const { return settings_.instance; }

private:
    using Clock = std::chrono::steady_clock;
    struct Retry {
        int tries = 0;
        Clock::time_point notBefore;
    };

    void Work();
    // Claims the run whose turn it is; empty when none is free.
    std::optional<std::string> ClaimNext();
    void Play(const std::string& runId);
    // After a child that could not start: when the run may be tried again.
    void Failed(const std::string& runId);

    Storage& storage_;
    VerifySettings settings_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t generation_ = 0;               // bumped whenever there may be a run to claim
    std::size_t waiting_ = 0;                    // claimable runs at the last look
    std::unordered_set<std::string> announced_;  // said since then
    std::size_t running_ = 0;
    std::unordered_map<std::string, Retry> retries_;
    bool draining_ = false;         // no more claims
    bool stopping_ = false;         // children playing are killed
    std::condition_variable idle_;  // running_ fell
    std::mutex turnMutex_;          // one worker picks at a time
    FairTurns turns_;
    std::atomic<std::uint64_t> played_{0};
    std::vector<std::thread> threads_;
};

}  // namespace server
