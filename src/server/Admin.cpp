/*
 * Runs the server's two maintenance commands from the command line: one lists or changes players
 * and runs through Storage, the other copies the SQLite file. Both check the whole command line
 * before touching any store, so a mistyped command changes nothing. Failures thrown by the store
 * are caught here and become a message on stderr and an exit status.
 */
#include "server/Admin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>

#include "server/Storage.h"

namespace server {

namespace {
constexpr const char* kAdminUsage =
    "usage: drop-eleven-server admin [--data-dir DIR] [--database postgresql://...] COMMAND\n"
    "  players             lists every player with their runs\n"
    "  remove-runs PLAYER  takes the player's runs off the boards\n"
    "  ban PLAYER [--days N]\n"
    "                      bars the player for good, takes their runs off the boards and bars\n"
    "                      sign-ups from their addresses for N days (30)\n"
    "  reverify RUN        puts the run back to pending: a running server verifies it again\n";

constexpr const char* kRemovedReason = "taken off the board by the server's administrator";

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Checks only the form of an id. Whether a player or run has it is asked of the store later.
bool IsId(const std::string& text) {
    if (text.size() != 32) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Formats milliseconds since the Unix epoch as UTC, dropping the fraction of a second: 1500 gives
// "1970-01-01T00:00:01Z".
std::string Time(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Returns the exit status for a bad command line, so that callers can report and leave in one
// statement.
int Usage(const char* problem) {
    std::fprintf(stderr, "drop-eleven-server admin: %s\n%s", problem, kAdminUsage);
    return 2;
}

void ListPlayers(Storage& storage) {
    for (const PlayerRuns& entry : storage.Players()) {
        const PlayerRecord& player = entry.player;
        // The strings built among these arguments live until the printf call ends, so the pointers
        // taken from them hold for the whole print.
        std::printf("%s  %s  signed up %s  from %s%s\n", player.id.c_str(),
                    player.name ? ("\"" + *player.name + "\"").c_str() : "(no name)",
                    Time(player.createdMs).c_str(),
                    player.address.empty() ? "(forgotten)" : player.address.c_str(),
                    player.banned ? "  BANNED" : "");
        for (const RunRecord& run : entry.runs) {
            std::printf("  run %s  %s  claimed %d", run.id.c_str(), RunStatusName(run.status),
                        run.claimedScore);
            // The claimed score is printed for every run, the score itself only once the run has
            // one.
            if (run.score) std::printf("  scored %d", *run.score);
            std::printf("  %s board  received %s  from %s", run.autoplay ? "autoplay" : "players",
                        Time(run.createdMs).c_str(),
                        run.address.empty() ? "(forgotten)" : run.address.c_str());
            if (!run.reason.empty()) std::printf("  (%s)", run.reason.c_str());
            std::printf("\n");
        }
    }
}
}  // namespace

int AdminMain(const std::vector<std::string>& args) {
    std::filesystem::path dataDir = ".";
    std::string database;
    long days = 30;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            std::fputs(kAdminUsage, stdout);
            return 0;
        }
        if (arg == "--data-dir" || arg == "--database" || arg == "--days") {
            if (i + 1 >= args.size()) return Usage((arg + " needs a value").c_str());
            // Moving i here consumes the value, so the loop does not read it again as an option or
            // a word.
            const std::string& value = args[++i];
            if (arg == "--data-dir") {
                dataDir = value;
            } else if (arg == "--database") {
                database = value;
            } else {
                char* end = nullptr;
                days = std::strtol(value.c_str(), &end, 10);
                // The end pointer must reach the terminator, so "7d" is refused. The upper bound
                // also catches numbers too large for strtol, which come back as the largest long,
                // and keeps the later conversion to milliseconds far from overflow.
                if (value.empty() || *end != '\0' || days < 1 || days > 36500)
                    return Usage("--days takes a whole number of days from 1");
            }
        } else if (arg.rfind("--", 0) == 0) {
            return Usage(("unknown option " + arg).c_str());
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) return Usage("name a command");
    const std::string& command = words[0];
    const bool takesId = command == "remove-runs" || command == "ban" || command == "reverify";
    if (command != "players" && !takesId) return Usage(("unknown command " + command).c_str());
    // The command is itself one of the words: "ban" with its id makes two, "players" alone makes
    // one.
    if (words.size() != (takesId ? 2u : 1u))
        return Usage(takesId ? (command + " takes one id").c_str()
                             : (command + " takes no more").c_str());
    if (takesId && !IsId(words[1])) return Usage("an id is 32 lowercase hex digits");

    try {
        const std::unique_ptr<Storage> storage = OpenStorage(database, dataDir);
        if (command == "players") {
            ListPlayers(*storage);
            return 0;
        }
        const std::string& id = words[1];
        if (command == "reverify") {
            if (!storage->ReverifyRun(id)) {
                std::fprintf(stderr, "drop-eleven-server admin: no run %s\n", id.c_str());
                return 1;
            }
            std::printf("run %s is pending again: a running server verifies it shortly\n",
                        id.c_str());
            return 0;
        }
        // Asked first so that an unknown id ends with status 1, rather than being reported as a
        // player with no runs to remove.
        if (!storage->FindPlayer(id)) {
            std::fprintf(stderr, "drop-eleven-server admin: no player %s\n", id.c_str());
            return 1;
        }
        // Read once, so the end of the bar that is stored and the one that is printed are the same
        // moment, and the removal carries the same time as the ban.
        const std::int64_t now = NowMs();
        if (command == "ban") {
            // The LL literal makes the product at least 64 bits wide: the default 30 days are
            // 2,592,000,000 ms, more than a signed 32-bit number holds.
            storage->BanPlayer(id, now + days * 86'400'000LL);
            std::printf("player %s is barred; sign-ups from their addresses until %s\n", id.c_str(),
                        Time(now + days * 86'400'000LL).c_str());
        }
        // Reached by both remove-runs and ban, since the ban branch does not return. Removing no
        // runs is still a success and prints "took 0 runs".
        const int removed = storage->RemoveRuns(id, kRemovedReason, now);
        std::printf("took %d run%s of %s off the boards\n", removed, removed == 1 ? "" : "s",
                    id.c_str());
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "drop-eleven-server admin: %s\n", failure.what());
        return 1;
    }
}

namespace {
constexpr const char* kBackupUsage =
    "usage: drop-eleven-server backup FILE [--data-dir DIR]\n"
    "  copies the SQLite store in DIR (the working directory) to FILE as it stands at one\n"
    "  moment, while servers go on using it; FILE is replaced only once the copy is whole.\n"
    "  For PostgreSQL, use pg_dump.\n";

int BackupUsage(const char* problem) {
    std::fprintf(stderr, "drop-eleven-server backup: %s\n%s", problem, kBackupUsage);
    return 2;
}
}  // namespace

int BackupMain(const std::vector<std::string>& args) {
    std::filesystem::path dataDir = ".";
    std::filesystem::path file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            std::fputs(kBackupUsage, stdout);
            return 0;
        }
        if (arg == "--data-dir") {
            if (i + 1 >= args.size()) return BackupUsage("--data-dir needs a value");
            dataDir = args[++i];
        } else if (arg == "--database") {
            // Has its own branch ahead of the unknown options, so that someone used to the admin
            // command's option learns which tool to use instead.
            return BackupUsage("backup copies SQLite only: for PostgreSQL, use pg_dump");
        } else if (arg.rfind("--", 0) == 0) {
            return BackupUsage(("unknown option " + arg).c_str());
        } else if (file.empty() && !arg.empty()) {
            // Takes the first plain argument. A second one, or an empty one, falls through to the
            // usage error.
            file = arg;
        } else {
            return BackupUsage("name one file to write");
        }
    }
    // Options alone leave the path empty, and this stops the command before the store is opened.
    if (file.empty()) return BackupUsage("name the file to write");
    try {
        // The file name is fixed and only its directory can be chosen. A failure is thrown, so the
        // success line below prints only after the call has returned.
        BackupSqlite(dataDir / "leaderboard.sqlite3", file);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "drop-eleven-server backup: %s\n", failure.what());
        return 1;
    }
    std::printf("backed up %s to %s\n", (dataDir / "leaderboard.sqlite3").c_str(), file.c_str());
    return 0;
}

}  // namespace server
