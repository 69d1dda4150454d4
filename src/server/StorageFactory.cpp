/*
 * Maps boards and run statuses to fixed lowercase names and back, and picks the storage backend
 * from the form of the database setting. Each pair of functions must spell a name alike, or a
 * value written as text would not read back. Unknown names come back as nullopt, while an unknown
 * database throws StorageError.
 */
#include "server/Storage.h"

namespace server {

const char* BoardName(Board board) {
    return board == Board::Autoplay ? "autoplay" : "players";
}

std::optional<Board> BoardFromName(const std::string& name) {
    if (name == "players") return Board::Players;
    if (name == "autoplay") return Board::Autoplay;
    return std::nullopt;
}

const char* RunStatusName(RunStatus status) {
    switch (status) {
        case RunStatus::Pending:
            return "pending";
        case RunStatus::Accepted:
            return "accepted";
        case RunStatus::Refused:
            return "refused";
        case RunStatus::Stored:
            return "stored";
    }
    // Reached only by a value outside the four cases, which then reads as pending.
    return "pending";
}

std::optional<RunStatus> RunStatusFromName(const std::string& name) {
    if (name == "pending") return RunStatus::Pending;
    if (name == "accepted") return RunStatus::Accepted;
    if (name == "refused") return RunStatus::Refused;
    if (name == "stored") return RunStatus::Stored;
    return std::nullopt;
}

std::unique_ptr<Storage> OpenStorage(const std::string& database,
                                     const std::filesystem::path& dataDir) {
    if (database.empty()) return OpenSqliteStorage(dataDir / "leaderboard.sqlite3");
    if (database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0)
        return OpenPostgresStorage(database);
    // Drops the 7 characters of the prefix: "sqlite:runs.db" opens "runs.db".
    if (database.rfind("sqlite:", 0) == 0) return OpenSqliteStorage(database.substr(7));
    const std::size_t scheme = database.find("://");
    throw StorageError("unknown database \"" +
                       (scheme == std::string::npos ? database : database.substr(0, scheme)) +
                       "\": give a postgresql:// URL, or leave --database out for SQLite");
}

}  // namespace server
