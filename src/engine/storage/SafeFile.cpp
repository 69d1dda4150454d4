#include "engine/storage/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "engine/core/MessageText.h"
#include "engine/platform/Browser.h"

namespace engine {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::string_view kTempSuffix = "XXXXXX";  // mkstemp's pattern

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote == 0) errno = EIO;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

/// FNV-1a: stable from one build and one run to the next, which a kept name must be.
std::uint32_t NameHash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char ch : name) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 16777619u;
    }
    return hash;
}

std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

/// Renames `from` to `to` if `to` does not exist when checked; nothing stops another process
/// from creating it in between.
bool RenameIfAbsent(const fs::path& from, const fs::path& to) {
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

/// Renames `from` to `to` unless `to` exists. Sets errno and returns false otherwise.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef __EMSCRIPTEN__
    // The browser's C library has no renameat2. A page runs the game on one thread and nothing
    // else writes its files, so nothing can create `to` between the check and the rename.
    return RenameIfAbsent(from, to);
#else
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot refuse to replace by itself; checking first is the best left.
    return RenameIfAbsent(from, to);
#endif
}
}  // namespace

std::string SafeFile::ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string SafeFile::Quoted(const fs::path& path) {
    // A path comes from outside (an option, the environment): no byte of it may act on a
    // terminal or split the message's line.
    return MessageText::Quoted(path.native(), MessageText::kMostShownOfPath);
}

fs::path SafeFile::DirectoryOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string SafeFile::TemporaryTemplate(const fs::path& file) {
    const std::string name = file.filename().string();
    const std::size_t added = kTempInfix.size() + kTempSuffix.size();
    std::string kept = name;
    if (name.size() + added > NAME_MAX) {
        constexpr std::size_t kHashChars = 1 + 8;  // "~" and eight hex digits
        std::size_t cut = NAME_MAX - added - kHashChars;
        // Never half a character: a UTF-8 continuation byte is 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        char hash[16];
        std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(NameHash(name)));
        kept = name.substr(0, cut) + hash;
    }
    kept += kTempInfix;
    kept += kTempSuffix;
    return (file.has_parent_path() ? file.parent_path() / kept : fs::path(kept)).string();
}

FileRead SafeFile::Read(const fs::path& file) {
    return FileRead::Whole(file, kLimitBytes);
}

std::optional<fs::path> SafeFile::SaveTarget(const fs::path& file, std::string& error) {
    struct stat seen {};
    if (::lstat(file.c_str(), &seen) != 0 || !S_ISLNK(seen.st_mode)) return file;
    struct stat pointed {};
    if (::stat(file.c_str(), &pointed) != 0) {
        error = "it is a symbolic link to nothing that can be reached (" + ErrnoText(errno) +
                "); left it as it is";
        return {};
    }
    if (!S_ISREG(pointed.st_mode)) {
        error = "it is a symbolic link to something that is not a file; left it as it is";
        return {};
    }
    std::error_code ec;
    fs::path target = fs::canonical(file, ec);
    if (ec) {
        error = "cannot follow its symbolic link (" + ec.message() + "); left it as it is";
        return {};
    }
    return target;
}

bool SafeFile::WriteAtomically(const fs::path& file, std::string_view content, std::string& error) {
    if (content.size() > kLimitBytes) {
        error = "it would be larger than " + FileRead::SizeText(kLimitBytes);
        return false;
    }
    const fs::path directory = DirectoryOf(file);
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        error = "cannot create " + Quoted(directory) + ": " + ec.message();
        return false;
    }
    const std::optional<fs::path> target = SaveTarget(file, error);
    if (!target) return false;

    std::string tempName = TemporaryTemplate(*target);
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a temporary file: " + ErrnoText(errno);
        return false;
    }
    return PutInPlace(fd, tempName, *target, content, error) && SyncFolderOf(*target, error);
}

bool SafeFile::SyncFolderOf(const fs::path& file, std::string& error) {
    const fs::path directory = DirectoryOf(file);
    if (::faccessat(AT_FDCWD, directory.c_str(), R_OK, AT_EACCESS) == 0 || errno != EACCES)
        return SyncDirectory(directory, error);
        // A folder we may write in but not read (mode 0300) cannot be opened to sync it; the file
        // just renamed into it can, and syncing its whole file system takes the rename along. The
        // save is in place either way.
#ifdef __linux__
    const int fileFd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fileFd >= 0) {
        ::syncfs(fileFd);
        ::close(fileFd);
    }
#endif
    browser::PersistSoon();
    return true;
}

bool SafeFile::PutInPlace(int fd, const std::string& temporary, const fs::path& file,
                          std::string_view content, std::string& error) {
    const bool written = WriteAll(fd, content);
    int failure = errno;
    const bool synced = written && ::fsync(fd) == 0;
    if (written && !synced) failure = errno;
    const bool closed = ::close(fd) == 0;
    if (synced && !closed) failure = errno;
    if (!written || !synced || !closed) {
        ::unlink(temporary.c_str());
        error = "cannot write a temporary file: " + ErrnoText(failure);
        return false;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        failure = errno;
        ::unlink(temporary.c_str());
        error = "cannot replace it: " + ErrnoText(failure);
        return false;
    }
    return true;
}

bool SafeFile::SyncDirectory(const fs::path& directory, std::string& error) {
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        error = "cannot open " + Quoted(directory) + ": " + ErrnoText(errno);
        return false;
    }
    // EINVAL: the file system cannot sync a directory; the rename is as durable as it allows.
    const bool dirSynced = ::fsync(dirFd) == 0 || errno == EINVAL;
    const int failure = errno;
    ::close(dirFd);
    if (!dirSynced) {
        error = "cannot sync " + Quoted(directory) + ": " + ErrnoText(failure);
        return false;
    }
    // A page's files live in memory until written back to IndexedDB.
    browser::PersistSoon();
    return true;
}

std::optional<fs::path> SafeFile::MoveAside(const fs::path& file, std::string& error) {
    const std::string base = file.string() + ".damaged-" + UtcStamp();
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const fs::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (RenameNoReplace(file, aside)) return aside;
        if (errno != EEXIST) {
            error = ErrnoText(errno);
            return {};
        }
    }
    error = "every candidate name is taken";
    return {};
}

int SafeFile::RemoveStaleTemporaries(const fs::path& file) {
    // Left by a save that was cut short: incomplete copies, while the file itself is whole.
    const auto sweep = [](const fs::path& saved) {
        std::string prefix = fs::path(TemporaryTemplate(saved)).filename().string();
        prefix.resize(prefix.size() - kTempSuffix.size());
        const auto isOurs = [&prefix](const std::string& name) {
            if (name.size() != prefix.size() + kTempSuffix.size() || !name.starts_with(prefix))
                return false;
            // mkostemp fills the pattern with ASCII letters and digits only.
            return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                               name.end(), [](char ch) {
                                   return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                                          (ch >= '0' && ch <= '9');
                               });
        };
        int removed = 0;
        std::error_code ec;
        for (fs::directory_iterator it(DirectoryOf(saved), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!isOurs(it->path().filename().string())) continue;
            // Never follows a link, never takes a folder: only what WriteAtomically makes.
            std::error_code statError;
            if (!it->is_regular_file(statError) || it->is_symlink(statError)) continue;
            std::error_code ignored;
            if (fs::remove(it->path(), ignored)) ++removed;
        }
        return removed;
    };
    int removed = sweep(file);
    // A save through a link makes its temporary beside the link's target.
    std::string ignored;
    if (const auto target = SaveTarget(file, ignored); target && *target != file)
        removed += sweep(*target);
    return removed;
}

}  // namespace engine
