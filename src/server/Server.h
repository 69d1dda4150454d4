#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "server/ClientAddress.h"
#include "server/Storage.h"
#include "server/Verifier.h"

namespace server {

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 8040;  // 0: any free port
    /// Requests a player or an address may make at once, and the rate they come back at.
    double requestBurst = 30, requestsPerSecond = 2;
    /// The same for a player's run submissions.
    double runBurst = 10, runsPerSecond = 1.0 / 6;
    std::size_t mostBodyBytes = 4 * 1024 * 1024;
    /// Each wait of a connection has a deadline for the whole of it: the request line and
    /// headers (from connecting, or from the first byte after an idle wait), the body
    /// (headerSeconds + its length at bodyBytesPerSecond; a chunked one counts as
    /// mostBodyBytes), the wait for a kept-alive connection's next request, and the client's
    /// taking of a whole answer.
    int headerSeconds = 5;
    std::size_t bodyBytesPerSecond = 64 * 1024;
    int idleSeconds = 5;
    int connectionTimeoutSeconds = 10;
    /// Open connections in all and from one address (IPv6: one /64); past them a new one is
    /// closed at once.
    std::size_t connections = 512;
    std::size_t connectionsPerAddress = 32;
    /// Threads running the handlers.
    int httpThreads = 16;
    /// Requests read and waiting for a handler thread, at most; 0 for 4 per thread. Past that a
    /// request is answered 503 at once.
    std::size_t waitingConnections = 0;
    /// Sign-ups an address may make in an hour, all at once if it likes.
    double signupsPerHour = 5;
    /// For tests only: sessions are issued as if this many milliseconds earlier, so that runs
    /// played headless (faster than real time) pass the play-time bound.
    std::int64_t backdateSessionsMs = 0;
    /// Peers whose X-Forwarded-For names the client, for the limits and the address kept.
    TrustedProxies trustedProxies;
    /// How long a run's or a sign-up's address is kept.
    int addressDays = 30;
    /// How long a refused run's replay is kept (its verdict stays for good).
    int refusedReplayDays = 7;
    /// The most bytes of replay one player's runs may keep.
    std::int64_t playerReplayBytes = 64LL * 1024 * 1024;
    VerifySettings verify;
};

/// What the server keeps of an address: IPv4 to its /24 ("192.0.2.0/24"), IPv6 to its /48
/// ("2001:db8:1::/48"), an IPv4-mapped IPv6 one as IPv4; empty for anything else.
std::string TruncatedAddress(const std::string& address);

/// The HTTP side: routes, authentication and limits over a Storage and a Verifier.
class Server {
public:
    Server(Storage& storage, ServerSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Binds; the port bound (the one asked for, or the free one chosen for 0), or -1.
    int Bind();
    /// Sets the verifier looking for runs left pending (by a previous server, say), then serves
    /// until Stop.
    void Serve();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
