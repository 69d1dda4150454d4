#include "engine/storage/DataLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "engine/platform/Browser.h"
#include "engine/storage/SafeFile.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Directories this process must not write in, with why; a multimap, as each DataLock registers
// once.
std::multimap<std::string, DataLock::State>& LockedElsewhere() {
    static std::multimap<std::string, DataLock::State> directories;
    return directories;
}

std::string Key(const fs::path& directory) {
    return directory.lexically_normal().string();
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

std::string NotALockFile(const fs::path& file, const char* kind) {
    return SafeFile::Quoted(file) + " is " + kind +
           ", not a lock file, so nothing tells whether another copy of the game saves there";
}

}  // namespace

DataLock::DataLock(fs::path directory)
    : directory_(std::move(directory)), file_(directory_ / kFileName) {
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
    // "Not there" and "a file on the way" are for saving to report, as a read-only folder is;
    // anything else keeps every file there out of reach, reads included.
    struct stat folder {};
    if (::stat(directory_.c_str(), &folder) != 0 && errno != ENOENT && errno != ENOTDIR) {
        MarkNoWrites(State::Unusable, "cannot use the data folder " + SafeFile::Quoted(directory_) +
                                          " (" + SafeFile::ErrnoText(errno) + ")");
        return;
    }
    // Looked at before opening: a folder, a link or a socket cannot even be opened as a file,
    // and that must not read as a folder that merely cannot hold a lock.
    struct stat seen {};
    if (::lstat(file_.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
        MarkNoWrites(State::NotAFile, NotALockFile(file_, KindOf(seen.st_mode)));
        return;
    }
    // O_NONBLOCK: whatever sits at the path must not hold up the start. A read-only folder may
    // still hold the lock file from an earlier run, and flock works on a read-only descriptor.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS))
        fd_ = ::open(file_.c_str(), O_RDONLY | kFlags);
    if (fd_ < 0) {
        const int failure = errno;
        // Put there since the look above.
        if (::lstat(file_.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
            MarkNoWrites(State::NotAFile, NotALockFile(file_, KindOf(seen.st_mode)));
            return;
        }
        problem_ = SafeFile::ErrnoText(failure);
        return;
    }
    // Started with stdin, stdout or stderr closed, the lock would take one of them, and every
    // line logged would go into the lock file: it moves above them.
    if (fd_ <= 2) {
        const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
        if (moved >= 0) {
            ::close(fd_);
            fd_ = moved;
        }
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        problem_ = SafeFile::ErrnoText(errno);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        MarkNoWrites(State::NotAFile, NotALockFile(file_, KindOf(info.st_mode)));
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        // In a page flock sees only the page's own files: the browser's lock, shared by its
        // tabs, keeps a second tab from saving over the first one's best score.
        if (!browser::HoldFolder(directory_)) {
            MarkNoWrites(State::HeldByAnother,
                         "another tab of the game is open on " + SafeFile::Quoted(directory_));
            return;
        }
        state_ = State::Held;
        const std::string pid = std::to_string(::getpid()) + "\n";
        // Only a second copy's message reads it, so a failure here changes nothing.
        [[maybe_unused]] const bool written =
            ::ftruncate(fd_, 0) == 0 &&
            ::pwrite(fd_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
        return;
    }
    if (errno != EWOULDBLOCK) {
        problem_ = SafeFile::ErrnoText(errno);
        return;
    }
    char content[32];
    const ssize_t got = ::pread(fd_, content, sizeof content, 0);
    const std::string holder =
        DescribeHolder(std::string_view(content, got > 0 ? static_cast<std::size_t>(got) : 0));
    MarkNoWrites(State::HeldByAnother, "another copy of the game holds " + SafeFile::Quoted(file_) +
                                           (holder.empty() ? "" : " (" + holder + ")"));
}

void DataLock::MarkNoWrites(State state, std::string problem) {
    state_ = state;
    problem_ = std::move(problem);
    std::lock_guard lock(RegistryMutex());
    LockedElsewhere().emplace(Key(directory_), state);
}

DataLock::~DataLock() {
    if (state_ != State::Held && state_ != State::Unavailable) {
        std::lock_guard lock(RegistryMutex());
        auto& directories = LockedElsewhere();
        const auto [first, last] = directories.equal_range(Key(directory_));
        const auto ours =
            std::find_if(first, last, [this](const auto& entry) { return entry.second == state_; });
        if (ours != last) directories.erase(ours);
    }
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

bool DataLock::HeldByAnother(const fs::path& directory) {
    std::lock_guard lock(RegistryMutex());
    return LockedElsewhere().contains(Key(directory));
}

bool DataLock::Unusable(const fs::path& directory) {
    std::lock_guard lock(RegistryMutex());
    const auto [first, last] = LockedElsewhere().equal_range(Key(directory));
    return std::any_of(first, last,
                       [](const auto& entry) { return entry.second == State::Unusable; });
}

std::string DataLock::DescribeHolder(std::string_view content) {
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    long pid = 0;
    const auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), pid);
    if (content.empty() || error != std::errc() || end != content.data() + content.size() ||
        pid <= 0)
        return {};
    return "process " + std::to_string(pid);
}

}  // namespace engine
