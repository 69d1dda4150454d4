#include "engine/storage/DataLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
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

// Directories this process found locked by another copy; a multiset, as each DataLock
// registers once.
std::multiset<std::string>& LockedElsewhere() {
    static std::multiset<std::string> directories;
    return directories;
}

std::string Key(const fs::path& directory) {
    return directory.lexically_normal().string();
}

}  // namespace

DataLock::DataLock(fs::path directory)
    : directory_(std::move(directory)), file_(directory_ / kFileName) {
    std::error_code ignored;
    fs::create_directories(directory_, ignored);
    // O_NONBLOCK: whatever sits at the path must not hold up the start. A read-only folder may
    // still hold the lock file from an earlier run, and flock works on a read-only descriptor.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS))
        fd_ = ::open(file_.c_str(), O_RDONLY | kFlags);
    if (fd_ < 0) {
        problem_ = SafeFile::ErrnoText(errno);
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
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem_ = "it is not a regular file";
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        // In a page flock sees only the page's own files: the browser's lock, shared by its
        // tabs, keeps a second tab from saving over the first one's best score.
        if (!browser::HoldFolder(directory_)) {
            MarkHeldByAnother("another tab of the game is open on " + SafeFile::Quoted(directory_));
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
    MarkHeldByAnother("another copy of the game holds " + SafeFile::Quoted(file_) +
                      (holder.empty() ? "" : " (" + holder + ")"));
}

void DataLock::MarkHeldByAnother(std::string problem) {
    state_ = State::HeldByAnother;
    problem_ = std::move(problem);
    std::lock_guard lock(RegistryMutex());
    LockedElsewhere().insert(Key(directory_));
}

DataLock::~DataLock() {
    if (state_ == State::HeldByAnother) {
        std::lock_guard lock(RegistryMutex());
        auto& directories = LockedElsewhere();
        if (const auto it = directories.find(Key(directory_)); it != directories.end())
            directories.erase(it);
    }
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

bool DataLock::HeldByAnother(const fs::path& directory) {
    std::lock_guard lock(RegistryMutex());
    return LockedElsewhere().contains(Key(directory));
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
