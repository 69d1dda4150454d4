#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server/RunRequest.h"
#include "server/ServerProcess.h"
#include "support/Sanitizers.h"

using namespace server_testing;

namespace {

// Levels up to the limit parse as they are; one more, anywhere in the body, and it is refused
// whole, whatever comes after.
TEST(RequestBodyTest, BodiesNestedPastTheLimitAreRefused) {
    struct Case {
        std::string body;
        bool taken;
    };
    const Case cases[] = {
        {R"({"name": "Ada"})", true},
        {R"({"a": {"b": [{"c": 1}]}})", true},
        {R"([[[[]]]])", true},
        {R"({"a": "[[[[[[[[[["})", true},  // brackets in a string are no levels
        {R"({"a": {"b": [{"c": []}]}})", false},
        {R"([[[[[]]]]])", false},
        {R"({"ok": 1, "deep": [[[[{}]]]]})", false},
        {R"({"deep": [[[[[)", false},
        {std::string(100'000, '[') + std::string(100'000, ']'), false},
        {R"({"name": "Ada"} {})", false},
        {R"({"name": )", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const nlohmann::json parsed = server::ParseRequestJson(c.body);
        EXPECT_EQ(!parsed.is_discarded(), c.taken) << c.body.substr(0, 40);
        if (c.taken) {
            EXPECT_EQ(parsed, nlohmann::json::parse(c.body)) << c.body;
        }
    }
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Bodies of brackets, each as large as a body may be, all at once on both routes that read
// JSON: each is refused at once and none is built into memory.
TEST(RequestBodyTest, AFloodOfDeeplyNestedBodiesIsRefusedInLittleMemory) {
    ServerProcess server;
    httplib::Client setup = server.Client();
    const Player player = NewPlayer(setup);
    ASSERT_FALSE(player.id.empty());
    constexpr std::size_t kBodyBytes = 4u << 20;
    const std::string deep(kBodyBytes / 2, '[');
    const std::string runBody = deep + std::string(kBodyBytes / 2, ']');
    const std::string nameBody =
        "{\"name\": " + deep.substr(10) + std::string(kBodyBytes / 2 - 10, ']') + "}";
    ASSERT_LE(nameBody.size(), kBodyBytes);

    std::atomic<bool> sending{true};
    std::atomic<long> mostKiB{0};
    std::thread watch([&] {
        while (sending) {
            mostKiB = std::max(mostKiB.load(), ResidentKiB(server.Pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    constexpr int kSenders = 16;
    std::vector<int> statuses(kSenders, 0);
    std::vector<std::string> errors(kSenders);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([&, i] {
            httplib::Client client = server.Client();
            // Half to the runs, half to the names: a run bucket holds 10.
            const Reply reply = i % 2 == 0
                                    ? Call(client, "POST", "/v1/runs", player.Auth(), runBody)
                                    : Call(client, "PUT", "/v1/players/" + player.id + "/name",
                                           player.Auth(), nameBody);
            statuses[i] = reply.status;
            errors[i] = reply.body.is_object() ? reply.body.value("error", "") : "";
        });
    for (auto& sender : senders)
        sender.join();
    sending = false;
    watch.join();
    for (int i = 0; i < kSenders; ++i) {
        EXPECT_EQ(statuses[i], 400) << "sender " << i;
        EXPECT_FALSE(errors[i].empty()) << "sender " << i;
    }
    // The sanitizer's shadow memory and quarantine take about as much again.
    const long mostAllowedKiB = (testing_support::kAddressSanitizer ? 250 : 100) * 1024;
    EXPECT_GT(mostKiB.load(), 0);
    EXPECT_LT(mostKiB.load(), mostAllowedKiB) << "KiB resident at most while refusing";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(ResidentKiB(server.Pid()), mostAllowedKiB) << "KiB resident after";
    EXPECT_TRUE(server.Alive());
    EXPECT_EQ(Call(setup, "PUT", "/v1/players/" + player.id + "/name", player.Auth(),
                   R"({"name": "Ada"})")
                  .status,
              200);
}

struct Exchange {
    std::string answer;
    bool closed = false;  // the server closed rather than waited for more
};

// Sends `head` then `body` (from its own thread: the server may refuse and close before it has
// all), reading meanwhile until the server closes or 5 s pass.
Exchange RawExchange(int port, const std::string& head, const std::string& body) {
    Exchange exchange;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return exchange;
    }
    std::thread sender([fd, all = head + body] {
        for (std::size_t at = 0; at < all.size();) {
            const ssize_t n = send(fd, all.data() + at, all.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    });
    const timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            exchange.answer.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        exchange.closed = n == 0 || errno == ECONNRESET;
        break;
    }
    shutdown(fd, SHUT_RDWR);
    sender.join();
    close(fd);
    return exchange;
}

std::string Chunked(const std::string& body) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 65536) {
        const std::string chunk = body.substr(at, 65536);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        out += size + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// A body refused unread closes its connection, so none of it is read as a next request; a
// chunked body counts against the same limit as any other.
TEST(RequestBodyTest, ABodyRefusedUnreadClosesTheConnection) {
    ServerProcess server;
    httplib::Client setup = server.Client();
    const Player player = NewPlayer(setup);
    ASSERT_FALSE(player.id.empty());
    const std::string auth = "Authorization: " + player.Auth() + "\r\n";
    const std::string namePath = "/v1/players/" + player.id + "/name";
    // Bytes a server that kept reading would take for a request of their own.
    const std::string smuggled =
        "GET /v1/leaderboard HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        std::string body;
        const char* status;
        const char* errorHas;
    };
    const Case cases[] = {
        {"announced too large",
         "POST /v1/runs HTTP/1.1\r\n" + auth + "Content-Length: 5000000\r\n\r\n", "{" + smuggled,
         "HTTP/1.1 413", "larger than 4 MiB"},
        {"chunked past the limit",
         "POST /v1/runs HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n",
         Chunked(std::string(5 << 20, ' ')) + smuggled, "HTTP/1.1 413", "larger than 4 MiB"},
        {"a chunked name past the limit",
         "PUT " + namePath + " HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n",
         Chunked(std::string(5 << 20, ' ')), "HTTP/1.1 413", "larger than 4 MiB"},
        {"chunked where no body is read",
         "POST /v1/players HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         Chunked(std::string(1 << 20, ' ')) + smuggled, "HTTP/1.1 411", "Content-Length"},
        {"compressed",
         "POST /v1/runs HTTP/1.1\r\n" + auth +
             "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\n",
         "xx" + smuggled, "HTTP/1.1 415", "uncompressed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange exchange = RawExchange(server.Port(), c.head, c.body);
        EXPECT_EQ(exchange.answer.rfind(c.status, 0), 0u) << exchange.answer;
        EXPECT_NE(exchange.answer.find("\r\nConnection: close\r\n"), std::string::npos)
            << exchange.answer;
        EXPECT_NE(exchange.answer.find(c.errorHas), std::string::npos) << exchange.answer;
        EXPECT_TRUE(exchange.closed);
        // One answer: nothing after the refused body's head was taken for a request.
        EXPECT_EQ(exchange.answer.find("HTTP/1.1", 1), std::string::npos) << exchange.answer;
    }
    // Within the limit a chunked body is taken as any other.
    const Exchange named =
        RawExchange(server.Port(),
                    "PUT " + namePath + " HTTP/1.1\r\n" + auth +
                        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
                    Chunked(R"({"name": "Ada"})"));
    EXPECT_EQ(named.answer.rfind("HTTP/1.1 200", 0), 0u) << named.answer;
    EXPECT_NE(named.answer.find(R"("name":"Ada")"), std::string::npos) << named.answer;
    EXPECT_TRUE(server.Alive());
}

}  // namespace
