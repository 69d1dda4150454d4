// The server behind Debian's nginx, configured as docs/deploy.md says: TLS in front, the
// client's address passed on in X-Forwarded-For.
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/ServerProcess.h"
#include "server/Storage.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

extern char** environ;

namespace {
using server_testing::Call;
using server_testing::Reply;
using server_testing::ServerProcess;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path FindProgram(const std::string& name) {
    std::vector<std::filesystem::path> dirs{"/usr/sbin", "/sbin"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        for (std::string dir; std::getline(list, dir, ':');)
            if (!dir.empty()) dirs.emplace_back(dir);
    }
    for (const auto& dir : dirs)
        if (access((dir / name).c_str(), X_OK) == 0) return dir / name;
    return {};
}

// The doc's nginx block, with the parts that name the real machine swapped for the test's.
// Each swapped line must be there exactly once, so that the doc cannot drift from what is run.
std::string DocumentedServerBlock(const std::vector<std::pair<std::string, std::string>>& swaps,
                                  std::string& problem) {
    const auto doc = std::filesystem::path(__FILE__).parent_path() / "../../docs/deploy.md";
    const std::string text = ReadText(doc);
    const std::size_t begin = text.find("```nginx\n");
    const std::size_t end = begin == std::string::npos ? begin : text.find("\n```", begin + 9);
    if (end == std::string::npos) {
        problem = "no ```nginx block in " + doc.string();
        return {};
    }
    std::string block = text.substr(begin + 9, end - begin - 9);
    for (const auto& [from, to] : swaps) {
        const std::size_t at = block.find(from);
        if (at == std::string::npos || block.find(from, at + 1) != std::string::npos) {
            problem = "the documented block should hold \"" + from + "\" exactly once";
            return {};
        }
        block.replace(at, from.size(), to);
    }
    return block;
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// nginx in the foreground as this test's user, everything it writes in its own folder, in
// front of the server on `upstreamPort`.
class Nginx {
public:
    Nginx(const std::filesystem::path& nginx, int upstreamPort) {
        const auto& dir = dir_.Path();
        const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
        const std::string makeCert =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' 2>'" + (dir / "openssl.log").string() + "'";
        if (std::system(makeCert.c_str()) != 0) {
            problem_ = "openssl could not make a certificate: " + ReadText(dir / "openssl.log");
            return;
        }
        cert_ = cert;
        port_ = testing_support::FreeLoopbackPort();
        const std::string block = DocumentedServerBlock(
            {{"listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port_) + " ssl;"},
             {"listen [::]:443 ssl;", ""},
             {"proxy_pass http://127.0.0.1:8040;",
              "proxy_pass http://127.0.0.1:" + std::to_string(upstreamPort) + ";"},
             {"/etc/letsencrypt/live/board.example.org/fullchain.pem", cert},
             {"/etc/letsencrypt/live/board.example.org/privkey.pem", key}},
            problem_);
        if (!problem_.empty()) return;
        std::ofstream conf(dir / "nginx.conf");
        // As root, nginx would hand its workers to `nobody`; they stay with this test's user.
        if (geteuid() == 0)
            if (const passwd* user = getpwuid(geteuid())) conf << "user " << user->pw_name << ";\n";
        conf << "daemon off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string()
             << ";\nerror_log " << (dir / "error.log").string() << " info;\n"
             << "events { worker_connections 512; }\nhttp {\n    access_log off;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "    " << temp << "_temp_path " << (dir / temp).string() << ";\n";
        conf << block << "\n}\n";
        conf.close();

        std::vector<std::string> args{nginx.string(),
                                      "-p",
                                      dir.string(),
                                      "-e",
                                      (dir / "error.log").string(),
                                      "-c",
                                      (dir / "nginx.conf").string()};
        std::vector<char*> raw;
        for (auto& arg : args)
            raw.push_back(arg.data());
        raw.push_back(nullptr);
        if (posix_spawn(&pid_, raw[0], nullptr, nullptr, raw.data(), environ) != 0) pid_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && !Accepts(port_)) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_ ||
                std::chrono::steady_clock::now() > deadline) {
                problem_ = "nginx did not start: " + ReadText(dir / "error.log");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Nginx() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    const std::string& Problem() const { return problem_; }
    std::string ErrorLog() const { return ReadText(dir_.Path() / "error.log"); }

    // A TLS client that checks nginx's certificate and connects from `from`, a loopback
    // address standing for one player's machine.
    httplib::Client Client(const std::string& from) const {
        httplib::Client client("https://127.0.0.1:" + std::to_string(port_));
        client.set_ca_cert_path(cert_.c_str());
        client.enable_server_certificate_verification(true);
        client.set_interface(from);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(10, 0);
        return client;
    }

private:
    testing_support::TempDir dir_;
    std::string cert_;
    std::string problem_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Player `n`'s machine, each in a /24 of its own, since sign-ups are limited by /24.
std::string PlayerAddress(int n) {
    return "127.1." + std::to_string(n) + ".2";
}

TEST(BehindNginx, EachPlayerHasTheirOwnLimitsAndAForgedHeaderGainsNothing) {
    const std::filesystem::path nginx = FindProgram("nginx");
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (apt-get install nginx openssl)";
    if (FindProgram("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
    // The limits of a real board's: the burst of 30 requests and 5 sign-ups an address that 60
    // players behind one shared address would run through.
    ServerProcess server(
        {"--trusted-proxy", "127.0.0.1/32", "--signups-per-hour", "5", "--rate-limit", "30/0.01"});
    ASSERT_GT(server.Port(), 0);
    Nginx proxy(nginx, server.Port());
    ASSERT_EQ(proxy.Problem(), "");

    constexpr int kPlayers = 60;
    std::vector<std::string> ids(kPlayers);
    std::vector<std::thread> players;
    std::vector<std::string> problems(kPlayers);
    for (int n = 0; n < kPlayers; ++n)
        players.emplace_back([&, n] {
            httplib::Client client = proxy.Client(PlayerAddress(n));
            const Reply signedUp = Call(client, "POST", "/v1/players");
            const std::string auth = "Bearer " + signedUp.body.value("player", "") + ":" +
                                     signedUp.body.value("secret", "");
            const Reply board = Call(client, "GET", "/v1/leaderboard?limit=10", auth);
            if (signedUp.status != 201 || board.status != 200)
                problems[n] = "sign-up " + std::to_string(signedUp.status) + " " +
                              signedUp.body.dump() + ", board " + std::to_string(board.status);
            else
                ids[n] = signedUp.body.value("player", "");
        });
    for (auto& player : players)
        player.join();
    for (int n = 0; n < kPlayers; ++n)
        EXPECT_EQ(problems[n], "") << "player " << n << " from " << PlayerAddress(n);

    // Each sign-up keeps its player's own address, cut to its /24, not nginx's.
    const auto store = server::OpenStorage("", server.DataDir());
    for (int n = 0; n < kPlayers; ++n) {
        const auto player = ids[n].empty() ? std::nullopt : store->FindPlayer(ids[n]);
        EXPECT_EQ(player ? player->address : "(none)", "127.1." + std::to_string(n) + ".0/24");
    }

    // A player naming another address to nginx is still known by their own: nginx appends the
    // real one, the right-most entry the server reads.
    {
        httplib::Client client = proxy.Client("127.1.200.2");
        std::vector<int> statuses;
        for (int k = 0; k < 6; ++k) {
            client.set_default_headers({{"X-Forwarded-For", "198.18." + std::to_string(k) + ".1"}});
            statuses.push_back(Call(client, "POST", "/v1/players").status);
        }
        EXPECT_EQ(statuses, (std::vector<int>{201, 201, 201, 201, 201, 429}));
    }

    // Straight to the server from a peer that is no trusted proxy, the header is ignored: the
    // sign-ups and the requests all count against the peer.
    {
        httplib::Client client = server.Client();
        client.set_interface("127.2.0.2");
        std::vector<int> statuses;
        for (int k = 0; k < 6; ++k) {
            client.set_default_headers({{"X-Forwarded-For", "198.19." + std::to_string(k) + ".1"}});
            statuses.push_back(Call(client, "POST", "/v1/players").status);
        }
        EXPECT_EQ(statuses, (std::vector<int>{201, 201, 201, 201, 201, 429}));
        // 6 of the burst of 30 are spent; 24 more go, the next is refused.
        int answered = 0;
        Reply refused;
        for (int k = 0; k < 30 && refused.status == 0; ++k) {
            client.set_default_headers(
                {{"X-Forwarded-For", "198.19." + std::to_string(10 + k) + ".1"}});
            const Reply reply = Call(client, "GET", "/v1/leaderboard?limit=1");
            // Unauthenticated, so 401: but only once the address was let through.
            if (reply.status == 401)
                ++answered;
            else
                refused = reply;
        }
        EXPECT_EQ(answered, 24);
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.body.value("error", ""), "too many requests from this address");
        // Its players were kept under the peer's address.
        const auto last = store->Players();
        int fromPeer = 0;
        for (const auto& entry : last)
            fromPeer += entry.player.address == "127.2.0.0/24";
        EXPECT_EQ(fromPeer, 5);
    }
    EXPECT_TRUE(server.Alive());
    if (HasFailure()) ADD_FAILURE() << "nginx's error log:\n" << proxy.ErrorLog();
}

}  // namespace
