/*
 * Turns the command line into one of four jobs: a replay child, an admin command, a backup, or the
 * leaderboard server itself. The server job reads its options into one settings object, blocks the
 * quit signals, opens the store, builds the server on it, binds the port and then serves until
 * told to stop. That order matters: the signal mask has to be in place before threads start, and
 * the port has to be bound before it is announced. A bad command line ends with status 2, a store
 * or port that cannot be opened with status 1.
 */
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/Admin.h"
#include "server/Log.h"
#include "server/Metrics.h"
#include "server/Server.h"
#include "server/Storage.h"
#include "server/Verifier.h"

namespace {
// Goes to stdout for --help and to stderr after a command line error. The defaults quoted here are
// plain text, not taken from the settings: the 256 of --queue or the 300 of --timeout repeat the
// values in VerifySettings, so changing one means changing the other.
constexpr const char* kUsage =
    "usage: drop-eleven-server [--host ADDRESS] [--port N] [--data-dir DIR]\n"
    "                          [--database postgresql://...] [--workers N] [--queue N]\n"
    "                          [--timeout SECONDS] [--rate-limit BURST/PER_SECOND]\n"
    "                          [--run-limit BURST/PER_SECOND] [--http-threads N]\n"
    "                          [--connection-timeout SECONDS] [--signups-per-hour N]\n"
    "                          [--header-seconds N] [--body-rate BYTES_PER_SECOND]\n"
    "                          [--idle-seconds N] [--connections N]\n"
    "                          [--connections-per-address N]\n"
    "                          [--test-backdate-sessions SECONDS]\n"
    "                          [--log-level error|warn|info|debug]\n"
    "                          [--cpu-seconds SECONDS] [--pending-runs N] [--lease-seconds N]\n"
    "                          [--drain-seconds SECONDS]\n"
    "                          [--trusted-proxy CIDR]... [--refused-replay-days N]\n"
    "                          [--player-replay-kib N]\n"
    "       drop-eleven-server admin [--data-dir DIR] [--database URL] COMMAND\n"
    "       drop-eleven-server backup FILE [--data-dir DIR]\n"
    "  Serves the leaderboard on http://ADDRESS:N (127.0.0.1:8040; --port 0 picks a free\n"
    "  port), keeping it in SQLite in DIR (the working directory) unless --database names\n"
    "  PostgreSQL. Runs are played again by N workers (the number of cores), at most\n"
    "  --queue waiting (256), each within --timeout seconds (300). A replay's limits grow with\n"
    "  its frames, at most --timeout wall-clock and --cpu-seconds (240) processor seconds.\n"
    "  Connections: one event thread reads and writes them all, with the system's longest\n"
    "  listen backlog; --http-threads threads (16) run the requests, at most 4 requests each\n"
    "  waiting for one (past that: 503). The server keeps at most --connections (512) open,\n"
    "  --connections-per-address (32) from one address (IPv6: one /64); past that a new one\n"
    "  is closed at once. A request's line and headers (at most 16 KiB, else 431) must all\n"
    "  come within --header-seconds (5) of connecting, its body (at most 4 MiB, chunked or\n"
    "  not, else 413) within --header-seconds more plus its length at --body-rate bytes a\n"
    "  second (65536); a kept-alive connection may wait --idle-seconds (5) for its next\n"
    "  request, and a client must take an answer within --connection-timeout (10). Past any\n"
    "  of these the connection is closed. A refusal that leaves a body unread closes it too.\n"
    "  A player may have --pending-runs runs (3) waiting to be played. A run being played\n"
    "  is claimed for --lease-seconds (30), renewed as it plays; a server that dies lets go\n"
    "  after that.\n"
    "  On SIGTERM (or SIGINT) the server stops taking requests and gives the runs being\n"
    "  played --drain-seconds (10) to finish; those still playing then are stopped and stay\n"
    "  pending for the next start.\n"
    "  A refused run's replay is dropped after --refused-replay-days (7), its verdict kept;\n"
    "  one player's runs keep at most --player-replay-kib KiB of replay (65536).\n"
    "  Runs are played in turns by address and player. An address may sign up N\n"
    "  players an hour (5), all at once if it likes.\n"
    "  --log-level (info) says what goes to stderr as key=value lines: each verdict and a\n"
    "  summary of the requests each minute at info, each request as well at debug.\n"
    "  GET /healthz answers whether the database does; GET /metrics gives the figures.\n"
    "  Behind a proxy, --trusted-proxy (any number of them, IPv4 or IPv6, 10.0.0.0/8 or\n"
    "  one address) names the proxies whose X-Forwarded-For is believed: the client is the\n"
    "  right-most address there that is not one of them. From any other peer the header is\n"
    "  ignored, and a header that cannot be read counts as the peer.\n"
    "  --test-backdate-sessions is FOR TESTS ONLY: sessions are issued as if SECONDS\n"
    "  earlier, so that runs played headless, faster than real time, pass the play-time\n"
    "  bound. Never use it on a real board: it lets a run arrive sooner than it was played.\n"
    "  admin works on the same store: players, remove-runs PLAYER, ban PLAYER [--days N],\n"
    "  reverify RUN (admin --help says more). backup copies the SQLite store to FILE while\n"
    "  servers run on it.\n";

// Reads "BURST/PER_SECOND", so "20/5" gives a burst of 20 and 5 a second. Both outputs may have
// been written even when it returns false, so a caller must not use them then.
bool ParseRate(const std::string& text, double& burst, double& perSecond) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    char* end = nullptr;
    burst = std::strtod(text.c_str(), &end);
    // The first number has to end exactly at the slash: "20x/5" and "20 /5" are refused here.
    if (end != text.c_str() + slash) return false;
    perSecond = std::strtod(text.c_str() + slash + 1, &end);
    // The limits also catch missing numbers, for which strtod returns 0: "/5" gets past the slash
    // check with a burst of 0 and fails on burst >= 1, and "20/" fails on perSecond > 0. Text
    // after the second number, as in "20/5s", leaves *end on the "s".
    return *end == '\0' && burst >= 1 && perSecond > 0;
}

int Serve(const std::vector<std::string>& args, const char* argv0) {
    server::ServerSettings settings;
    // hardware_concurrency may return 0 when the number of cores is unknown; the check after the
    // option loop raises that to 1.
    settings.verify.workers = static_cast<int>(std::thread::hardware_concurrency());
    std::filesystem::path dataDir = ".";
    std::string database;
    // Options are applied from left to right, so a repeated one overrides its earlier value,
    // except --trusted-proxy, which is handed to Add each time.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // --help and --version take no value, so they are handled before the check for one and
        // work as the last argument. They act where they are met: a bad option to their left has
        // already ended the program with status 2.
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("drop-eleven-server %s\n", DROP_ELEVEN_VERSION);
            return 0;
        }
        // Comes before the name is looked up, so an unknown option at the very end is reported as
        // needing a value rather than as unknown.
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "drop-eleven-server: %s needs a value\n%s", option.c_str(),
                         kUsage);
            return 2;
        }
        // Moves i on to the value, and the loop's own ++i then steps to the next option. Whatever
        // follows an option is its value, even text that begins with dashes.
        const std::string& value = args[++i];
        char* end = nullptr;
        // Tried on every value, text ones too; only the numeric options look at the result.
        const long number = std::strtol(value.c_str(), &end, 10);
        // For "80x" end stops at the "x", so the value is not whole. An empty value needs its own
        // test, since strtol then leaves end on the terminating zero, as it does after a complete
        // number.
        const bool whole = !value.empty() && *end == '\0';
        // In the numeric branches below the comma binds last: good takes the result of the range
        // check, and the setting is assigned whether or not it passed. With --port 70000 good is
        // false and settings.port is 70000 all the same, which does no harm only because a false
        // good ends the program before the settings are used.
        bool good = true;
        if (option == "--host")
            settings.host = value;
        else if (option == "--port")
            good = whole && number >= 0 && number <= 65535,
            settings.port = static_cast<int>(number);
        else if (option == "--data-dir")
            dataDir = value;
        else if (option == "--database")
            database = value;
        else if (option == "--workers")
            good = whole && number >= 1 && number <= 1024,
            settings.verify.workers = static_cast<int>(number);
        else if (option == "--queue")
            good = whole && number >= 1,
            settings.verify.queueCapacity = static_cast<std::size_t>(number);
        else if (option == "--timeout")
            good = whole && number >= 1, settings.verify.timeoutSeconds = static_cast<int>(number);
        else if (option == "--cpu-seconds")
            good = whole && number >= 1 && number <= 86400,
            settings.verify.cpuSeconds = static_cast<int>(number);
        else if (option == "--pending-runs")
            good = whole && number >= 1 && number <= 1000,
            settings.verify.pendingPerPlayer = static_cast<int>(number);
        else if (option == "--lease-seconds")
            good = whole && number >= 3 && number <= 3600,
            settings.verify.leaseSeconds = static_cast<int>(number);
        else if (option == "--drain-seconds")
            good = whole && number >= 0 && number <= 3600,
            settings.verify.drainSeconds = static_cast<int>(number);
        else if (option == "--http-threads")
            good = whole && number >= 1 && number <= 1024,
            settings.httpThreads = static_cast<int>(number);
        else if (option == "--connection-timeout")
            good = whole && number >= 1 && number <= 3600,
            settings.connectionTimeoutSeconds = static_cast<int>(number);
        else if (option == "--header-seconds")
            good = whole && number >= 1 && number <= 3600,
            settings.headerSeconds = static_cast<int>(number);
        else if (option == "--body-rate")
            good = whole && number >= 1024,
            settings.bodyBytesPerSecond = static_cast<std::size_t>(number);
        else if (option == "--idle-seconds")
            good = whole && number >= 1 && number <= 3600,
            settings.idleSeconds = static_cast<int>(number);
        else if (option == "--connections")
            good = whole && number >= 1 && number <= 1'000'000,
            settings.connections = static_cast<std::size_t>(number);
        else if (option == "--connections-per-address")
            good = whole && number >= 1 && number <= 1'000'000,
            settings.connectionsPerAddress = static_cast<std::size_t>(number);
        else if (option == "--refused-replay-days")
            good = whole && number >= 0 && number <= 36500,
            settings.refusedReplayDays = static_cast<int>(number);
        else if (option == "--player-replay-kib")
            good = whole && number >= 1 && number <= 1024LL * 1024 * 1024,
            settings.playerReplayBytes = number * 1024;
        else if (option == "--signups-per-hour")
            good = whole && number >= 1 && number <= 1'000'000,
            settings.signupsPerHour = static_cast<double>(number);
        else if (option == "--test-backdate-sessions")
            good = whole && number >= 0 && number <= 30LL * 24 * 3600,
            settings.backdateSessionsMs = number * 1000LL;
        else if (option == "--trusted-proxy")
            good = settings.trustedProxies.Add(value);
        else if (option == "--log-level") {
            // Takes effect during parsing, so the chosen level already holds while the store is
            // opened.
            const auto level = server::LogLevelFromName(value);
            good = level.has_value();
            if (level) server::SetLogLevel(*level);
        } else if (option == "--rate-limit")
            good = ParseRate(value, settings.requestBurst, settings.requestsPerSecond);
        else if (option == "--run-limit")
            good = ParseRate(value, settings.runBurst, settings.runsPerSecond);
        else {
            std::fprintf(stderr, "drop-eleven-server: unknown option %s\n%s", option.c_str(),
                         kUsage);
            return 2;
        }
        if (!good) {
            std::fprintf(stderr, "drop-eleven-server: bad value for %s: %s\n", option.c_str(),
                         value.c_str());
            return 2;
        }
    }
    if (settings.verify.workers < 1) settings.verify.workers = 1;
    std::error_code error;
    // The path under which the verifier starts this same program with --verify-run. The link gives
    // the running executable however it was called; passing error keeps a failure from throwing,
    // and argv[0] made absolute against the working directory is used instead.
    settings.verify.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) settings.verify.executable = std::filesystem::absolute(argv0);

    // The signals are taken by one thread of their own; the others never see them.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    // New threads inherit this mask, so it must be set before the store, the server or the watcher
    // can start any. sigwait also needs the signals blocked: one that arrives while the store is
    // still opening stays pending until the watcher takes it, rather than killing the process.
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    // Writing to a connection the client has closed then fails with EPIPE instead of ending the
    // whole process.
    signal(SIGPIPE, SIG_IGN);

    // Declared before the server that is built on it, so it is destroyed after it.
    std::unique_ptr<server::Storage> storage;
    try {
        storage = server::TimedStorage(server::OpenStorage(database, dataDir));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "drop-eleven-server: %s\n", failure.what());
        return 1;
    }
    // Opening reads the session key from the store, which may fail as opening did.
    std::unique_ptr<server::Server> served;
    try {
        served = std::make_unique<server::Server>(*storage, settings);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "drop-eleven-server: %s\n", failure.what());
        return 1;
    }
    server::Server& http = *served;
    // The port actually bound, negative on failure. With --port 0 it differs from settings.port,
    // which is why the line announcing the server prints this one.
    const int port = http.Bind();
    if (port < 0) {
        std::fprintf(stderr, "drop-eleven-server: cannot listen on %s:%d\n", settings.host.c_str(),
                     settings.port);
        return 1;
    }
    std::printf("drop-eleven-server %s listening on http://%s:%d\n", DROP_ELEVEN_VERSION,
                settings.host.c_str(), port);
    // Stdout is fully buffered when it is a pipe or a file; without the flush, a program waiting
    // for this line to learn the port would see nothing while the server runs.
    std::fflush(stdout);
    // Started only once the returns for failures are behind, since destroying a std::thread that
    // was not joined terminates the process. Stop is called from an ordinary thread, not a signal
    // handler, so it may take locks and allocate. Only one signal is waited for; a second one
    // stays blocked and does not cut the shutdown short.
    std::thread watcher([&] {
        int signal = 0;
        sigwait(&quit, &signal);
        http.Stop();
    });
    // Holds the main thread until serving ends.
    http.Serve();
    // Stopped by a signal, or by a failure to listen: either way the watcher must end.
    pthread_kill(watcher.native_handle(), SIGTERM);
    // The watcher uses quit and http by reference, so it must be finished before they go out of
    // scope. When serving ended without a signal, its call to Stop comes after Serve has returned.
    watcher.join();
    return 0;
}
}  // namespace

// A job's name counts only as the first argument: "--data-dir X admin" goes to Serve, which takes
// "admin" for an option lacking its value.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Looked at first, so a replay child goes straight to its work without opening the store or a
    // port. The word itself is cut off, as VerifyChildMain expects only what follows it.
    if (!args.empty() && args.front() == "--verify-run")
        return server::VerifyChildMain({args.begin() + 1, args.end()});
    if (!args.empty() && args.front() == "admin")
        return server::AdminMain({args.begin() + 1, args.end()});
    if (!args.empty() && args.front() == "backup")
        return server::BackupMain({args.begin() + 1, args.end()});
    return Serve(args, argv[0]);
}
