/*
 * Helpers for tests that run a real server process: one captures its stderr, others make idle
 * replays and find or stop its verification children through /proc. The constructor points the
 * test's own fd 2 at a log file just long enough for the child to inherit it, and PlayedRuns later
 * reads run ids back from that file. StopChildren polls ChildrenOf, which in turn parses what
 * ProcFile returns. IdleReplay supplies the replay text both for runs posted over HTTP and for
 * records built directly.
 */
#include "server/LoggedServer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include "server/ReplayCodec.h"

namespace server_testing {

namespace {
std::filesystem::path LogFile(const testing_support::TempDir& dir) {
    return dir.Path() / "stderr.log";
}
}  // namespace

LoggedServer::LoggedServer(std::vector<std::string> args) {
    // The child takes fd 2 as it is when spawned; the test's own is put back straight after.
    std::fflush(stderr);
    const int saved = dup(2);
    // O_CLOEXEC keeps this descriptor out of the child; the copy dup2 makes at fd 2 does not carry
    // the flag, so that one survives exec.
    const int log = open(LogFile(dir_).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Redirects only if the old stderr was saved, since otherwise it could not be put back.
    if (saved >= 0 && log >= 0) dup2(log, 2);
    process_ = std::make_unique<ServerProcess>(std::move(args));
    if (saved >= 0) dup2(saved, 2), close(saved);
    if (log >= 0) close(log);
}

void LoggedServer::Kill() {
    // The guard matters: kill with pid 0 or -1 would signal a whole group of processes, the test
    // included.
    if (process_->Pid() > 0) kill(process_->Pid(), SIGKILL);
    process_->StopsWithin(5);  // reaps it
}

std::vector<std::string> LoggedServer::PlayedRuns() const {
    std::ifstream file(LogFile(dir_));
    std::vector<std::string> runs;
    std::string line;
    constexpr std::string_view kPlays = " plays run ";
    while (std::getline(file, line)) {
        const std::size_t at = line.find(kPlays);
        if (at == std::string::npos) continue;
        // The id is the first word after the marker, so " plays run ab12 again" yields "ab12".
        std::istringstream rest(line.substr(at + kPlays.size()));
        std::string id;
        rest >> id;
        runs.push_back(id);
    }
    return runs;
}

std::string IdleReplay(std::uint32_t seed, std::uint64_t lastFrame) {
    const std::string s = std::to_string(seed);
    // With seed 7 and lastFrame 600 the lines are "seed 7", "0 network wifi", "61 game 7" and "600
    // move 540 960". A lastFrame above 61 keeps the frames ascending.
    return "seed " + s + "\n0 network wifi\n61 game " + s + "\n" + std::to_string(lastFrame) +
           " move 540 960\n";
}

Reply PostIdleRun(httplib::Client& client, const Player& player, std::uint64_t lastFrame) {
    const GameSession session = NewSession(client, player);
    RecordedRun run;
    run.seed = session.seed;
    run.replay = IdleReplay(session.seed, lastFrame);
    return Call(client, "POST", "/v1/runs", player.Auth(), RunBody(run, session.token).dump());
}

std::string ProcFile(pid_t pid, const char* what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what);
    // Reads to end of file rather than by size, because /proc files report a size of 0.
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::atoi(name.c_str());
        std::string cmdline = ProcFile(pid, "cmdline");
        std::vector<std::string> args;
        for (std::size_t at = 0; at < cmdline.size();) {
            // Arguments are separated by NUL bytes; min covers a last one without its terminator,
            // where find returns npos.
            const std::size_t end = std::min(cmdline.find('\0', at), cmdline.size());
            args.push_back(cmdline.substr(at, end - at));
            at = end + 1;
        }
        // A process that has exited meanwhile gives an empty cmdline, so no arguments, and is
        // passed over here.
        if (args.size() < 2 || args[1] != "--verify-run") continue;
        for (std::size_t i = 2; i + 1 < args.size(); ++i)
            if (args[i] == "--parent" && args[i + 1] == std::to_string(parent))
                found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> StopChildren(pid_t server, std::size_t count) {
    std::vector<pid_t> stopped;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stopped.size() < count && std::chrono::steady_clock::now() < deadline) {
        // One pass stops all children it finds, so the result can hold more than count.
        for (const pid_t child : ChildrenOf(server))
            if (std::find(stopped.begin(), stopped.end(), child) == stopped.end() &&
                kill(child, SIGSTOP) == 0)
                stopped.push_back(child);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (stopped.size() < count) stopped.clear();
    return stopped;
}

server::RunRecord PendingIdleRun(int n) {
    server::RunRecord run = StoredRun(RecordedRun{}, StoredPlayer(n).id, n);
    run.seed = static_cast<std::uint32_t>(n);
    run.claimedScore = 0;
    run.replay = server::Deflate(IdleReplay(run.seed, kLongIdle));
    // Makes 64 characters that differ by n, not a hash of the replay: n = 3 ends in "3". It stays
    // a digit for n from 0 to 9.
    run.replayHash = std::string(63, '0') + static_cast<char>('0' + n);
    return run;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace server_testing
