#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

/// File steps for data a player must never lose: whole reads, atomic replacement and setting a
/// damaged file aside. Errors come back as text for one log line; nothing is thrown.
class SafeFile {
public:
    SafeFile() = delete;

    /// Reads the whole regular file into `content`; false with `error` set when it cannot.
    static bool Read(const std::filesystem::path& file, std::string& content, std::string& error);
    /// Replaces `file` with `content`: a temporary file beside it (`<name>.tmp-XXXXXX`), flushed
    /// and synced, renamed over it, then the directory synced. Creates the directory when
    /// missing. On failure the old file is untouched and `error` says why.
    static bool WriteAtomically(const std::filesystem::path& file, std::string_view content,
                                std::string& error);
    /// Renames `file` to a new name beside it (`<name>.damaged-<UTC time>[-N]`), never over an
    /// existing file. The new name, or nothing with `error` set.
    static std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                                          std::string& error);
    /// Removes temporary files a cut-short WriteAtomically left beside `file`.
    static void RemoveStaleTemporaries(const std::filesystem::path& file);

    /// `file`'s directory ("." for a bare name).
    static std::filesystem::path DirectoryOf(const std::filesystem::path& file);
    /// The path in double quotes, for messages.
    static std::string Quoted(const std::filesystem::path& path);
    static std::string ErrnoText(int error);
};

}  // namespace engine
