// Clients that hold connections open without finishing a request, against a real server
// process with its default connection limits: honest requests from another address go on being
// answered at once, and every hold is cut by a deadline for the whole request.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerProcess.h"

namespace {
using namespace server_testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Past these the server cuts a connection (its defaults), give or take the crowd's own tick.
constexpr auto kHeaderDeadline = 5s;
constexpr auto kIdleDeadline = 5s;
constexpr auto kSlack = 1500ms;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// A blocking TCP connection to 127.0.0.1:port from the loopback address `from`; -1 on failure.
int ConnectFrom(const std::string& from, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

struct Answer {
    std::string text;
    bool closed = false;  // the server ended the connection cleanly (not a reset or a timeout)
};

// Reads until the server closes, or until one whole answer is in when `one` (by its
// Content-Length), or 5 s pass.
Answer ReadAnswer(int fd, bool one = false) {
    Answer answer;
    char chunk[4096];
    for (;;) {
        if (one) {
            const std::size_t end = answer.text.find("\r\n\r\n");
            const std::size_t field = answer.text.find("Content-Length: ");
            if (end != std::string::npos && field != std::string::npos && field < end &&
                answer.text.size() >=
                    end + 4 + std::strtoul(answer.text.c_str() + field + 16, nullptr, 10))
                return answer;
        }
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) answer.closed = true;
        if (n <= 0) return answer;
        answer.text.append(chunk, static_cast<std::size_t>(n));
    }
}

int StatusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

std::size_t OpenFiles(pid_t pid) {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
        ++count;
    return count;
}

// What one honest player meets: GET /v1/leaderboard on a fresh connection from 127.0.0.2.
struct Probe {
    int status = 0;
    double ms = 0;
};
Probe Honest(int port, const Player& player) {
    const auto start = Clock::now();
    Probe probe;
    const int fd = ConnectFrom("127.0.0.2", port);
    if (fd >= 0 && SendAll(fd,
                           "GET /v1/leaderboard HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Authorization: " +
                               player.Auth() + "\r\nConnection: close\r\n\r\n"))
        probe.status = StatusOf(ReadAnswer(fd).text);
    if (fd >= 0) close(fd);
    probe.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return probe;
}

// How one crowd of hostile clients behaves: each of `sockets` connections (spread over
// `addresses` loopback addresses 127.0.1.x) sends `opening` at once, then a byte of `trickle`
// every `every`. One the server closes is opened again. `answered`: the opening is a whole
// request, and its connection is timed from its answer, not from its connecting.
struct CrowdPlan {
    const char* what;
    int sockets;
    int addresses;
    std::string opening;
    std::string trickle;
    Clock::duration every;
    bool answered;
    Clock::duration mostHeld;  // the longest the server may let one connection be held
};

// Named in test output by what it is, not by its bytes.
void PrintTo(const CrowdPlan& plan, std::ostream* out) {
    *out << plan.what;
}

class Crowd {
public:
    Crowd(int port, CrowdPlan plan) : port_(port), plan_(std::move(plan)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Crowd() { Stop(); }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    /// How long each connection the server closed had been held, in seconds.
    std::vector<double> Held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    int Failures() const { return failures_; }

private:
    struct Slot {
        int fd = -1;
        std::string from;
        Clock::time_point since, nextByte;
        std::size_t sent = 0;
        bool waitingForAnswer = false;
        std::string answer;
    };

    void Open(Slot& slot) {
        slot.fd = ConnectFrom(slot.from, port_);
        if (slot.fd < 0 || !SendAll(slot.fd, plan_.opening)) {
            if (slot.fd >= 0) close(slot.fd);
            slot.fd = -1;
            ++failures_;
            return;
        }
        fcntl(slot.fd, F_SETFL, fcntl(slot.fd, F_GETFL) | O_NONBLOCK);
        slot.since = slot.nextByte = Clock::now();
        slot.sent = 0;
        slot.waitingForAnswer = plan_.answered;
        slot.answer.clear();
    }

    void Run() {
        std::vector<Slot> slots(static_cast<std::size_t>(plan_.sockets));
        for (std::size_t i = 0; i < slots.size(); ++i) {
            slots[i].from = "127.0.1." + std::to_string(1 + i % plan_.addresses);
            Open(slots[i]);
        }
        while (!stop_) {
            std::vector<pollfd> polled;
            for (const Slot& slot : slots)
                polled.push_back({slot.fd, POLLIN, 0});
            poll(polled.data(), polled.size(), 20);
            const auto now = Clock::now();
            for (std::size_t i = 0; i < slots.size(); ++i) {
                Slot& slot = slots[i];
                if (slot.fd < 0) {
                    Open(slot);
                    continue;
                }
                if (polled[i].revents != 0) {
                    char chunk[4096];
                    const ssize_t n = recv(slot.fd, chunk, sizeof chunk, 0);
                    if (n > 0 && slot.waitingForAnswer) {
                        slot.answer.append(chunk, static_cast<std::size_t>(n));
                        if (slot.answer.find("\r\n\r\n") != std::string::npos) {
                            slot.waitingForAnswer = false;
                            slot.since = now;
                        }
                    } else if (n == 0 || (n < 0 && errno != EAGAIN)) {
                        {
                            std::lock_guard lock(mutex_);
                            held_.push_back(Seconds(now - slot.since));
                        }
                        close(slot.fd);
                        slot.fd = -1;
                        continue;
                    }
                }
                if (slot.sent < plan_.trickle.size() && now >= slot.nextByte) {
                    send(slot.fd, plan_.trickle.data() + slot.sent, 1, MSG_NOSIGNAL);
                    ++slot.sent;
                    slot.nextByte = now + plan_.every;
                }
            }
        }
        for (const Slot& slot : slots)
            if (slot.fd >= 0) close(slot.fd);
    }

    const int port_;
    const CrowdPlan plan_;
    std::atomic<bool> stop_{false};
    std::atomic<int> failures_{0};
    std::mutex mutex_;
    std::vector<double> held_;
    std::thread thread_;
};

// The server at its defaults but for the request rate: the probes are many and quick.
const std::vector<std::string> kArgs{"--rate-limit", "1000/1000"};

class SlowClientsTest : public testing::TestWithParam<CrowdPlan> {};

TEST_P(SlowClientsTest, HonestRequestsAreAnsweredAtOnceAndEveryHoldIsCut) {
    const CrowdPlan& plan = GetParam();
    ServerProcess server(kArgs);
    ASSERT_GT(server.Port(), 0);
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);
    ASSERT_EQ(Honest(server.Port(), player).status, 200);
    const std::size_t filesBefore = OpenFiles(server.Pid());

    Crowd crowd(server.Port(), plan);
    std::this_thread::sleep_for(1s);
    // The server holds them itself, each waiting on its deadline, none in the listen backlog.
    EXPECT_GE(OpenFiles(server.Pid()), filesBefore + plan.sockets * 9 / 10);

    // Probes until past the first deadlines, so some come while the crowd opens again.
    std::vector<Probe> probes;
    const auto start = Clock::now();
    while (Clock::now() - start < 6500ms) {
        probes.push_back(Honest(server.Port(), player));
        std::this_thread::sleep_for(150ms);
    }
    crowd.Stop();

    std::vector<double> ms;
    for (const Probe& probe : probes) {
        EXPECT_EQ(probe.status, 200);
        ms.push_back(probe.ms);
    }
    std::sort(ms.begin(), ms.end());
    const double p99 = ms[(ms.size() * 99 + 99) / 100 - 1];
    EXPECT_LT(p99, 100) << "of " << ms.size() << " probes; the slowest took " << ms.back();
    const std::vector<double> held = crowd.Held();
    ASSERT_FALSE(held.empty()) << "the server cut none of the crowd's connections";
    EXPECT_LE(*std::max_element(held.begin(), held.end()), Seconds(plan.mostHeld + kSlack));
    EXPECT_EQ(crowd.Failures(), 0);
    EXPECT_TRUE(server.Alive());
}

const std::string kPadding(400, 'a');

INSTANTIATE_TEST_SUITE_P(
    Crowds, SlowClientsTest,
    testing::Values(
        // Each byte well inside any per-byte timeout; the headers never end.
        CrowdPlan{"HeaderTrickles", 16, 1, "",
                  "GET /v1/leaderboard HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + kPadding, 2s,
                  false, kHeaderDeadline},
        CrowdPlan{"SilentConnections", 300, 10, "", "", 1s, false, kHeaderDeadline},
        // 100000 bytes at the default 64 KiB/s least: 5 s + 1.5 s.
        CrowdPlan{"TrickledBodies", 80, 4,
                  "POST /v1/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: 100000\r\n\r\n",
                  "{\"version\": \"" + kPadding, 2s, false, kHeaderDeadline + 1526ms},
        CrowdPlan{"IdleKeptAlive", 16, 1, "GET /v1/nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "",
                  1s, true, kIdleDeadline}),
    [](const testing::TestParamInfo<CrowdPlan>& crowd) { return std::string(crowd.param.what); });

TEST(SlowClientsLimitsTest, ARefusedUnreadBodyClosesTheConnection) {
    ServerProcess server(kArgs);
    ASSERT_GT(server.Port(), 0);
    std::string chunked;
    const std::string chunk(64 * 1024, 'a');
    for (int i = 0; i < 65; ++i)
        chunked += "10000\r\n" + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::string post = "POST /v1/runs HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const Case cases[] = {
        {"announced over 4 MiB", post + "Content-Length: 5000000\r\n\r\n{", 413},
        {"chunked past 4 MiB", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked, 413},
        {"compressed", post + "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\nxx", 415},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ConnectFrom("127.0.0.1", server.Port());
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(SendAll(fd, c.request));
        const Answer answer = ReadAnswer(fd);
        close(fd);
        EXPECT_EQ(StatusOf(answer.text), c.status) << answer.text.substr(0, 300);
        EXPECT_NE(answer.text.find("\r\nConnection: close\r\n"), std::string::npos);
        EXPECT_NE(answer.text.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos);
        EXPECT_NE(answer.text.find("{\"error\":"), std::string::npos);
        EXPECT_TRUE(answer.closed) << "the server left the connection open, or reset it";
    }

    // An answered request leaves its connection open for the next one.
    const int fd = ConnectFrom("127.0.0.1", server.Port());
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(SendAll(fd, "GET /v1/nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const Answer answer = ReadAnswer(fd, true);
        EXPECT_EQ(StatusOf(answer.text), 404) << answer.text;
        EXPECT_NE(answer.text.find("\r\nConnection: keep-alive\r\n"), std::string::npos);
        EXPECT_FALSE(answer.closed);
    }
    close(fd);
}

TEST(SlowClientsLimitsTest, ConnectionsPastTheAddressOrTotalCapAreClosedAtOnce) {
    std::vector<std::string> args = kArgs;
    // Headers may take long here, so that none of the connections held is cut meanwhile.
    for (const char* arg :
         {"--connections-per-address", "4", "--connections", "6", "--header-seconds", "30"})
        args.emplace_back(arg);
    ServerProcess server(args);
    ASSERT_GT(server.Port(), 0);
    httplib::Client client = server.Client();
    const Player player = NewPlayer(client);

    // Whether a fresh connection from `from` is closed by the server at once, unasked.
    const auto closedAtOnce = [&](const std::string& from, std::vector<int>& kept) {
        const int fd = ConnectFrom(from, server.Port());
        if (fd < 0) return true;
        const timeval wait{0, 500'000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte = 0;
        const ssize_t n = recv(fd, &byte, 1, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            close(fd);
            return true;
        }
        kept.push_back(fd);
        return false;
    };
    std::vector<int> kept;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(closedAtOnce("127.0.1.1", kept)) << "connection " << i;
    EXPECT_TRUE(closedAtOnce("127.0.1.1", kept)) << "a fifth from one address";
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(closedAtOnce("127.0.1.2", kept)) << "another address's " << i;
    EXPECT_TRUE(closedAtOnce("127.0.1.3", kept)) << "a seventh in all";
    for (const int fd : kept)
        close(fd);
    // Each one closed gives its place back.
    Probe probe;
    for (int i = 0; i < 20 && probe.status != 200; ++i) {
        probe = Honest(server.Port(), player);
        if (probe.status != 200) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(probe.status, 200);
}

}  // namespace
