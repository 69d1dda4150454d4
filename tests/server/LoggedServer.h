#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/ServerProcess.h"
#include "support/TempDir.h"

namespace server_testing {

/// A ServerProcess whose stderr goes to a file of its own, read back as it grows: what its
/// verifier says it plays.
class LoggedServer {
public:
    explicit LoggedServer(std::vector<std::string> args);

    ServerProcess& Process() { return *process_; }
    httplib::Client Client() const { return process_->Client(); }
    /// Ends the process at once, as a crash would: SIGKILL, nothing tidied.
    void Kill();
    /// The runs its verifier started to play, in order, one entry per replay played.
    std::vector<std::string> PlayedRuns() const;

private:
    testing_support::TempDir dir_;
    std::unique_ptr<ServerProcess> process_;
};

/// Unix time in milliseconds, as the server stamps claims and runs.
std::int64_t NowMs();
/// The contents of /proc/PID/WHAT, or empty.
std::string ProcFile(pid_t pid, const char* what);
/// The verification children of server `parent`, found by the --parent PID they are started
/// with.
std::vector<pid_t> ChildrenOf(pid_t parent);
/// Waits for `count` children of `server` and stops each (SIGSTOP) as soon as it is seen: a
/// replay that plays on for as long as the test likes. Empty when they were not seen in 20 s.
std::vector<pid_t> StopChildren(pid_t server, std::size_t count);

/// A replay of a game that is never played: no input until `lastFrame`, so it plays that many
/// frames and a minute more, then is refused for ending before game over.
std::string IdleReplay(std::uint32_t seed, std::uint64_t lastFrame);
/// An idle replay of about as many frames as a run may have: it plays for half a second or so.
inline constexpr std::uint64_t kLongIdle = 428'000;
/// Stored run `n` of stored player `n`: a long idle replay, pending, claiming 0.
server::RunRecord PendingIdleRun(int n);

/// An idle replay on a fresh session of `player`, claiming 0, sent through `client`.
Reply PostIdleRun(httplib::Client& client, const Player& player, std::uint64_t lastFrame);

}  // namespace server_testing
