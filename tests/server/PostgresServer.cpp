#include "server/PostgresServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/FreePort.h"

namespace server_testing {
namespace {

namespace fs = std::filesystem;

// Each step of starting or stopping gives up after this long, so a wedged server fails the test
// instead of hanging it.
constexpr int kStepSeconds = 60;

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The newest installed server's programs (Debian keeps them per major version).
std::string ServerBinDirectory() {
    std::error_code error;
    std::string best;
    int bestVersion = -1;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string name = entry.path().filename().string();
        const int version = std::atoi(name.c_str());
        if (version > bestVersion && fs::exists(entry.path() / "bin" / "initdb", error)) {
            bestVersion = version;
            best = (entry.path() / "bin").string();
        }
    }
    return best;
}

std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string tail;
    for (std::size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i)
        tail += "\n  " + lines[i];
    return tail;
}

}  // namespace

PostgresServer::PostgresServer() {
    whyNot_ = Start();
}

PostgresServer::~PostgresServer() {
    // Closing the pipe lets the guard stop the server and remove the folder; waiting for it
    // leaves nothing running behind the test.
    if (guardPipe_ >= 0) ::close(guardPipe_);
    if (guardPid_ > 0) {
        int status = 0;
        ::waitpid(guardPid_, &status, 0);
    } else if (!folder_.empty()) {
        std::error_code error;
        fs::remove_all(folder_, error);
    }
}

PostgresServer& PostgresServer::Shared() {
    static PostgresServer server;
    return server;
}

std::string PostgresServer::Start() {
    const std::string bin = ServerBinDirectory();
    if (bin.empty())
        return "no PostgreSQL server under /usr/lib/postgresql (the Debian package postgresql; "
               "`make deps` installs it)";

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/drop-eleven-pg.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return "cannot make a temporary folder";
    folder_ = pattern;

    if (::geteuid() == 0) {
        // PostgreSQL will not run as root: the cluster belongs to `nobody`.
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) return "running as root and there is no user `nobody` to run it";
        if (::chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            return "cannot give " + folder_ + " to `nobody`";
        asUser_ = "runuser -u nobody -- ";
    }

    const std::string data = folder_ + "/data";
    // initdb's output is written by this process, the server's log by the server's user.
    const std::string initLog = folder_ + "/initdb.log";
    const std::string log = folder_ + "/server.log";
    const std::string timeout = "timeout " + std::to_string(kStepSeconds) + " ";
    const std::string pgCtl = asUser_ + Quote(bin + "/pg_ctl") + " -D " + Quote(data);

    // The guard: started before the server, so that it stops the server whatever happens to
    // this process. It waits for the end of its pipe, which comes when this object goes or when
    // the process dies.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "pipe failed";
    const std::string guardScript = "cat >/dev/null; " + timeout + pgCtl +
                                    " -m immediate stop >/dev/null 2>&1; rm -rf " + Quote(folder_);
    const pid_t guard = ::fork();
    if (guard < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return "fork failed";
    }
    if (guard == 0) {
        ::dup2(pipeFds[0], 0);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::setpgid(0, 0);  // out of the way of signals meant for the test's group
        ::execl("/bin/sh", "sh", "-c", guardScript.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    guardPipe_ = pipeFds[1];
    guardPid_ = guard;

    const std::string initdb = timeout + asUser_ + Quote(bin + "/initdb") + " -D " + Quote(data) +
                               " -A trust -U postgres -E UTF8 --no-sync >" + Quote(initLog) +
                               " 2>&1";
    if (std::system(initdb.c_str()) != 0) return "initdb failed:" + Tail(initLog);

    // fsync off: the cluster lives only as long as the test.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = testing_support::FreeLoopbackPort();
        if (port_ == 0) return "no free local port";
        const std::string options = "-p " + std::to_string(port_) + " -k " + folder_ +
                                    " -c listen_addresses=127.0.0.1 -c fsync=off"
                                    " -c synchronous_commit=off -c max_connections=100";
        const std::string start = timeout + pgCtl + " -l " + Quote(log) + " -w -t " +
                                  std::to_string(kStepSeconds - 5) + " -o " + Quote(options) +
                                  " start >/dev/null 2>&1";
        if (std::system(start.c_str()) == 0) return "";
    }
    return "pg_ctl start failed:" + Tail(log);
}

std::string PostgresServer::Url(const std::string& database) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresServer::CreateDatabase() {
    const std::string name = "leaderboard" + std::to_string(++databases_);
    PGconn* connection = PQconnectdb(Url("postgres").c_str());
    std::string error;
    if (PQstatus(connection) != CONNECTION_OK) {
        error = PQerrorMessage(connection);
    } else {
        PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK) error = PQresultErrorMessage(result);
        PQclear(result);
    }
    PQfinish(connection);
    if (!error.empty()) {
        ADD_FAILURE() << "cannot create database " << name << ": " << error;
        return "";
    }
    return Url(name);
}

}  // namespace server_testing
