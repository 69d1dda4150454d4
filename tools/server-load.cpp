// Load on the leaderboard server: starts it on a free port with a fresh SQLite folder, signs up
// a player for each run (a player's later runs at or below their best would be kept unplayed,
// and this measures playing), takes a session for each and has the game's autoplayer record its
// game on the session's seed, then posts the runs from concurrent clients and waits for every
// verdict. The server runs with --test-backdate-sessions: headless games play faster than real
// time. Reports runs verified per second per worker core, the latency from post to verdict, and
// the server's peak memory.
//
// With --abuse, abusers on 127.0.0.1 work beside the honest clients, which each come from their
// own loopback address (127.0.0.2 on), so per-address limits keep them apart; the server then
// keeps its default request and run limits. Every failure is named; the exit status says whether
// every honest run was accepted.
//
//   drop-eleven-server-load SERVER_EXE GAME_EXE [RUNS=64] [CLIENTS=8] [WORKERS=cores]
//                           [--abuse slow,idle,body,deep,expensive] [--abuse-sockets N=32]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/ReplayCodec.h"

extern char** environ;

namespace {
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Starts args[0], a path that is not looked up in PATH, with its standard output sent to `out`;
// standard error stays shared with this process. Returns -1 when the spawn fails. The arguments
// are taken by value because posix_spawn wants mutable strings, which must stay alive during the
// call.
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

// A file that is missing or empty gives "".
std::string Read(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// VmHWM is the kernel's high-water mark of resident memory, in kB. atol skips the padding and
// stops at the unit: "VmHWM:   5120 kB" gives 5120. Returns -1 when the process has no such line
// to read.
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

constexpr const char* kUsage =
    "usage: %s SERVER_EXE GAME_EXE [RUNS] [CLIENTS] [WORKERS] [--abuse KINDS]\n"
    "       [--abuse-sockets N]\n"
    "  RUNS honest runs (64) posted by CLIENTS clients (8) to a server with WORKERS workers\n"
    "  (the cores). --abuse KINDS (comma-separated) sets abusers on 127.0.0.1 beside them, each\n"
    "  kind on --abuse-sockets N sockets (32); the honest clients then come from 127.0.0.2 on,\n"
    "  one address each, and the server keeps its default request and run limits:\n"
    "    slow       connections that send one header byte every 2 s\n"
    "    idle       connections that send nothing\n"
    "    body       posts whose body comes one byte every 2 s\n"
    "    deep       posts of nested brackets just under the 4 MiB body limit, one every 250 ms\n"
    "    expensive  4 players on real sessions posting games left idle before their first\n"
    "               touch to ~420,000 frames, as fast as the limits allow (honouring\n"
    "               Retry-After)\n"
    "  The exit status is 0 only when every honest run got its verdict, accepted.\n";

// Counts by name, so every outcome (a status, an error) is reported by what it was.
struct Tally {
    std::mutex mutex;
    std::map<std::string, int> counts;
    void Add(const std::string& what, int n = 1) {
        std::lock_guard lock(mutex);
        counts[what] += n;
    }
    std::string Text() {
        std::lock_guard lock(mutex);
        std::string text;
        for (const auto& [what, n] : counts)
            text += (text.empty() ? "" : ", ") + what + " " + std::to_string(n);
        return text.empty() ? "nothing" : text;
    }
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

std::string Spread(const std::vector<double>& values, const char* unit) {
    char text[160];
    std::snprintf(text, sizeof text, "p50 %.3f %s, p90 %.3f %s, p99 %.3f %s, max %.3f %s",
                  Percentile(values, 0.5), unit, Percentile(values, 0.9), unit,
                  Percentile(values, 0.99), unit, Percentile(values, 1.0), unit);
    return text;
}

// A TCP connection to 127.0.0.1:port from `from`, non-blocking, or -1 with `error` set; a
// connect the server's backlog leaves hanging gives up after 3 s.
int ConnectFrom(const char* from, int port, std::string& error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return error = std::string("socket: ") + std::strerror(errno), -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = std::string("bind: ") + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        if (errno != EINPROGRESS) {
            error = std::string("connect: ") + std::strerror(errno);
            close(fd);
            return -1;
        }
        pollfd wait{fd, POLLOUT, 0};
        int problem = 0;
        socklen_t size = sizeof problem;
        if (poll(&wait, 1, 3000) != 1) {
            error = "connect: timed out after 3 s";
            close(fd);
            return -1;
        }
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &size);
        if (problem != 0) {
            error = std::string("connect: ") + std::strerror(problem);
            close(fd);
            return -1;
        }
    }
    return fd;
}

// httplib's client bound to a source address before it connects.
void BindFrom(httplib::Client& client, const std::string& from) {
    client.set_socket_options([from](socket_t fd) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    });
}

std::string Failure(const httplib::Result& reply) {
    if (!reply) return "error " + httplib::to_string(reply.error());
    return std::to_string(reply->status);
}

int RetryAfter(const httplib::Result& reply) {
    const int seconds = std::atoi(reply->get_header_value("Retry-After").c_str());
    return std::clamp(seconds, 1, 60);
}

bool SleepUnless(const std::atomic<bool>& stop, int ms) {
    for (int waited = 0; waited < ms && !stop; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !stop;
}

enum class Trickle { Header, Idle, Body };

// `count` connections from 127.0.0.1 that each hold the server as long as it lets them, opened
// again when it lets go: one header byte every 2 s, nothing, or one body byte every 2 s.
void HoldSlow(Trickle kind, int count, int port, const std::string& auth,
              const std::atomic<bool>& stop, Tally& tally, std::vector<double>& heldSeconds,
              std::mutex& heldMutex) {
    struct Held {
        int fd = -1;
        Clock::time_point since;
    };
    std::vector<Held> held(static_cast<std::size_t>(count));
    const std::string opening =
        kind == Trickle::Header ? "GET /v1/leaderboard HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
        : kind == Trickle::Body
            ? "POST /v1/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + auth +
                  "\r\nContent-Type: application/json\r\n"
                  "Content-Length: 1000000\r\n\r\n"
            : "";
    const auto let = [&](Held& one, const std::string& why) {
        tally.Add(why);
        close(one.fd);
        one.fd = -1;
        std::lock_guard lock(heldMutex);
        heldSeconds.push_back(std::chrono::duration<double>(Clock::now() - one.since).count());
    };
    do {
        for (Held& one : held) {
            if (one.fd < 0) {
                std::string error;
                one.fd = ConnectFrom("127.0.0.1", port, error);
                if (one.fd < 0) {
                    tally.Add("refused (" + error + ")");
                    continue;
                }
                tally.Add("connected");
                one.since = Clock::now();
                if (!opening.empty() &&
                    send(one.fd, opening.data(), opening.size(), MSG_NOSIGNAL) < 0) {
                    let(one, std::string("send failed (") + std::strerror(errno) + ")");
                    continue;
                }
            }
            char answer[64] = {};
            const ssize_t got = recv(one.fd, answer, sizeof answer - 1, MSG_DONTWAIT);
            if (got > 0) {
                let(one, std::strncmp(answer, "HTTP/1.", 7) == 0 && got >= 12
                             ? "answered " + std::string(answer + 9, 3)
                             : "answered garbage");
                continue;
            }
            if (got == 0) {
                let(one, "closed unanswered");
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                let(one, std::string("reset (") + std::strerror(errno) + ")");
                continue;
            }
            const char byte = kind == Trickle::Body ? ' ' : 'a';
            if (kind != Trickle::Idle && send(one.fd, &byte, 1, MSG_NOSIGNAL) < 0)
                let(one, std::string("send failed (") + std::strerror(errno) + ")");
        }
    } while (SleepUnless(stop, 2000));
    for (Held& one : held)
        if (one.fd >= 0) let(one, "held at the end");
}

// Bodies of nested brackets just under the body limit, posted again and again.
void PostDeep(int port, const httplib::Headers& auth, const std::atomic<bool>& stop, Tally& tally) {
    constexpr std::size_t kHalf = 2 * 1024 * 1024 - 1024;
    const std::string body = std::string(kHalf, '[') + std::string(kHalf, ']');
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(30, 0);
    client.set_write_timeout(30, 0);
    do {
        const auto reply = client.Post("/v1/runs", auth, body, "application/json");
        tally.Add(reply ? "answered " + std::to_string(reply->status) : Failure(reply));
    } while (SleepUnless(stop, 250));
}

// The recording in `text` with the game left idle before its first touch until its inputs end
// near frame 420,000: a real game on a real session that the server must play for some two
// hours of frames (input past the game over would be refused unplayed).
std::string Stretched(const std::string& text) {
    struct Line {
        std::uint64_t frame = 0;
        std::string rest;
        bool event = false;
    };
    std::vector<Line> lines;
    std::istringstream in(text);
    std::uint64_t firstTouch = 0, last = 0;
    for (std::string line; std::getline(in, line);) {
        Line& one = lines.emplace_back();
        char* end = nullptr;
        one.frame = std::strtoull(line.c_str(), &end, 10);
        one.event = end != line.c_str();
        one.rest = one.event ? std::string(end) : line;
        if (one.event && firstTouch == 0 && one.rest.rfind(" down ", 0) == 0)
            firstTouch = one.frame;
        if (one.event) last = std::max(last, one.frame);
    }
    const std::uint64_t shift = firstTouch > 0 && last < 420'000 ? 420'000 - last : 0;
    std::string out;
    for (const Line& one : lines)
        out += (one.event
                    ? std::to_string(one.frame >= firstTouch && firstTouch > 0 ? one.frame + shift
                                                                               : one.frame)
                    : std::string()) +
               one.rest + "\n";
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    bool slow = false, idle = false, trickleBody = false, deep = false, expensive = false;
    int abuseSockets = 32;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--abuse" && i + 1 < argc) {
            std::stringstream kinds(argv[++i]);
            for (std::string kind; std::getline(kinds, kind, ',');) {
                if (kind == "slow")
                    slow = true;
                else if (kind == "idle")
                    idle = true;
                else if (kind == "body")
                    trickleBody = true;
                else if (kind == "deep")
                    deep = true;
                else if (kind == "expensive")
                    expensive = true;
                else {
                    std::fprintf(stderr, "unknown abuse kind %s\n", kind.c_str());
                    return 2;
                }
            }
        } else if (arg == "--abuse-sockets" && i + 1 < argc)
            abuseSockets = std::max(1, std::atoi(argv[++i]));
        else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, kUsage, argv[0]);
            return 2;
        } else
            positional.push_back(arg);
    }
    if (positional.size() < 2) {
        std::fprintf(stderr, kUsage, argv[0]);
        return 2;
    }
    const bool abuse = slow || idle || trickleBody || deep || expensive;
    const std::string serverExe = positional[0], gameExe = positional[1];
    const int runs = positional.size() > 2 ? std::atoi(positional[2].c_str()) : 64;
    const int clients = std::max(1, positional.size() > 3 ? std::atoi(positional[3].c_str()) : 8);
    const int workers = positional.size() > 4
                            ? std::atoi(positional[4].c_str())
                            : static_cast<int>(std::thread::hardware_concurrency());
    if (abuse && clients > 250) {
        std::fprintf(stderr, "at most 250 clients with --abuse (one loopback address each)\n");
        return 2;
    }
    // Honest client c's address: 127.0.0.1 alone, or its own beside the abusers.
    const auto from = [&](int c) {
        return abuse ? "127.0.0." + std::to_string(2 + c % clients) : std::string("127.0.0.1");
    };
    char pattern[] = "/tmp/drop-eleven-load-XXXXXX";
    const fs::path dir = mkdtemp(pattern);

    const fs::path serverOut = dir / "server.out";
    // Abused, the server keeps its own request and run limits; only sign-ups are opened up, as
    // the players are made before the measure.
    std::vector<std::string> serverArgs{serverExe,
                                        "--port",
                                        "0",
                                        "--data-dir",
                                        (dir / "db").string(),
                                        "--workers",
                                        std::to_string(workers)};
    if (!abuse)
        serverArgs.insert(serverArgs.end(), {"--queue", "100000", "--rate-limit", "100000/100000",
                                             "--run-limit", "100000/100000"});
    serverArgs.insert(serverArgs.end(),
                      {"--signups-per-hour", "100000", "--test-backdate-sessions", "86400"});
    const pid_t server = Spawn(serverArgs, serverOut);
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
    const auto give_up = [&](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        return 1;
    };
    const auto signUp = [&](httplib::Client& client, httplib::Headers& auth) -> std::string {
        const auto made = client.Post("/v1/players");
        if (!made || made->status != 201) return Failure(made);
        const Json player = Json::parse(made->body);
        auth = {{"Authorization", "Bearer " + player["player"].get<std::string>() + ":" +
                                      player["secret"].get<std::string>()}};
        return "";
    };

    // A player for each run, and a session from them, from the run's client's address.
    std::vector<httplib::Headers> auths(static_cast<std::size_t>(runs));
    std::vector<Run> recorded(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        httplib::Client client("127.0.0.1", port);
        if (abuse) BindFrom(client, from(i));
        if (const std::string failed = signUp(client, auths[static_cast<std::size_t>(i)]);
            !failed.empty())
            return give_up("the server signed up no player for run " + std::to_string(i) + ": " +
                           failed);
        const auto session =
            client.Post("/v1/sessions", auths[static_cast<std::size_t>(i)], "", "application/json");
        if (!session || session->status != 201)
            return give_up("the server gave no session for run " + std::to_string(i) + ": " +
                           Failure(session));
        const Json given = Json::parse(session->body);
        recorded[static_cast<std::size_t>(i)].session = given["session"];
        recorded[static_cast<std::size_t>(i)].seed = given["seed"];
    }

    const auto record = [&](std::uint32_t seed, const fs::path& base, int& score) {
        const pid_t pid = Spawn({gameExe, "--headless", "--autoplay", "--games", "1", "--seed",
                                 std::to_string(seed), "--record", base.string() + ".replay",
                                 "--stats", "--data-dir", base.string() + "-data"},
                                base.string() + ".json");
        waitpid(pid, nullptr, 0);
        const Json stats = Json::parse(Read(base.string() + ".json"), nullptr, false);
        score = stats.is_object() ? stats.value("score", 0) : 0;
        return Read(base.string() + ".replay");
    };
    // The runs, recorded in parallel: each a whole game from a fresh data folder.
    {
        std::atomic<int> next{0};
        std::vector<std::thread> recorders;
        for (int t = 0; t < workers; ++t)
            recorders.emplace_back([&] {
                for (int i; (i = next++) < runs;) {
                    Run& run = recorded[static_cast<std::size_t>(i)];
                    run.packed = server::EncodeBase64(server::Deflate(
                        record(run.seed, dir / ("run" + std::to_string(i)), run.score)));
                }
            });
        for (auto& thread : recorders)
            thread.join();
    }

    // The abusers, started a little before the honest clients so that they hold what they can.
    std::atomic<bool> stop{false};
    std::vector<std::thread> abusers;
    Tally slowTally, idleTally, bodyTally, deepTally, expensiveTally;
    std::vector<double> slowHeld, idleHeld, bodyHeld;
    std::mutex heldMutex;
    std::atomic<int> abuseReplays{0};
    if (abuse) {
        // Every abuser's player is made before any abuser starts: held sockets may leave none.
        httplib::Client client("127.0.0.1", port);
        std::vector<httplib::Headers> abuserAuths(expensive ? 5 : 1);
        for (auto& auth : abuserAuths)
            if (const std::string failed = signUp(client, auth); !failed.empty())
                return give_up("the server signed up no abuser: " + failed);
        const httplib::Headers abuserAuth = abuserAuths[0];
        const std::string bearer = abuserAuth.begin()->second;
        if (slow)
            abusers.emplace_back([&, bearer] {
                HoldSlow(Trickle::Header, abuseSockets, port, bearer, stop, slowTally, slowHeld,
                         heldMutex);
            });
        if (idle)
            abusers.emplace_back([&, bearer] {
                HoldSlow(Trickle::Idle, abuseSockets, port, bearer, stop, idleTally, idleHeld,
                         heldMutex);
            });
        if (trickleBody)
            abusers.emplace_back([&, bearer] {
                HoldSlow(Trickle::Body, abuseSockets, port, bearer, stop, bodyTally, bodyHeld,
                         heldMutex);
            });
        if (deep)
            for (int k = 0; k < abuseSockets; ++k)
                abusers.emplace_back(
                    [&, abuserAuth] { PostDeep(port, abuserAuth, stop, deepTally); });
        if (expensive)
            for (int k = 0; k < 4; ++k) {
                abusers.emplace_back([&, auth = abuserAuths[static_cast<std::size_t>(k) + 1], k] {
                    httplib::Client poster("127.0.0.1", port);
                    poster.set_connection_timeout(3, 0);
                    poster.set_read_timeout(30, 0);
                    for (int n = 0; !stop; ++n) {
                        const auto session =
                            poster.Post("/v1/sessions", auth, "", "application/json");
                        if (!session || session->status != 201) {
                            expensiveTally.Add("session " + Failure(session));
                            SleepUnless(stop, session && session->status == 429
                                                  ? 1000 * RetryAfter(session)
                                                  : 1000);
                            continue;
                        }
                        const Json given = Json::parse(session->body);
                        int score = 0;
                        const std::string replay = Stretched(record(
                            given["seed"],
                            dir / ("abuse" + std::to_string(k) + "-" + std::to_string(n)), score));
                        const Json body{{"version", DROP_ELEVEN_VERSION},
                                        {"session", given["session"]},
                                        {"seed", given["seed"]},
                                        {"score", score},
                                        {"games", 1},
                                        {"guide", true},
                                        {"replay", server::EncodeBase64(server::Deflate(replay))}};
                        for (;;) {
                            const auto posted =
                                poster.Post("/v1/runs", auth, body.dump(), "application/json");
                            expensiveTally.Add("run " + Failure(posted));
                            if (posted && posted->status / 100 == 2) ++abuseReplays;
                            if (!posted || posted->status != 429 ||
                                !SleepUnless(stop, 1000 * RetryAfter(posted)))
                                break;
                        }
                    }
                });
            }
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }

    std::mutex mutex;
    std::vector<double> latencies, requestSeconds;
    std::vector<std::string> failures;
    std::atomic<int> accepted{0}, refused{0}, stored{0}, failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            if (abuse) BindFrom(client, from(c));
            client.set_connection_timeout(10, 0);
            client.set_read_timeout(60, 0);
            const auto timed = [&](auto&& ask) {
                const auto asked = Clock::now();
                auto reply = ask();
                const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
                std::lock_guard lock(mutex);
                requestSeconds.push_back(seconds);
                return reply;
            };
            const auto fail = [&](int i, const std::string& why) {
                ++failed;
                std::lock_guard lock(mutex);
                failures.push_back("run " + std::to_string(i) + ": " + why);
            };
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
                // A limit's 429 or a full queue's 503 is waited out as a client would; named,
                // it is lost only past a minute.
                auto reply = timed(
                    [&] { return client.Post("/v1/runs", auth, body.dump(), "application/json"); });
                while (reply && (reply->status == 429 || reply->status == 503) &&
                       Clock::now() - posted < std::chrono::seconds(60)) {
                    {
                        std::lock_guard lock(mutex);
                        failures.push_back("run " + std::to_string(i) + ": post answered " +
                                           std::to_string(reply->status) + ", tried again");
                    }
                    std::this_thread::sleep_for(std::chrono::seconds(RetryAfter(reply)));
                    reply = timed([&] {
                        return client.Post("/v1/runs", auth, body.dump(), "application/json");
                    });
                }
                if (!reply || reply->status / 100 != 2) {
                    fail(i, "post " + Failure(reply) + (reply ? " " + reply->body : ""));
                    continue;
                }
                const std::string id = Json::parse(reply->body)["run"];
                std::string status = "pending", lost;
                int errors = 0;
                while (status == "pending" && lost.empty()) {
                    // Abused, a player polls at 4 a second, as the default limits bear.
                    std::this_thread::sleep_for(std::chrono::milliseconds(abuse ? 250 : 20));
                    const auto got = timed([&] { return client.Get("/v1/runs/" + id, auth); });
                    if (got && got->status == 200) {
                        status = Json::parse(got->body)["status"];
                        continue;
                    }
                    {
                        std::lock_guard lock(mutex);
                        failures.push_back("run " + std::to_string(i) + ": poll " + Failure(got));
                    }
                    if (!abuse || ++errors > 20 || Clock::now() - posted > std::chrono::minutes(2))
                        lost = "poll " + Failure(got) + " (given up)";
                    else if (got && got->status == 429)
                        std::this_thread::sleep_for(std::chrono::seconds(RetryAfter(got)));
                }
                const double seconds = std::chrono::duration<double>(Clock::now() - posted).count();
                if (!lost.empty() ||
                    (status != "accepted" && status != "refused" && status != "stored")) {
                    fail(i, lost.empty() ? "status " + status : lost);
                    continue;
                }
                if (status != "accepted") {
                    std::lock_guard lock(mutex);
                    failures.push_back("run " + std::to_string(i) + ": verdict " + status);
                }
                (status == "accepted" ? accepted : status == "refused" ? refused : stored)++;
                std::lock_guard lock(mutex);
                latencies.push_back(seconds);
            }
        });
    for (auto& thread : threads)
        thread.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto& thread : abusers)
        thread.join();
    const long peak = PeakKb(server);
    kill(server, SIGTERM);
    int serverStatus = 0;
    waitpid(server, &serverStatus, 0);
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    const int verified = accepted + refused;
    std::printf(
        "runs %d (accepted %d, refused %d, stored unplayed %d, failed %d), %d clients, %d "
        "workers, %.1f s\n",
        runs, accepted.load(), refused.load(), stored.load(), failed.load(), clients, workers,
        wall);
    std::printf("verified %.2f runs/s, %.2f runs/s per worker core\n", verified / wall,
                verified / wall / workers);
    std::printf("post to verdict: p50 %.2f s, p90 %.2f s, p99 %.2f s, max %.2f s\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.9), Percentile(latencies, 0.99),
                Percentile(latencies, 1.0));
    std::printf("honest requests %zu: %s\n", requestSeconds.size(),
                Spread(requestSeconds, "s").c_str());
    std::printf("server peak resident memory %ld kB (each replay's child peaks apart)\n", peak);
    if (abuse) {
        std::printf(
            "honest clients from 127.0.0.2 to 127.0.0.%d; abusers from 127.0.0.1, %d "
            "sockets a kind\n",
            1 + clients, abuseSockets);
        const auto held = [&](const char* name, Tally& tally, const std::vector<double>& seconds) {
            std::printf("abuse %s: %s; a connection held %s\n", name, tally.Text().c_str(),
                        Spread(seconds, "s").c_str());
        };
        if (slow) held("slow headers", slowTally, slowHeld);
        if (idle) held("idle", idleTally, idleHeld);
        if (trickleBody) held("slow bodies", bodyTally, bodyHeld);
        if (deep) std::printf("abuse deep json: %s\n", deepTally.Text().c_str());
        if (expensive)
            std::printf("abuse expensive replays (~420,000 frames): %s; %d taken to play\n",
                        expensiveTally.Text().c_str(), abuseReplays.load());
    }
    if (!WIFEXITED(serverStatus) || WEXITSTATUS(serverStatus) != 0)
        std::printf("failure: the server ended with status %d\n", serverStatus);
    // Each failure once, in the order first met, with how often it came.
    std::map<std::string, int> times;
    for (const std::string& failure : failures)
        ++times[failure];
    for (const std::string& failure : failures)
        if (const int n = std::exchange(times[failure], 0); n == 1)
            std::printf("failure: %s\n", failure.c_str());
        else if (n > 1)
            std::printf("failure: %s (%d times)\n", failure.c_str(), n);
    return failed == 0 && refused == 0 ? 0 : 1;
}
