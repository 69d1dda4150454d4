#pragma once

#include <filesystem>
#include <string>

namespace engine {

/// Keeps a failing save from warning at every attempt: a read-only or full data directory is one
/// warning per run, however many saves it stops, for the store and the leaderboard together.
/// Causes are told apart by their text and counted per directory; once a save of a file that met
/// a cause works again, that cause warns again the next time it strikes. Thread-safe.
class SaveWarnings {
public:
    SaveWarnings() = delete;

    /// True when `cause` stops a save of `file` and no save in its directory has warned of it
    /// since it was last re-armed: the caller warns then, and stays quiet otherwise.
    static bool First(const std::filesystem::path& file, const std::string& cause);
    /// A save of `file` worked: the causes it met warn again.
    static void Worked(const std::filesystem::path& file);
};

}  // namespace engine
