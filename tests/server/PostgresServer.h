#pragma once

#include <string>

namespace server_testing {

/// A PostgreSQL server of the test's own: a cluster made by initdb in a fresh temporary folder,
/// listening on a free port of 127.0.0.1 (its unix socket stays in that folder), stopped and
/// removed when this goes. Run by the current user, or by `nobody` when that is root (PostgreSQL
/// refuses root). A guard process stops and removes it too if the test dies first. Every step is
/// bounded in time; when the server cannot be started, Available() is false and WhyNot() says why.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool Available() const { return whyNot_.empty(); }
    const std::string& WhyNot() const { return whyNot_; }

    /// Creates an empty database and returns its URL (postgresql://postgres@127.0.0.1:PORT/NAME).
    /// Fails the calling test (and returns "") if it cannot.
    std::string CreateDatabase();

    /// Stops the server with a fast shutdown, which cuts every session off, until Resume; true
    /// when it stopped. For tests of a database that goes away and comes back.
    bool Pause();
    /// Starts the stopped server again as it was (its port, options and data); true once it
    /// takes connections.
    bool Resume();

    /// The server shared by every test of this process, started on first use.
    static PostgresServer& Shared();

private:
    std::string Start();
    std::string Url(const std::string& database) const;

    std::string folder_;
    std::string asUser_;  // "runuser -u nobody -- " when root, else ""
    int port_ = 0;
    int guardPipe_ = -1;
    int guardPid_ = -1;
    int databases_ = 0;
    std::string whyNot_;
};

}  // namespace server_testing

/// Skips the test, with the reason, where PostgreSQL cannot run here.
#define SKIP_WITHOUT_POSTGRES(server)                                            \
    do {                                                                         \
        if (!(server).Available())                                               \
            GTEST_SKIP() << "PostgreSQL cannot run here: " << (server).WhyNot(); \
    } while (false)
