#include "server/Verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <tuple>
#include <variant>

#include "app/App.h"
#include "app/InputRecording.h"
#include "engine/core/Time.h"
#include "engine/storage/KeyValueStore.h"
#include "server/Crypto.h"
#include "server/Metrics.h"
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

struct ChildResult {
    bool started = false;
    bool timedOut = false;
    bool letGo = false;  // ended because the run was no longer ours to play
    int status = 0;      // waitpid's
    std::string out;
    std::string err;
};

// The start time of process `pid` in clock ticks since boot (field 22 of /proc/PID/stat), as
// text; empty when there is no such process. With the pid it names a process once: pids are
// used again, start times on one boot are not.
std::string StartTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) return {};
    // The command name, in parentheses, may hold spaces and parentheses itself.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::size_t at = close + 1;
    // Field 3 (the state) follows the name; the start time is 19 fields later.
    for (int field = 3; field <= 22; ++field) {
        at = stat.find_first_not_of(' ', at);
        if (at == std::string::npos) return {};
        const std::size_t end = std::min(stat.find(' ', at), stat.size());
        if (field == 22) return stat.substr(at, end - at);
        at = end;
    }
    return {};
}

// A fresh folder for one replay, named for this process; empty when none could be made.
std::filesystem::path MakeVerifyFolder() {
    std::string pattern = (VerifyFolderRoot() / std::string(kVerifyFolderPrefix)).string() +
                          std::to_string(getpid()) + "-" + StartTimeOf(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// Runs the executable with `args`, `input` on its stdin, collecting its output (each capped)
// and killing it at the deadline, or once `hooks.stillHeld` says so. Spawned, not forked: the
// server has many threads. The child plays in a folder made here and removed here once it has
// ended, however it ended; it leads a process group of its own, killed whole.
ChildResult RunChild(const VerifySettings& settings, const std::vector<std::string>& args,
                     const std::string& input, int wallSeconds, const PlayHooks& hooks) {
    ChildResult result;
    const std::filesystem::path folder = MakeVerifyFolder();
    if (folder.empty()) return result;
    struct RemovedAfter {
        const std::filesystem::path& folder;
        ~RemovedAfter() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removed{folder};
    int in[2], out[2], err[2];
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
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Its own group; the signals the server blocks or ignores are its defaults again.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    std::vector<std::string> argv{settings.executable.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    for (std::string extra :
         {std::string("--parent"), std::to_string(getpid()), std::string("--dir"), folder.string()})
        argv.push_back(std::move(extra));
    std::vector<char*> rawArgs;
    for (auto& arg : argv)
        rawArgs.push_back(arg.data());
    rawArgs.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, rawArgs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(in[0]), close(out[1]), close(err[1]);
    if (spawned != 0) {
        close(in[1]), close(out[0]), close(err[0]);
        return result;
    }
    result.started = true;
    if (hooks.started) hooks.started();
    constexpr std::size_t kMostOutput = 64 * 1024;
    const auto deadline = Clock::now() + std::chrono::seconds(wallSeconds);
    std::size_t written = 0;
    int inFd = in[1];
    if (input.empty()) close(inFd), inFd = -1;
    int outFd = out[0], errFd = err[0];
    char buffer[16384];
    while (outFd >= 0 || errFd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        if (hooks.stillHeld && !hooks.stillHeld()) {
            result.letGo = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 3, static_cast<int>(left < 250 ? left : 250)) < 0) {
            if (errno == EINTR) continue;
            kill(-pid, SIGKILL);
            break;
        }
        if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 || written == input.size()) close(inFd), inFd = -1;
        }
        const auto drain = [&](int& fd, short revents, std::string& into) {
            if (fd < 0 || (revents & (POLLIN | POLLERR | POLLHUP)) == 0) return;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd), fd = -1;
                return;
            }
            if (into.size() < kMostOutput) into.append(buffer, static_cast<std::size_t>(n));
        };
        drain(outFd, fds[1].revents, result.out);
        drain(errFd, fds[2].revents, result.err);
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0) close(fd);
    // Whatever it left in its group goes with it: killed while the child is a zombie, whose pid
    // (and so the group's) cannot be another's yet.
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    kill(-pid, SIGKILL);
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

ReplayLimits LimitsFor(std::uint64_t frames, const VerifySettings& settings) {
    const double thousands = static_cast<double>(frames) / 1000.0;
    const auto limit = [&](double base, double perThousand, int cap) {
        const double seconds = std::ceil(base + perThousand * thousands);
        return static_cast<int>(std::clamp(seconds, 1.0, static_cast<double>(std::max(cap, 1))));
    };
    return ReplayLimits{
        limit(settings.cpuBaseSeconds, settings.cpuSecondsPerThousandFrames, settings.cpuSeconds),
        limit(settings.wallBaseSeconds, settings.wallSecondsPerThousandFrames,
              settings.timeoutSeconds)};
}

std::string FrameTimeProblem(const app::InputRecording& replay) {
    constexpr double kLongFrameSeconds = 0.1;
    constexpr std::uint64_t kMostLongFrames = 300;
    constexpr double kLongSecondsGrace = 10;
    // A frame moves the game on by no more than this, however long it took.
    const double mostGameSeconds = engine::Time::MaximumDeltaTime();
    using Source = app::InputRecording::Source;
    double frameSeconds = 1.0 / 60.0;
    bool focused = true;
    std::uint64_t longFrames = 0;
    double longSeconds = 0, playedSeconds = 0;
    const auto count = [&](std::uint64_t frames, bool focusedGoingIn) {
        if (!focusedGoingIn || frames == 0) return;
        const double seconds =
            static_cast<double>(frames) * std::min(frameSeconds, mostGameSeconds);
        playedSeconds += seconds;
        if (frameSeconds > kLongFrameSeconds) longFrames += frames, longSeconds += seconds;
    };
    // Frame 0 lines give the state before the first frame; a time line at frame F is how long
    // F lasted, and a focus line at F is taken during F, after it began.
    std::uint64_t done = 0;
    const auto& events = replay.events;
    for (std::size_t i = 0; i < events.size();) {
        const std::uint64_t frame = events[i].frame;
        std::size_t end = i;
        while (end < events.size() && events[end].frame == frame)
            ++end;
        if (frame > done + 1) count(frame - 1 - done, focused);
        for (std::size_t j = i; j < end; ++j)
            if (events[j].source == Source::FrameTime)
                frameSeconds = static_cast<double>(events[j].micros) / 1e6;
        if (frame > done) count(1, focused), done = frame;
        for (std::size_t j = i; j < end; ++j)
            if (events[j].source == Source::Focus) focused = events[j].focused;
        i = end;
    }
    const bool tooMany = longFrames > kMostLongFrames;
    const bool tooLong = longSeconds > kLongSecondsGrace && longSeconds > playedSeconds / 2;
    if (!tooMany && !tooLong) return {};
    char figures[160];
    std::snprintf(figures, sizeof figures,
                  "%llu frames over 100 ms, %.1f s of the %.1f s of game they play",
                  static_cast<unsigned long long>(longFrames), longSeconds, playedSeconds);
    return std::string("the replay's frame times are not ones a window keeps up in play: ") +
           figures;
}

Verdict VerifyRun(const RunRecord& run, const VerifySettings& settings, const PlayHooks& hooks) {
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
    // Runs stored before the check at the door, or put back by hand, are held to it too.
    {
        const auto parsed = app::InputRecording::Parse(decoded.text);
        if (const auto* error = std::get_if<std::string>(&parsed))
            return Refuse("the replay does not parse: " + *error);
        if (std::string problem = FrameTimeProblem(std::get<app::InputRecording>(parsed));
            !problem.empty())
            return Refuse(std::move(problem));
    }

    const std::uint64_t budget = FrameBudget(outline);
    const ReplayLimits limits = LimitsFor(budget, settings);
    const std::vector<std::string> args{"--verify-run",
                                        "--games",
                                        std::to_string(run.games),
                                        "--guide",
                                        run.guide ? "1" : "0",
                                        "--cpu-seconds",
                                        std::to_string(limits.cpuSeconds),
                                        "--memory-mb",
                                        std::to_string(settings.memoryMb),
                                        "--frames",
                                        std::to_string(budget)};
    const ChildResult child = RunChild(settings, args, decoded.text, limits.wallSeconds, hooks);
    if (!child.started) return Verdict{RunStatus::Pending, std::nullopt, "could not start"};
    if (child.letGo) return Verdict{RunStatus::Pending, std::nullopt, "let go"};
    if (child.timedOut)
        return Refuse("the replay took longer than " + std::to_string(limits.wallSeconds) +
                      " s to play");
    if (WIFSIGNALED(child.status)) {
        const int signal = WTERMSIG(child.status);
        if (signal == SIGXCPU || signal == SIGKILL)
            return Refuse("the replay took more than " + std::to_string(limits.cpuSeconds) +
                          " s of processor time to play");
        return Refuse("the replay could not be played (signal " + std::to_string(signal) + ")");
    }
    const Json figures = LastJsonLine(child.out);
    if (const auto refused = figures.find("refused");
        refused != figures.end() && refused->is_string())
        return Refuse(refused->get<std::string>());
    if (!figures.is_object() || !figures.contains("game_overs") || !figures.contains("score") ||
        !figures.contains("frames")) {
        const std::string why = LastLine(child.err);
        return Refuse("the replay could not be played" + (why.empty() ? "" : ": " + why));
    }
    const auto gameOvers = figures["game_overs"].get<int>();
    const auto score = figures["score"].get<int>();
    const auto frames = figures["frames"].get<std::uint64_t>();
    if (gameOvers < run.games) {
        if (frames >= kMostReplayFrames)
            return Refuse("the run goes over the frame limit of " +
                          std::to_string(kMostReplayFrames) + " frames");
        return Refuse("the replay ends after " + std::to_string(gameOvers) + " of " +
                      std::to_string(run.games) + " game overs, not in game over " +
                      std::to_string(run.games));
    }
    if (outline.lastFrame > frames)
        return Refuse("the replay goes on past game over " + std::to_string(run.games) +
                      " (frame " + std::to_string(frames) + ") to frame " +
                      std::to_string(outline.lastFrame));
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
    long parent = 0;
    std::filesystem::path given;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const long value = std::strtol(args[i + 1].c_str(), nullptr, 10);
        if (args[i] == "--parent")
            parent = value;
        else if (args[i] == "--dir")
            given = args[i + 1];
        else if (args[i] == "--games")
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
    if (parent > 0) {
        // Dies with the server; a server gone before this took effect is seen here.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != static_cast<pid_t>(parent)) return 1;
    }
    // A crash leaves no core of a hostile replay's game, and play yields to serving.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    errno = 0;
    const int priority = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) setpriority(PRIO_PROCESS, 0, std::min(19, priority + 10));
    if (cpuSeconds > 0) {
        const rlimit cpu{static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds + 5)};
        setrlimit(RLIMIT_CPU, &cpu);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than it uses.
    if (memoryMb > 0) {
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
        if (text.size() > kMostReplayBytes) {
            std::printf("{\"refused\": \"the replay is larger than the limit\"}\n");
            return 0;
        }
    }

    // The server's folder is the server's to remove; one made here is removed here.
    const bool own = given.empty();
    const std::filesystem::path dir = own ? MakeVerifyFolder() : given;
    std::error_code kind;
    if (dir.empty() || !std::filesystem::is_directory(dir, kind)) {
        std::fprintf(stderr, "no temporary folder for the replay\n");
        return 1;
    }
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
    if (own) std::filesystem::remove_all(dir, ignored);
    return status;
}

std::filesystem::path VerifyFolderRoot() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/') return tmp;
    return "/tmp";
}

int RemoveStaleVerifyFolders(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::directory_iterator it(root, error), end;
    if (error) return 0;
    const auto now = std::chrono::system_clock::now();
    int removed = 0;
    for (; it != end; it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (name.rfind(kVerifyFolderPrefix, 0) != 0) continue;
        struct stat info {};
        if (lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != geteuid())
            continue;
        // PID-START-XXXXXX after the prefix.
        const std::string rest = name.substr(kVerifyFolderPrefix.size());
        const std::size_t dash = rest.find('-');
        const std::size_t secondDash =
            dash == std::string::npos ? std::string::npos : rest.find('-', dash + 1);
        bool stale = false;
        char* parsed = nullptr;
        const long pid = std::strtol(rest.c_str(), &parsed, 10);
        if (secondDash != std::string::npos && parsed == rest.c_str() + dash && pid > 0 &&
            secondDash > dash + 1) {
            stale = StartTimeOf(static_cast<pid_t>(pid)) !=
                    rest.substr(dash + 1, secondDash - dash - 1);
        } else {
            const auto modified = std::chrono::system_clock::from_time_t(info.st_mtime);
            stale = now - modified > std::chrono::minutes(1);
        }
        if (!stale) continue;
        std::error_code ignored;
        if (std::filesystem::remove_all(it->path(), ignored) > 0) ++removed;
    }
    return removed;
}

std::string FairTurns::AddressKey(const Storage::ClaimableRun& run) {
    // A run without an address (sent before addresses were kept, or cleared) is its player's.
    return run.address.empty() ? "player " + run.player : run.address;
}

std::size_t FairTurns::Next(const std::vector<Storage::ClaimableRun>& runs) const {
    const auto lastTurn = [](const auto& turns, const std::string& key) {
        const auto found = turns.find(key);
        return found == turns.end() ? std::uint64_t{0} : found->second;
    };
    std::size_t best = 0;
    std::tuple<std::uint64_t, std::uint64_t, std::int64_t, const std::string*> bestKey;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto key =
            std::make_tuple(lastTurn(addresses_, AddressKey(runs[i])),
                            lastTurn(players_, runs[i].player), runs[i].createdMs, &runs[i].id);
        const auto less = [](const auto& a, const auto& b) {
            if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
            if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
            if (std::get<2>(a) != std::get<2>(b)) return std::get<2>(a) < std::get<2>(b);
            return *std::get<3>(a) < *std::get<3>(b);
        };
        if (i == 0 || less(key, bestKey)) best = i, bestKey = key;
    }
    return best;
}

void FairTurns::Served(const Storage::ClaimableRun& run) {
    ++turn_;
    addresses_[AddressKey(run)] = turn_;
    players_[run.player] = turn_;
    // Those served long ago are forgotten: they come first again, as they would anyway.
    constexpr std::size_t kMostKept = 100'000;
    constexpr std::uint64_t kKeptTurns = 50'000;
    if (addresses_.size() + players_.size() > kMostKept && turn_ > kKeptTurns) {
        for (auto* turns : {&addresses_, &players_})
            std::erase_if(*turns,
                          [&](const auto& entry) { return entry.second < turn_ - kKeptTurns; });
    }
}

Verifier::Verifier(Storage& storage, VerifySettings settings)
    : storage_(storage), settings_(std::move(settings)) {
    if (settings_.instance.empty()) settings_.instance = crypto::RandomHex(8);
    // Left by a server that was killed, its children with it.
    if (const int stale = RemoveStaleVerifyFolders(VerifyFolderRoot()); stale > 0)
        std::cerr << "drop-eleven-server: removed " << stale << " verifier folders left in "
                  << VerifyFolderRoot().string() << "\n";
    const int workers = settings_.workers > 0 ? settings_.workers : 1;
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back([this] { Work(); });
}

Verifier::~Verifier() {
    Drain();
}

void Verifier::Drain() {
    {
        std::unique_lock lock(mutex_);
        if (stopping_) return;
        draining_ = true;
        wake_.notify_all();
        if (running_ > 0 && settings_.drainSeconds > 0) {
            std::cerr << "drop-eleven-server: waiting up to " << settings_.drainSeconds << " s for "
                      << running_ << " runs being verified\n";
            idle_.wait_for(lock, std::chrono::seconds(settings_.drainSeconds),
                           [&] { return running_ == 0; });
        }
        if (running_ > 0)
            std::cerr << "drop-eleven-server: stopping " << running_
                      << " runs still being verified; they stay pending\n";
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
}

Admission Verifier::Admit(RunRecord& run, std::string_view replayText) {
    if (run.status != RunStatus::Pending) return {};
    const auto parsed = app::InputRecording::Parse(replayText);
    if (const auto* error = std::get_if<std::string>(&parsed))
        return Admission{400, 0, "the replay does not parse: " + *error};
    if (std::string problem = FrameTimeProblem(std::get<app::InputRecording>(parsed));
        !problem.empty())
        return Admission{422, 0, std::move(problem)};
    // The board shows each player's best only: a claim at or below it would change nothing.
    const auto standing =
        storage_.StandingOf(run.player, run.autoplay ? Board::Autoplay : Board::Players);
    if (standing && run.claimedScore <= standing->best) {
        run.status = RunStatus::Stored;
        run.finishedMs = run.createdMs;
        return {};
    }
    if (storage_.PendingRunsOf(run.player, run.replayHash) >= settings_.pendingPerPlayer) {
        // About the time a run waits for its turn and plays.
        constexpr int kRetrySeconds = 30;
        return Admission{429, kRetrySeconds,
                         "you have " + std::to_string(settings_.pendingPerPlayer) +
                             " runs waiting to be checked already; send this one once one is"};
    }
    return {};
}

bool Verifier::Enqueue(const std::string& runId) {
    {
        std::lock_guard lock(mutex_);
        if (announced_.count(runId) == 0) {
            if (waiting_ + announced_.size() >= settings_.queueCapacity) return false;
            announced_.insert(runId);
        }
        ++generation_;
    }
    wake_.notify_one();
    return true;
}

std::size_t Verifier::Busy() const {
    std::lock_guard lock(mutex_);
    return waiting_ + announced_.size() + running_;
}

void Verifier::Refill() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    wake_.notify_one();
}

std::optional<std::string> Verifier::ClaimNext() {
    // Enough to hold every player with a run waiting, but for a flood of them.
    constexpr std::size_t kMostLookedAt = 2048;
    std::lock_guard pick(turnMutex_);
    const std::int64_t now = NowMs();
    std::vector<Storage::ClaimableRun> runs = storage_.ClaimableRuns(now, kMostLookedAt);
    {
        std::lock_guard lock(mutex_);
        const auto steady = Clock::now();
        std::erase_if(runs, [&](const Storage::ClaimableRun& run) {
            const auto retry = retries_.find(run.id);
            return retry != retries_.end() && retry->second.notBefore > steady;
        });
        waiting_ = runs.size();
        announced_.clear();
    }
    while (!runs.empty()) {
        const std::size_t next = turns_.Next(runs);
        const Storage::ClaimableRun run = runs[next];
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(next));
        // Lost to another server claiming it at the same moment: the next in turn then.
        if (!storage_.ClaimRun(run.id, settings_.instance, now,
                               now + 1000LL * settings_.leaseSeconds))
            continue;
        turns_.Served(run);
        std::lock_guard lock(mutex_);
        waiting_ = runs.size();
        return run.id;
    }
    std::lock_guard lock(mutex_);
    waiting_ = 0;
    return std::nullopt;
}

void Verifier::Play(const std::string& id) {
    const auto run = storage_.FindRun(id);
    if (!run || run->status != RunStatus::Pending) return;
    // Renewed a third of a lease ahead, so one late renewal does not lose the claim.
    const auto renewEvery = std::chrono::milliseconds(1000LL * settings_.leaseSeconds / 3);
    auto renewAt = Clock::now() + renewEvery;
    PlayTimer timer;  // counts the child while it plays, and times the play
    PlayHooks hooks;
    hooks.started = [&] {
        timer.ChildStarted();
        const std::uint64_t played = ++played_;
        // One write: two workers starting at once must not splice their lines.
        std::cerr << ("drop-eleven-server: verifier " + settings_.instance + " plays run " + id +
                      " (replay " + std::to_string(played) + " here)\n");
    };
    hooks.stillHeld = [&] {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
        }
        if (Clock::now() < renewAt) return true;
        renewAt = Clock::now() + renewEvery;
        try {
            return storage_.RenewClaim(id, settings_.instance,
                                       NowMs() + 1000LL * settings_.leaseSeconds);
        } catch (const std::exception& error) {
            // The store is out of reach for now: played on, the verdict may still be kept.
            std::cerr << "drop-eleven-server: renewing the claim on run " << id << ": "
                      << error.what() << "\n";
            return true;
        }
    };
    const Verdict verdict = VerifyRun(*run, settings_, hooks);
    timer.ChildEnded();
    if (verdict.status != RunStatus::Pending) {
        // Another server sharing the store may have finished it meanwhile (its claim having
        // lapsed here): the store changes only a run still pending, so it is ranked once.
        storage_.FinishRun(id, verdict.status, verdict.score, verdict.reason, NowMs());
        timer.Judged(id, verdict);
        storage_.ReleaseClaim(id, settings_.instance);
        std::lock_guard lock(mutex_);
        retries_.erase(id);
        return;
    }
    // Not judged: let go at once, for this server's next try or another server's.
    storage_.ReleaseClaim(id, settings_.instance);
    if (verdict.reason == "could not start") {
        std::lock_guard lock(mutex_);
        Failed(id);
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

// Each worker claims the run whose turn it is, plays it, and looks again; with nothing to
// claim it waits to be told of a new run, or for the rescan that finds runs sent to another
// server and claims that lapsed.
void Verifier::Work() {
    bool lookNow = true;
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (!lookNow)
                wake_.wait_for(lock, std::chrono::seconds(std::max(1, settings_.rescanSeconds)),
                               [&] { return draining_ || generation_ != seen; });
            if (draining_) return;
            seen = generation_;
        }
        std::optional<std::string> id;
        try {
            id = ClaimNext();
        } catch (const std::exception& error) {
            std::cerr << "drop-eleven-server: looking for runs to verify: " << error.what() << "\n";
        }
        lookNow = id.has_value();
        if (!id) continue;
        {
            std::unique_lock lock(mutex_);
            if (draining_) {
                // Claimed as the server began to stop: left for the next one.
                lock.unlock();
                try {
                    storage_.ReleaseClaim(*id, settings_.instance);
                } catch (const std::exception&) {
                    // The claim lapses by itself.
                }
                return;
            }
            ++running_;
            ++generation_;  // another worker looks for the next one
        }
        wake_.notify_one();
        try {
            Play(*id);
        } catch (const std::exception& error) {
            std::cerr << "drop-eleven-server: verifying run " << *id << ": " << error.what()
                      << "\n";
        }
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
}

}  // namespace server
