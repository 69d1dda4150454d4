#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/storage/FileRead.h"

namespace engine {

/// File steps for data a player must never lose: whole reads, atomic replacement and setting a
/// damaged file aside. Errors come back as text for one log line; nothing is thrown.
///
/// A saved file may be a symbolic link (a player who keeps a save in a synced folder): a link to
/// a regular file is saved through, the temporary made beside the link's target and renamed
/// over the target, the link kept. A link to nothing, or to what is not a regular file (a
/// folder, a FIFO), is refused with an error and nothing is written: replacing the link would
/// quietly cut the save off from where the player put it.
class SafeFile {
public:
    SafeFile() = delete;

    /// The most a saved file may hold. Ours hold a few KiB; anything this large was not written
    /// by us, and WriteAtomically refuses to write it, so what it writes always reads back.
    static constexpr std::uint64_t kLimitBytes = 4 * 1024 * 1024;

    /// The mkostemp template of a temporary file beside `file`: `<name>.tmp-XXXXXX`. A name too
    /// long for that to fit in NAME_MAX keeps a prefix of itself, cut at a UTF-8 boundary, and
    /// a hash of the whole name (`<prefix>~<8 hex>.tmp-XXXXXX`), so that any valid name can be
    /// saved and its temporaries told from those of another file with the same prefix.
    static std::string TemporaryTemplate(const std::filesystem::path& file);
    /// Reads the whole file through FileRead, up to kLimitBytes, never waiting on a FIFO. Its
    /// outcome tells "not there" from "cannot be read now" and from "not a regular file".
    static FileRead Read(const std::filesystem::path& file);
    /// Where a save of `file` goes: `file` itself, or the target of the link it is when that is
    /// a regular file (canonical). Nothing, with `error` set, for a link to nothing or to what
    /// is not a regular file.
    static std::optional<std::filesystem::path> SaveTarget(const std::filesystem::path& file,
                                                           std::string& error);
    /// Replaces `file` (or the link's target: SaveTarget) with `content`: a temporary file
    /// beside it (TemporaryTemplate), flushed and synced, renamed over it, then the directory
    /// synced. Creates the directory when missing. On failure the old file is untouched and `error`
    /// says why, in words that do not change from one attempt to the next (so that they can tell
    /// one cause from another).
    static bool WriteAtomically(const std::filesystem::path& file, std::string_view content,
                                std::string& error);
    /// The steps of a replacement after the caller has made the temporary file `temporary`
    /// beside `file`, open as `fd`, in its own way (name, mode): writes `content` to it, syncs
    /// and closes it, then renames it over `file` (over a link itself, not its target). Creates
    /// no folder and syncs no directory. On failure the temporary file is gone, `file` is as it
    /// was and `error` says why, in words that do not change from one attempt to the next.
    static bool PutInPlace(int fd, const std::string& temporary, const std::filesystem::path& file,
                           std::string_view content, std::string& error);
    /// Syncs `directory`, without which a rename into it may not survive a power cut. A file
    /// system that cannot sync a directory counts as synced.
    static bool SyncDirectory(const std::filesystem::path& directory, std::string& error);
    /// Makes the rename of `file` into its folder durable: SyncDirectory, or for a folder that
    /// may be written but not read (so not opened), a sync of the file system through `file`.
    static bool SyncFolderOf(const std::filesystem::path& file, std::string& error);
    /// Renames `file` to a new name beside it (`<name>.damaged-<UTC time>[-N]`), never over an
    /// existing file. The new name, or nothing with `error` set.
    static std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& file,
                                                          std::string& error);
    /// Removes the temporary files a cut-short WriteAtomically left beside `file`: regular files
    /// named exactly as TemporaryTemplate with its six X made letters or digits, nothing else;
    /// beside a link's target too, when `file` is a link that is saved through. Only
    /// for the copy of the game that holds the data directory's lock: another copy's save may be in
    /// flight. How many it removed.
    static int RemoveStaleTemporaries(const std::filesystem::path& file);

    /// `file`'s directory ("." for a bare name).
    static std::filesystem::path DirectoryOf(const std::filesystem::path& file);
    /// The path in double quotes, for messages, as MessageText shows a path: control bytes and
    /// broken UTF-8 as '?', at most kMostShownOfPath characters.
    static std::string Quoted(const std::filesystem::path& path);
    static std::string ErrnoText(int error);
};

}  // namespace engine
