/*
 * Judges stored runs by playing their replays again in a child process and comparing the figures
 * with the claims. Run ids reach a bounded queue from Enqueue or from the feeder thread, which
 * scans the store; workers take them, call VerifyRun and store the verdict. VerifyRun starts the
 * server's own executable, whose VerifyChildMain limits itself, plays the replay from stdin and
 * reports through stdout. The queue, the held ids, the retry table and the flags share one mutex,
 * which is released during store calls and verification. A verdict of Pending means the child
 * never started, and leads to a delayed retry.
 */
#include "server/Verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <system_error>

#include "app/App.h"
#include "app/InputRecording.h"
#include "engine/storage/KeyValueStore.h"
#include "server/ReplayCodec.h"

extern char** environ;

namespace server {

namespace {
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Wall-clock time, because the value is stored and compared across restarts. Deadlines and retry
// delays use the steady Clock instead, so that setting the system time cannot shorten or stretch
// them.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// For refusals that have no score to record. A score mismatch builds its Verdict directly so that
// the replayed score is kept.
Verdict Refuse(std::string reason) {
    return Verdict{RunStatus::Refused, std::nullopt, std::move(reason)};
}

// When started is false the other fields keep their defaults and say nothing about the replay.
struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int status = 0;  // waitpid's
    std::string out;
    std::string err;
};

// Runs the executable with `args`, `input` on its stdin, collecting its output (each capped)
// and killing it at the deadline. Spawned, not forked: the server has many threads.
ChildResult RunChild(const VerifySettings& settings, const std::vector<std::string>& args,
                     const std::string& input) {
    ChildResult result;
    int in[2], out[2], err[2];
    // Close-on-exec keeps these descriptors out of children spawned by other workers at the same
    // moment; an inherited write end would hold a pipe open and delay its end of file.
    if (pipe2(in, O_CLOEXEC) != 0) return result;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0, 1 and 2 do not carry the close-on-exec flag, so they survive the exec
    // while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv{settings.executable.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> rawArgs;
    for (auto& arg : argv)
        rawArgs.push_back(arg.data());
    // posix_spawn needs a null-terminated array. The pointers refer into argv, which must
    // therefore stay unchanged until the spawn returns.
    rawArgs.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, rawArgs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copies of the child's ends. If it kept the write ends, the reads below
    // would never see end of file and the loop would run on to the deadline.
    close(in[0]), close(out[1]), close(err[1]);
    if (spawned != 0) {
        close(in[1]), close(out[0]), close(err[0]);
        return result;
    }
    result.started = true;
    constexpr std::size_t kMostOutput = 64 * 1024;
    const auto deadline = Clock::now() + std::chrono::seconds(settings.timeoutSeconds);
    std::size_t written = 0;
    int inFd = in[1];
    // With nothing to send, closing at once gives the child its end of input. From here on, -1
    // marks a descriptor as closed, and poll skips negative descriptors.
    if (input.empty()) close(inFd), inFd = -1;
    int outFd = out[0], errFd = err[0];
    char buffer[16384];
    // Finishes when both output pipes reach end of file, whether or not the whole input was taken.
    while (outFd >= 0 || errFd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        // Waits at most a second at a time, or less when the deadline is nearer, then works out
        // the remaining time again.
        if (poll(fds, 3, static_cast<int>(left < 1000 ? left : 1000)) < 0) {
            if (errno == EINTR) continue;
            kill(pid, SIGKILL);
            break;
        }
        if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Closing after the last byte is what ends the child's read loop on stdin. A failed
            // write also closes the pipe, and the child's output is still collected.
            if (n < 0 || written == input.size()) close(inFd), inFd = -1;
        }
        const auto drain = [&](int& fd, short revents, std::string& into) {
            // A hang-up counts as readable because a closed pipe may report only that; the read
            // then returns the remaining bytes, or 0 at the end.
            if (fd < 0 || (revents & (POLLIN | POLLERR | POLLHUP)) == 0) return;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd), fd = -1;
                return;
            }
            // Output past the cap is still read but thrown away, so a talkative child does not
            // block on a full pipe. The size is tested before appending, so the text can pass
            // 65536 bytes by almost one buffer of 16384.
            if (into.size() < kMostOutput) into.append(buffer, static_cast<std::size_t>(n));
        };
        drain(outFd, fds[1].revents, result.out);
        drain(errFd, fds[2].revents, result.err);
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0) close(fd);
    // Reaps the child on every path that started it, so no zombie is left, and starts over when a
    // signal interrupts the wait.
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

// The last line of `text` that is a JSON object.
Json LastJsonLine(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = text.rfind('\n', end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        const std::string line = text.substr(from, end - from);
        if (!line.empty() && line.front() == '{') {
            // The false argument turns off exceptions: a line that merely begins with a brace
            // comes back as discarded and the search moves on to the line before.
            Json json = Json::parse(line, nullptr, false);
            if (!json.is_discarded() && json.is_object()) return json;
        }
        if (start == std::string::npos) break;
        end = start;
    }
    return Json();
}

// A game ends soon after its last input: a minute of frames past it is plenty, and a replay that
// stops short of game over is told so in that time rather than after the whole frame limit.
std::uint64_t FrameBudget(const ReplayOutline& outline) {
    return std::min(kMostReplayFrames, outline.lastFrame + kFramesAfterLastInput);
}

// Trailing newlines are skipped first, so "a\nb\n\n" gives "b"; text that is empty or only
// newlines gives an empty string.
std::string LastLine(const std::string& text) {
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}
}  // namespace

// The checks that need no child come first, so a run with the wrong version, broken data or
// another seed costs no process. The order of the later checks matters too, since each one relies
// on the earlier ones having passed.
Verdict VerifyRun(const RunRecord& run, const VerifySettings& settings) {
    if (run.version != settings.version)
        return Refuse("the run was made by version " + run.version + ", the server plays " +
                      settings.version);
    const DecodedReplay decoded = Inflate(run.replay, kMostReplayBytes);
    if (!decoded.error.empty()) return Refuse(decoded.error);
    const ReplayOutline outline = ScanReplay(decoded.text);
    if (!outline.error.empty()) return Refuse("the replay does not parse: " + outline.error);
    if (outline.seed != run.seed)
        return Refuse("the replay's seed is " + std::to_string(outline.seed) + ", not the run's " +
                      std::to_string(run.seed));

    const std::vector<std::string> args{"--verify-run",
                                        "--games",
                                        std::to_string(run.games),
                                        "--guide",
                                        run.guide ? "1" : "0",
                                        "--cpu-seconds",
                                        std::to_string(settings.cpuSeconds),
                                        "--memory-mb",
                                        std::to_string(settings.memoryMb),
                                        "--frames",
                                        std::to_string(FrameBudget(outline))};
    const ChildResult child = RunChild(settings, args, decoded.text);
    // Pending is no judgement on the run: Work stores nothing for it and schedules another try.
    if (!child.started) return Verdict{RunStatus::Pending, std::nullopt, "could not start"};
    // Must come before the signal check, because the deadline also ends the child with SIGKILL and
    // would otherwise be reported as used-up processor time.
    if (child.timedOut)
        return Refuse("the replay took longer than " + std::to_string(settings.timeoutSeconds) +
                      " s to play");
    if (WIFSIGNALED(child.status)) {
        const int signal = WTERMSIG(child.status);
        // The child's soft processor limit raises SIGXCPU and its hard limit, five seconds later,
        // SIGKILL.
        if (signal == SIGXCPU || signal == SIGKILL)
            return Refuse("the replay took more than " + std::to_string(settings.cpuSeconds) +
                          " s of processor time to play");
        return Refuse("the replay could not be played (signal " + std::to_string(signal) + ")");
    }
    const Json figures = LastJsonLine(child.out);
    // On the null value that LastJsonLine may return, find gives end(), so this falls through to
    // the missing-figures check.
    if (const auto refused = figures.find("refused");
        refused != figures.end() && refused->is_string())
        return Refuse(refused->get<std::string>());
    if (!figures.is_object() || !figures.contains("game_overs") || !figures.contains("score") ||
        !figures.contains("frames")) {
        // Without figures, the last line on stderr is the best explanation at hand, for example
        // the one printed when no temporary folder could be made.
        const std::string why = LastLine(child.err);
        return Refuse("the replay could not be played" + (why.empty() ? "" : ": " + why));
    }
    const auto gameOvers = figures["game_overs"].get<int>();
    const auto score = figures["score"].get<int>();
    const auto frames = figures["frames"].get<std::uint64_t>();
    // Too few game overs has two explanations: the replay was cut off by the overall frame limit,
    // or it stopped short. With 3 games claimed and 2 played, the second reason reads "after 2 of
    // 3 game overs".
    if (gameOvers < run.games) {
        if (frames >= kMostReplayFrames)
            return Refuse("the run goes over the frame limit of " +
                          std::to_string(kMostReplayFrames) + " frames");
        return Refuse("the replay ends after " + std::to_string(gameOvers) + " of " +
                      std::to_string(run.games) + " game overs, not in game over " +
                      std::to_string(run.games));
    }
    // Inputs later than the frame where play stopped cannot belong to the claimed games: with play
    // ending at frame 5000 and a last input at 5200, the run is refused even if its score matches.
    if (outline.lastFrame > frames)
        return Refuse("the replay goes on past game over " + std::to_string(run.games) +
                      " (frame " + std::to_string(frames) + ") to frame " +
                      std::to_string(outline.lastFrame));
    // The replayed score goes into the verdict along with the refusal, so the store can show both
    // figures.
    if (score != run.claimedScore)
        return Verdict{RunStatus::Refused, score,
                       "the replay scores " + std::to_string(score) + ", not the claimed " +
                           std::to_string(run.claimedScore)};
    return Verdict{RunStatus::Accepted, score, ""};
}

int VerifyChildMain(const std::vector<std::string>& args) {
    int games = 1;
    bool guide = false;
    long cpuSeconds = 0;
    [[maybe_unused]] long memoryMb = 0;  // not applied under AddressSanitizer
    std::uint64_t frames = kMostReplayFrames;
    // Reads name and value pairs; a last name without a value is ignored, as are unknown names.
    // Text that is not a number becomes 0, which leaves the limits off and the frame count at its
    // default.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const long value = std::strtol(args[i + 1].c_str(), nullptr, 10);
        if (args[i] == "--games")
            games = static_cast<int>(value);
        else if (args[i] == "--guide")
            guide = value != 0;
        else if (args[i] == "--cpu-seconds")
            cpuSeconds = value;
        else if (args[i] == "--memory-mb")
            memoryMb = value;
        else if (args[i] == "--frames" && value > 0)
            frames = std::min(kMostReplayFrames, static_cast<std::uint64_t>(value));
    }
    if (cpuSeconds > 0) {
        // The hard limit leaves five seconds after the soft one: 240 gives SIGXCPU at 240 s and
        // SIGKILL at 245 s. Both limits are set before the input is read, so reading and parsing
        // count as well.
        const rlimit cpu{static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds + 5)};
        setrlimit(RLIMIT_CPU, &cpu);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than it uses.
    if (memoryMb > 0) {
        // Widened before multiplying, so 1024 MB becomes 1073741824 bytes without overflowing a
        // narrower type.
        const auto bytes = static_cast<rlim_t>(memoryMb) * 1024 * 1024;
        const rlimit memory{bytes, bytes};
        setrlimit(RLIMIT_AS, &memory);
    }
#endif
    std::string text;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        text.append(buffer, n);
        // Tested after each block, so memory use stays within one buffer of the limit. The exit
        // status is 0 because a refusal was printed, which is a proper answer to the parent.
        if (text.size() > kMostReplayBytes) {
            std::printf("{\"refused\": \"the replay is larger than the limit\"}\n");
            return 0;
        }
    }

    // mkdtemp replaces the X's in place, so this has to be a writable array; the folder is unique,
    // which keeps children running side by side apart.
    char pattern[] = "/tmp/drop-eleven-verify-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        std::fprintf(stderr, "no temporary folder for the replay\n");
        return 1;
    }
    const std::filesystem::path dir = made;
    const std::filesystem::path replayFile = dir / "run.replay";
    int status = 1;
    {
        std::FILE* file = std::fopen(replayFile.c_str(), "wb");
        const bool wrote =
            file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (file != nullptr && std::fclose(file) != 0) status = 1;
        const auto loaded = wrote ? app::InputRecording::Load(replayFile)
                                  : std::variant<app::InputRecording, std::string>(
                                        std::string("the replay could not be written down"));
        if (const auto* error = std::get_if<std::string>(&loaded)) {
            // The parser's message may contain bytes that are not valid UTF-8. The replace handler
            // substitutes them, where the default one would throw.
            std::printf("%s\n", Json{{"refused", "the replay does not parse: " + *error}}
                                    .dump(-1, ' ', false, Json::error_handler_t::replace)
                                    .c_str());
            status = 0;
        } else {
            // The first-run guide shows only to a store that has not seen it.
            const std::filesystem::path data = dir / "data";
            {
                engine::KeyValueStore store(engine::KeyValueStore::DefaultFile(data));
                store.SetInt("GuideShowed", guide ? 0 : 1);
                store.Save();
            }
            // Set before the app starts, replacing inherited values, so that playing needs neither
            // a sound device nor a display.
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            app::Options options;
            options.headless = true;
            options.replay = replayFile;
            options.games = games;
            options.stats = true;
            options.dataDir = data;
            options.frames = frames;
            std::fflush(stdout);
            status = app::App::Run(options);
        }
    }
    std::error_code ignored;
    // The error_code overload does not throw, so a folder that cannot be removed leaves the result
    // of the replay as it is.
    std::filesystem::remove_all(dir, ignored);
    return status;
}

Verifier::Verifier(Storage& storage, VerifySettings settings)
    : storage_(storage), settings_(std::move(settings)) {
    // At least one worker always runs, so zero or a negative setting still empties the queue.
    const int workers = settings_.workers > 0 ? settings_.workers : 1;
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back([this] { Work(); });
    feeder_ = std::thread([this] { Feed(); });
}

// A worker in the middle of a replay finishes it before its join returns, so this can take as long
// as one verification. Ids still queued are dropped here, but their runs stay pending in the
// store.
Verifier::~Verifier() {
    {
        // Changing the flag under the mutex prevents a lost wake-up: a thread cannot test its
        // condition, miss the change and then go to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    feed_.notify_all();
    for (auto& thread : threads_)
        thread.join();
    feeder_.join();
}

bool Verifier::Enqueue(const std::string& runId) {
    {
        std::lock_guard lock(mutex_);
        // Comes before the capacity check, so a run already held is reported as queued even when
        // the queue is full.
        if (held_.count(runId) != 0) return true;
        if (queue_.size() >= settings_.queueCapacity) return false;
        queue_.push_back(runId);
        held_.insert(runId);
    }
    wake_.notify_one();
    return true;
}

std::size_t Verifier::Busy() const {
    std::lock_guard lock(mutex_);
    // Both counts are read under one lock, and Work moves an id from one to the other under that
    // lock, so no run is missed or counted twice.
    return queue_.size() + running_;
}

void Verifier::Refill() {
    {
        std::lock_guard lock(mutex_);
        // The flag keeps the request when the feeder is busy with a scan and not waiting: its next
        // wait returns at once.
        feedNow_ = true;
    }
    feed_.notify_one();
}

// Runs stay pending in the store when the queue was full as they came, when a child could not
// start, or when a server stopped before verifying them: this picks them up while the server runs.
void Verifier::Feed() {
    std::unique_lock lock(mutex_);
    for (;;) {
        feed_.wait_for(lock, std::chrono::seconds(std::max(1, settings_.rescanSeconds)),
                       [this] { return stopping_ || feedNow_; });
        if (stopping_) return;
        // Cleared before the store is read, so a request that arrives during the scan leads to
        // another scan.
        feedNow_ = false;
        if (queue_.size() >= settings_.queueCapacity) continue;
        // The oldest pending runs include those held here and those waiting for a retry.
        const std::size_t wanted =
            settings_.queueCapacity - queue_.size() + held_.size() + retries_.size();
        // The store query runs unlocked, so Enqueue and the workers need not wait for the
        // database. If it throws, the list stays empty and a later scan tries again.
        lock.unlock();
        std::vector<std::string> pending;
        try {
            pending = storage_.PendingRunIds(wanted);
        } catch (const std::exception& error) {
            std::cerr << "drop-eleven-server: looking for pending runs: " << error.what() << "\n";
        }
        lock.lock();
        if (stopping_) return;
        const auto now = Clock::now();
        bool added = false;
        for (const std::string& id : pending) {
            // The state may have changed while the lock was released, so capacity and held ids are
            // checked afresh for each candidate.
            if (queue_.size() >= settings_.queueCapacity) break;
            if (held_.count(id) != 0) continue;
            if (const auto retry = retries_.find(id);
                retry != retries_.end() && retry->second.notBefore > now)
                continue;
            queue_.push_back(id);
            held_.insert(id);
            added = true;
        }
        if (added) wake_.notify_all();
    }
}

// The caller must hold mutex_. With the default settings the first failure waits 10 s, the second
// 20 s, and the third reaches mostTries.
void Verifier::Failed(const std::string& runId) {
    Retry& retry = retries_[runId];
    ++retry.tries;
    if (retry.tries >= settings_.mostTries) {
        // A time that never comes makes Feed pass over the run from then on, while the entry
        // itself remains in the table.
        retry.notBefore = Clock::time_point::max();
        std::cerr << "drop-eleven-server: run " << runId << ": the verifier could not start "
                  << retry.tries << " times; the run stays pending until the server restarts\n";
        return;
    }
    const int wait = settings_.retrySeconds * retry.tries;
    retry.notBefore = Clock::now() + std::chrono::seconds(wait);
    std::cerr << "drop-eleven-server: run " << runId << ": the verifier could not start; trying "
              << "again in " << wait << " s\n";
}

void Verifier::Work() {
    for (;;) {
        std::string id;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            id = std::move(queue_.front());
            queue_.pop_front();
            // Counted in the same locked step that takes the id off the queue. The id stays in
            // held_ so that neither Feed nor Enqueue adds it again during verification.
            ++running_;
        }
        bool couldNotStart = false;
        try {
            // The status is read again because Feed may queue an id from a list fetched just
            // before another worker finished that run; such an id is dropped here.
            if (const auto run = storage_.FindRun(id); run && run->status == RunStatus::Pending) {
                const Verdict verdict = VerifyRun(*run, settings_);
                // Another server sharing the store may have finished it meanwhile: the store
                // changes only a run still pending, so it is ranked once whoever finishes first.
                if (verdict.status != RunStatus::Pending)
                    storage_.FinishRun(id, verdict.status, verdict.score, verdict.reason, NowMs());
                else
                    couldNotStart = true;
            }
        } catch (const std::exception& error) {
            std::cerr << "drop-eleven-server: verifying run " << id << ": " << error.what() << "\n";
        }
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            --running_;
            // Released only after the verdict was stored, so a scan that still lists the run as
            // pending finds it held until then.
            held_.erase(id);
            if (couldNotStart)
                Failed(id);
            else
                retries_.erase(id);
            idle = queue_.empty();
            // An empty queue asks for a scan right away, so a backlog in the store is worked off
            // without waiting for the rescan interval.
            if (idle) feedNow_ = true;
        }
        if (idle) feed_.notify_one();
    }
}

}  // namespace server
