#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::games {

/// The scores of the local stand-in of the games service, by leaderboard identifier, kept in
/// one text file next to the engine's key-value store. Nothing reaches the disk until Save.
class LeaderboardFile {
public:
    /// The most scores kept per leaderboard; lower ones drop out.
    static constexpr std::size_t kKeptScores = 100;

    /// The file's name in the data directory.
    static constexpr std::string_view kFileName = "leaderboard.scores";

    /// Opens the scores kept in `file` (loads them if present). A damaged file (its content
    /// fails the checks, or it is too large to be ours) is moved aside, never overwritten or
    /// deleted, with one warning naming both paths; the scores start empty. A file that cannot
    /// be read now or is not a regular file is left exactly as it is, and so is a damaged one
    /// that cannot be moved aside: the scores start empty and Save refuses to replace it. Each
    /// of those warns once a run, however often the file is opened. In a folder whose lock
    /// another copy of the game holds (engine::DataLock), nothing is written, moved or removed.
    explicit LeaderboardFile(std::filesystem::path file);

    /// `leaderboard.scores` in the directory of the running engine's key-value store.
    static std::filesystem::path DefaultFile();
    /// A leaderboard identifier this service accepts: 1 to 64 of A-Z, a-z, 0-9, '_', '-', '.'.
    static bool IsValidId(std::string_view leaderboardId);

    /// Records `score` on that leaderboard; false (and nothing recorded) for an invalid id.
    bool Add(std::string_view leaderboardId, std::int64_t score);
    /// The best `count` scores of that leaderboard, highest first.
    std::vector<std::int64_t> Top(std::string_view leaderboardId, std::size_t count) const;

    /// Writes atomically: temporary file in the same directory, flush + fsync, rename over the
    /// file; creates the directory when missing. Returns false when it cannot, with one warning
    /// per cause a run (engine::SaveWarnings), and quietly when the file is kept as it is.
    bool Save();

    const std::filesystem::path& Path() const { return file_; }

private:
    using Boards = std::map<std::string, std::vector<std::int64_t>, std::less<>>;

    void Load();

    std::filesystem::path file_;
    /// Each board's scores, highest first, at most kKeptScores.
    Boards boards_;
    // What is at the path must stay as it is (see the constructor).
    bool keepOff_ = false;
};

}  // namespace sdk::games
