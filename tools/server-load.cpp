// Load on the leaderboard server: starts it on a free port with a fresh SQLite folder, signs up
// a player for each run (a player's later runs at or below their best would be kept unplayed,
// and this measures playing), takes a session for each and has the game's autoplayer record its
// game on the session's seed, then posts the runs from concurrent clients and waits for every
// verdict. The server runs with --test-backdate-sessions: headless games play faster than real
// time. Reports runs verified per second per worker core, the latency from post to verdict, and
// the server's peak memory.
//
//   drop-eleven-server-load SERVER_EXE GAME_EXE [RUNS=64] [CLIENTS=8] [WORKERS=cores]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/ReplayCodec.h"

extern char** environ;

namespace {
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

pid_t Spawn(std::vector<std::string> args, const fs::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> raw;
    for (auto& arg : args)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string Read(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

long PeakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct Run {
    std::string session;
    std::uint32_t seed = 0;
    int score = 0;
    std::string packed;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SERVER_EXE GAME_EXE [RUNS] [CLIENTS] [WORKERS]\n", argv[0]);
        return 2;
    }
    const std::string serverExe = argv[1], gameExe = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 64;
    const int clients = argc > 4 ? std::atoi(argv[4]) : 8;
    const int workers =
        argc > 5 ? std::atoi(argv[5]) : static_cast<int>(std::thread::hardware_concurrency());
    char pattern[] = "/tmp/drop-eleven-load-XXXXXX";
    const fs::path dir = mkdtemp(pattern);

    const fs::path serverOut = dir / "server.out";
    const pid_t server =
        Spawn({serverExe, "--port", "0", "--data-dir", (dir / "db").string(), "--workers",
               std::to_string(workers), "--queue", "100000", "--rate-limit", "100000/100000",
               "--run-limit", "100000/100000", "--signups-per-hour", "100000",
               "--test-backdate-sessions", "86400"},
              serverOut);
    int port = 0;
    for (int i = 0; i < 100 && port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string line = Read(serverOut);
        if (const auto colon = line.rfind(':');
            colon != std::string::npos && line.find('\n') != std::string::npos)
            port = std::atoi(line.c_str() + colon + 1);
    }
    if (port == 0) {
        std::fprintf(stderr, "the server did not start\n");
        kill(server, SIGKILL);
        return 1;
    }

    // A player for each run, and a session from them.
    std::vector<httplib::Headers> auths;
    {
        httplib::Client client("127.0.0.1", port);
        for (int i = 0; i < runs; ++i) {
            const auto made = client.Post("/v1/players");
            if (!made || made->status != 201) {
                std::fprintf(stderr, "the server signed up no player\n");
                kill(server, SIGKILL);
                return 1;
            }
            const Json player = Json::parse(made->body);
            auths.push_back({{"Authorization", "Bearer " + player["player"].get<std::string>() +
                                                   ":" + player["secret"].get<std::string>()}});
        }
    }
    std::vector<Run> recorded(static_cast<std::size_t>(runs));
    {
        httplib::Client client("127.0.0.1", port);
        for (int i = 0; i < runs; ++i) {
            const auto session = client.Post("/v1/sessions", auths[static_cast<std::size_t>(i)], "",
                                             "application/json");
            if (!session || session->status != 201) {
                std::fprintf(stderr, "the server gave no session\n");
                kill(server, SIGKILL);
                return 1;
            }
            const Json given = Json::parse(session->body);
            recorded[static_cast<std::size_t>(i)].session = given["session"];
            recorded[static_cast<std::size_t>(i)].seed = given["seed"];
        }
    }

    // The runs, recorded in parallel: each a whole game from a fresh data folder.
    {
        std::atomic<int> next{0};
        std::vector<std::thread> recorders;
        for (int t = 0; t < workers; ++t)
            recorders.emplace_back([&] {
                for (int i; (i = next++) < runs;) {
                    Run& run = recorded[static_cast<std::size_t>(i)];
                    const fs::path base = dir / ("run" + std::to_string(i));
                    const pid_t pid =
                        Spawn({gameExe, "--headless", "--autoplay", "--games", "1", "--seed",
                               std::to_string(run.seed), "--record", base.string() + ".replay",
                               "--stats", "--data-dir", base.string() + "-data"},
                              base.string() + ".json");
                    waitpid(pid, nullptr, 0);
                    const Json stats = Json::parse(Read(base.string() + ".json"), nullptr, false);
                    run.score = stats.is_object() ? stats.value("score", 0) : 0;
                    run.packed =
                        server::EncodeBase64(server::Deflate(Read(base.string() + ".replay")));
                }
            });
        for (auto& thread : recorders)
            thread.join();
    }

    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<int> accepted{0}, refused{0}, stored{0}, failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60, 0);
            for (int i = c; i < runs; i += clients) {
                const Run& run = recorded[static_cast<std::size_t>(i)];
                const httplib::Headers& auth = auths[static_cast<std::size_t>(i)];
                const Json body{{"version", DROP_ELEVEN_VERSION},
                                {"session", run.session},
                                {"seed", run.seed},
                                {"score", run.score},
                                {"games", 1},
                                {"guide", true},
                                {"replay", run.packed}};
                const auto posted = Clock::now();
                const auto reply = client.Post("/v1/runs", auth, body.dump(), "application/json");
                if (!reply || reply->status / 100 != 2) {
                    if (reply)
                        std::fprintf(stderr, "run %d: %d %s\n", i, reply->status,
                                     reply->body.c_str());
                    ++failed;
                    continue;
                }
                const std::string id = Json::parse(reply->body)["run"];
                std::string status = "pending";
                while (status == "pending") {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    const auto got = client.Get("/v1/runs/" + id, auth);
                    if (!got || got->status != 200) break;
                    status = Json::parse(got->body)["status"];
                }
                const double seconds = std::chrono::duration<double>(Clock::now() - posted).count();
                (status == "accepted"  ? accepted
                 : status == "refused" ? refused
                 : status == "stored"  ? stored
                                       : failed)++;
                std::lock_guard lock(mutex);
                latencies.push_back(seconds);
            }
        });
    for (auto& thread : threads)
        thread.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = PeakKb(server);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        if (latencies.empty()) return 0.0;
        return latencies[std::min(
            latencies.size() - 1,
            static_cast<std::size_t>(p * static_cast<double>(latencies.size())))];
    };
    const int verified = accepted + refused;
    std::printf(
        "runs %d (accepted %d, refused %d, stored unplayed %d, failed %d), %d clients, %d "
        "workers, %.1f s\n",
        runs, accepted.load(), refused.load(), stored.load(), failed.load(), clients, workers,
        wall);
    std::printf("verified %.2f runs/s, %.2f runs/s per worker core\n", verified / wall,
                verified / wall / workers);
    std::printf("post to verdict: p50 %.2f s, p90 %.2f s, p99 %.2f s, max %.2f s\n",
                percentile(0.5), percentile(0.9), percentile(0.99),
                latencies.empty() ? 0.0 : latencies.back());
    std::printf("server peak resident memory %ld kB (each replay's child peaks apart)\n", peak);
    return failed == 0 && refused == 0 ? 0 : 1;
}
