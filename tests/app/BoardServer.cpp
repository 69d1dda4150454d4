/*
 * Starts the leaderboard server as a child process for a test and talks to it over HTTP on
 * loopback. The constructor picks a port, spawns the executable beside the game's and polls it
 * until it answers, so that later requests find it listening. A positive pid_ means there is a
 * child to stop; the destructor then ends and reaps it.
 */
#include "app/BoardServer.h"

#include "support/FreePort.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace app_testing {

namespace {

// The value of a string field of a flat JSON object, or empty.
std::string StringField(const std::string& json, const std::string& name) {
    // Matches compact JSON only, with no space after the colon: from {"player":"p1"} the name
    // player gives p1.
    const std::string key = "\"" + name + "\":\"";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    const std::size_t end = json.find('"', from);
    return end == std::string::npos ? std::string{} : json.substr(from, end - from);
}
}  // namespace

BoardServer::BoardServer(const std::filesystem::path& dataDir, Clock clock) {
    const std::filesystem::path exe =
        std::filesystem::path(DROP_ELEVEN_EXE).parent_path() / "drop-eleven-server";
    // Leaving here keeps pid_ at 0 too, so the destructor has nothing to stop.
    if (!std::filesystem::exists(exe)) return;
    built_ = true;
    port_ = testing_support::FreeLoopbackPort();
    std::vector<std::string> args = {
        exe.string(), "--host",         "127.0.0.1", "--port", std::to_string(port_),
        "--data-dir", dataDir.string(), "--workers", "2"};
    if (clock == Clock::BackdatedForHeadlessRuns)
        args.insert(args.end(), {"--test-backdate-sessions", "86400"});
    // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // null marks the end.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // 200 tries with 25 ms between them wait about five seconds, plus the time of the probes.
    for (int i = 0; pid_ > 0 && i < 200; ++i) {
        httplib::Client probe(Url());
        if (probe.Get("/v1/leaderboard")) break;
        int status = 0;
        // Clearing pid_ once the child is reaped ends the loop and keeps the destructor from
        // signalling a number the system may reuse.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ADD_FAILURE() << "the server ended at its start, status " << status;
            pid_ = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

BoardServer::~BoardServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

std::string BoardServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string BoardServer::Request(const std::string& method, const std::string& path,
                                 const std::string& bearer) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    httplib::Headers headers;
    if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
    const httplib::Result answer = method == "POST"
                                       ? client.Post(path, headers, "", "application/json")
                                       : client.Get(path, headers);
    // An error status still gives its body; only a failed exchange gives the empty string.
    return answer ? answer->body : std::string{};
}

std::string BoardServer::SignUpViewer() const {
    const std::string made = Request("POST", "/v1/players");
    return StringField(made, "player") + ":" + StringField(made, "secret");
}

}  // namespace app_testing
