/*
 * Opens a path without waiting, judges what the open descriptor refers to, and reads it within a
 * byte limit. Whole and Check share Run, which tests the type first, then the size, and reads only
 * if asked. Each way out of Run records an outcome along with the kind, limit or errno that
 * Problem later turns into words. Content is filled in only after a complete read, so a failed
 * result carries no partial data.
 */
#include "engine/storage/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

namespace engine {

namespace {

FileRead::Kind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileRead::Kind::Regular;
    if (S_ISDIR(mode)) return FileRead::Kind::Directory;
    if (S_ISFIFO(mode)) return FileRead::Kind::Fifo;
    if (S_ISCHR(mode)) return FileRead::Kind::CharacterDevice;
    if (S_ISBLK(mode)) return FileRead::Kind::BlockDevice;
    if (S_ISSOCK(mode)) return FileRead::Kind::Socket;
    return FileRead::Kind::Unknown;
}

// Closes the descriptor on every way out of Run, the early returns and a failed allocation
// included.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

FileRead FileRead::Whole(const std::filesystem::path& file, std::uint64_t limitBytes) {
    return Run(file, limitBytes, true);
}

FileRead FileRead::Check(const std::filesystem::path& file, std::uint64_t limitBytes) {
    return Run(file, limitBytes, false);
}

FileRead FileRead::Run(const std::filesystem::path& file, std::uint64_t limitBytes, bool read) {
    FileRead result;
    result.limit = limitBytes;
    // Fills the shared result and returns a copy. ENOTDIR counts as missing because a parent in
    // the path is not a folder, so nothing can exist there.
    auto unreadable = [&](int code) {
        result.outcome = code == ENOENT || code == ENOTDIR ? Outcome::Missing : Outcome::Unreadable;
        result.error = code;
        return result;
    };
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer, some devices for a
    // carrier. O_NOCTTY: a terminal named by mistake must not become ours.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        // Saved at once, because the stat below can overwrite errno. That stat only helps to word
        // the failure; nothing is read on the strength of it.
        const int openError = errno;
        // A socket refuses the open itself (ENXIO); name what is there rather than the errno.
        struct stat info {};
        if (openError != ENOENT && openError != ENOTDIR && ::stat(file.c_str(), &info) == 0 &&
            !S_ISREG(info.st_mode)) {
            result.outcome = Outcome::NotRegular;
            result.kind = KindOf(info.st_mode);
            return result;
        }
        return unreadable(openError);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) return unreadable(errno);
    result.kind = KindOf(info.st_mode);
    if (result.kind != Kind::Regular) {
        result.outcome = Outcome::NotRegular;
        return result;
    }
    // This is a first figure only: the file can still grow before or during the read, so the loop
    // below enforces the limit again.
    result.size = static_cast<std::uint64_t>(info.st_size);
    if (result.size > limitBytes) {
        result.outcome = Outcome::TooLarge;
        return result;
    }
    if (!read) {
        result.outcome = Outcome::Read;
        return result;
    }

    try {
        // Up to limit + 1 bytes: one byte past the limit proves the file grew beyond it.
        const std::uint64_t most = limitBytes < UINT64_MAX ? limitBytes + 1 : limitBytes;
        std::string content;
        // The spare byte leaves room for the read that reports the end. A steady 10-byte file gets
        // an 11-byte buffer: one read can return 10, the next returns 0, and the buffer never has
        // to grow.
        content.resize(static_cast<std::size_t>(std::min(most, result.size + 1)));
        std::uint64_t filled = 0;
        while (filled < most) {
            // Grows only when full, so read is never asked for 0 bytes, whose 0 result would pass
            // for the end of the file. If that 10-byte file has grown and fills all 11 bytes, the
            // next size is 2 * 11 + 4096 = 4118, or most if that is smaller.
            if (filled == content.size())
                content.resize(static_cast<std::size_t>(std::min(most, 2 * filled + 4096)));
            const ssize_t got = ::read(fd.Get(), content.data() + filled, content.size() - filled);
            // A signal interrupted the read before any data arrived, so the same read is tried
            // again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return unreadable(errno);
            if (got == 0) break;
            filled += static_cast<std::uint64_t>(got);
        }
        if (filled > limitBytes) {
            result.outcome = Outcome::TooLarge;
            result.size = filled;
            return result;
        }
        // Drops the unused tail, so content holds exactly the bytes read, even if the file shrank
        // after fstat.
        content.resize(static_cast<std::size_t>(filled));
        result.content = std::move(content);
    } catch (const std::bad_alloc&) {
        return unreadable(ENOMEM);
    }
    result.outcome = Outcome::Read;
    return result;
}

const char* FileRead::KindName(Kind kind) {
    switch (kind) {
        case Kind::Regular:
            return "a regular file";
        case Kind::Directory:
            return "a directory";
        case Kind::Fifo:
            return "a FIFO";
        case Kind::CharacterDevice:
            return "a character device";
        case Kind::BlockDevice:
            return "a block device";
        case Kind::Socket:
            return "a socket";
        case Kind::Unknown:
            break;
    }
    return "not a regular file";
}

std::string FileRead::SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = 1024 * kKiB;
    // A larger unit is used only when it divides evenly, so no figure is rounded: 65536 gives "64
    // KiB", 1536 stays "1536 bytes".
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string FileRead::Problem() const {
    switch (outcome) {
        case Outcome::Read:
            return {};
        case Outcome::NotRegular:
            return kind == Kind::Unknown ? "it is not a regular file"
                                         : std::string("it is ") + KindName(kind);
        case Outcome::TooLarge:
            return "it is larger than " + SizeText(limit);
        case Outcome::Missing:
        case Outcome::Unreadable:
            break;
    }
    // Missing and Unreadable both end here, worded by the system from the saved errno.
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace engine
