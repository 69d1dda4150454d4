#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

/// Keeps two copies of the game on one data directory from saving over each other: whoever
/// takes the advisory lock (flock) on `drop-eleven.lock` there saves; a copy that finds it taken
/// plays on without saving, so the one that exits last cannot erase the other's best score. The
/// lock ends with the process, a kill included, so a crashed copy never blocks the next one.
/// Something at the lock's path that is not a regular file (a folder, a FIFO, a link, a socket)
/// cannot be locked, and nothing then tells whether another copy saves there: that copy plays
/// on without saving, as beside another copy, rather than risk writing over its saves.
class DataLock {
public:
    static constexpr std::string_view kFileName = "drop-eleven.lock";

    enum class State {
        Held,           // ours: this copy saves
        HeldByAnother,  // another running copy has it: this one must not write anything there
        NotAFile,       // the lock's path is not a regular file: must not write anything there
        Unusable,       // the folder cannot be reached (no search permission on the way, a link
                        // loop, a name too long): nothing is read or written there
        Unavailable,    // it cannot be taken (no folder, read-only, ...): saving reports its own
    };

    /// Takes the lock of `directory` without waiting, making the folder and the lock file when
    /// they are missing. Held, it writes our process id into the lock file for the next copy's
    /// message.
    explicit DataLock(std::filesystem::path directory);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

    State GetState() const { return state_; }
    /// Why the lock is not ours, as a short phrase for a message; empty when it is held.
    const std::string& Problem() const { return problem_; }
    const std::filesystem::path& File() const { return file_; }

    /// True while this process must not write in `directory`: another copy holds its lock, or
    /// its lock's path is not a regular file (NotAFile), or it cannot be reached at all
    /// (Unusable). Whatever saves there (the leaderboard,
    /// the online client) asks this first and must not write anything when it is true.
    static bool HeldByAnother(const std::filesystem::path& directory);
    /// True while this process knows `directory` cannot be reached (Unusable): the engine has
    /// warned of it, so what would read there need not warn again.
    static bool Unusable(const std::filesystem::path& directory);
    /// The holder named from what it wrote into the lock file ("process 1234"), or empty when
    /// that is not a process id.
    static std::string DescribeHolder(std::string_view lockFileContent);

private:
    /// Sets a state in which nothing may be written in the folder, and registers the folder.
    void MarkNoWrites(State state, std::string problem);

    std::filesystem::path directory_;
    std::filesystem::path file_;
    int fd_ = -1;
    State state_ = State::Unavailable;
    std::string problem_;
};

}  // namespace engine
