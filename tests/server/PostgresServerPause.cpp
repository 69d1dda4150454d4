// Stopping and starting a test's PostgreSQL server, apart from making it: pg_ctl again, with
// the command line the server recorded when it started (postmaster.opts).
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "server/PostgresServer.h"

namespace server_testing {
namespace {

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The server's program and its options, as it was started: `program "-D" "..." "-p" ...`.
bool StartedAs(const std::string& data, std::string& program, std::string& options) {
    std::ifstream in(data + "/postmaster.opts");
    std::string line;
    if (!std::getline(in, line)) return false;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    program = line.substr(0, space);
    options = line.substr(space + 1);
    return program.find('/') != std::string::npos;
}

std::string PgCtl(const std::string& asUser, const std::string& program, const std::string& data) {
    const std::string bin = program.substr(0, program.rfind('/'));
    return "timeout 60 " + asUser + Quoted(bin + "/pg_ctl") + " -D " + Quoted(data);
}

}  // namespace

bool PostgresServer::Pause() {
    if (!Available()) return false;
    const std::string data = folder_ + "/data";
    std::string program;
    std::string options;
    if (!StartedAs(data, program, options)) return false;
    const std::string stop = PgCtl(asUser_, program, data) + " -m fast -w stop >/dev/null 2>&1";
    return std::system(stop.c_str()) == 0;
}

bool PostgresServer::Resume() {
    if (!Available()) return false;
    const std::string data = folder_ + "/data";
    std::string program;
    std::string options;
    if (!StartedAs(data, program, options)) return false;
    const std::string start = PgCtl(asUser_, program, data) + " -l " +
                              Quoted(folder_ + "/server.log") + " -w -t 55 -o " + Quoted(options) +
                              " start >/dev/null 2>&1";
    return std::system(start.c_str()) == 0;
}

}  // namespace server_testing
