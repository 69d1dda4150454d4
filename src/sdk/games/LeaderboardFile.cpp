// File format (text, '\n' line ends, every line ends with '\n'):
//
//   drop-eleven-leaderboard 1
//   s <leaderboard id> <score>     one line per score, boards in byte order, highest score first
//   end <score count> <crc32>
//
// Identifiers hold only the characters IsValidId allows, so a line splits at its two spaces.
// The last line carries the number of score lines and the CRC-32 (zlib's) of every byte before
// it, so a truncated or altered file is recognised as damaged instead of being half-read.

#include "sdk/games/LeaderboardFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/storage/KeyValueStore.h"

namespace sdk::games {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "leaderboard.scores";
constexpr std::string_view kHeader = "drop-eleven-leaderboard 1";
constexpr std::size_t kMaxIdLength = 64;

std::string ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string Quoted(const fs::path& path) {
    std::string quoted = "\"";
    quoted += path.string();
    quoted += '"';
    return quoted;
}

std::uint32_t Crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

template <typename T>
bool ParseWhole(std::string_view text, T& out, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return !text.empty() && ec == std::errc() && ptr == end;
}

void Insert(std::vector<std::int64_t>& scores, std::int64_t score) {
    // Highest first; an equal score goes after the ones already there.
    scores.insert(std::upper_bound(scores.begin(), scores.end(), score, std::greater<>()), score);
    if (scores.size() > LeaderboardFile::kKeptScores) scores.resize(LeaderboardFile::kKeptScores);
}

using Boards = std::map<std::string, std::vector<std::int64_t>, std::less<>>;

/// Why `content` is not a good leaderboard file, or nothing when it is (then `boards` holds it).
std::optional<std::string> Parse(std::string_view content, Boards& boards) {
    if (content.empty()) return "the file is empty";
    if (content.back() != '\n') return "the last line is cut off";
    const std::size_t headerEnd = content.find('\n');
    if (content.substr(0, headerEnd) != kHeader) return "not a leaderboard file (bad first line)";

    const std::size_t trailerStart = content.rfind('\n', content.size() - 2) + 1;
    if (trailerStart <= headerEnd) return "no end line (truncated?)";
    const std::string_view trailer =
        content.substr(trailerStart, content.size() - 1 - trailerStart);
    if (!trailer.starts_with("end ")) return "no end line (truncated?)";
    const std::string_view counts = trailer.substr(4);
    const std::size_t space = counts.find(' ');
    std::size_t expectedCount = 0;
    std::uint32_t expectedCrc = 0;
    if (space == std::string_view::npos || !ParseWhole(counts.substr(0, space), expectedCount) ||
        counts.size() - space - 1 != 8 || !ParseWhole(counts.substr(space + 1), expectedCrc, 16)) {
        return "malformed end line";
    }
    if (Crc(content.substr(0, trailerStart)) != expectedCrc) return "checksum mismatch";

    std::size_t count = 0;
    std::size_t lineNumber = 1;
    for (std::size_t pos = headerEnd + 1; pos < trailerStart;) {
        const std::size_t lineEnd = content.find('\n', pos);
        const std::string_view line = content.substr(pos, lineEnd - pos);
        pos = lineEnd + 1;
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const std::size_t first = line.find(' ');
        const std::size_t last = line.rfind(' ');
        if (first != 1 || line[0] != 's' || last == first) return where + "malformed";
        const std::string_view id = line.substr(first + 1, last - first - 1);
        if (!LeaderboardFile::IsValidId(id)) return where + "bad leaderboard id";
        std::int64_t score = 0;
        if (!ParseWhole(line.substr(last + 1), score)) return where + "bad score";
        Insert(boards[std::string(id)], score);
        ++count;
    }
    if (count != expectedCount) {
        return "holds " + std::to_string(count) + " scores, end line says " +
               std::to_string(expectedCount);
    }
    return {};
}

std::string Serialize(const Boards& boards) {
    std::string out;
    out += kHeader;
    out += '\n';
    std::size_t count = 0;
    for (const auto& [id, scores] : boards) {
        for (std::int64_t score : scores) {
            out += "s ";
            out += id;
            out += ' ';
            out += std::to_string(score);
            out += '\n';
            ++count;
        }
    }
    char trailer[48];
    std::snprintf(trailer, sizeof trailer, "end %zu %08x\n", count,
                  static_cast<unsigned>(Crc(out)));
    out += trailer;
    return out;
}

bool ReadFile(const fs::path& path, std::string& content, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open it: " + ErrnoText(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return false;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read it: " + ErrnoText(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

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

/// Renames `from` to `to` unless `to` exists. Sets errno and returns false otherwise.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

/// Moves `file` to a fresh name next to it. Returns that name, or sets `error`.
std::optional<fs::path> MoveAside(const fs::path& file, std::string& error) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string base = file.string() + ".damaged-" + stamp;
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

fs::path DirectoryOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

}  // namespace

LeaderboardFile::LeaderboardFile(fs::path file) : file_(std::move(file)) {
    Load();
}

fs::path LeaderboardFile::DefaultFile() {
    return DirectoryOf(engine::Engine::Current().Store().Path()) / kFileName;
}

bool LeaderboardFile::IsValidId(std::string_view leaderboardId) {
    if (leaderboardId.empty() || leaderboardId.size() > kMaxIdLength) return false;
    return std::all_of(leaderboardId.begin(), leaderboardId.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '-' || ch == '.';
    });
}

void LeaderboardFile::Load() {
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return;

    std::string content;
    std::string problem;
    if (ReadFile(file_, content, problem)) {
        auto damage = Parse(content, boards_);
        if (!damage) return;
        problem = *damage;
    }
    boards_.clear();

    std::string moveError;
    if (const auto aside = MoveAside(file_, moveError)) {
        engine::Log::Warning("LeaderboardFile: " + Quoted(file_) + " is damaged (" + problem +
                             "); moved it to " + Quoted(*aside) + " and started with no scores");
        return;
    }
    keepExistingFile_ = true;
    engine::Log::Warning("LeaderboardFile: " + Quoted(file_) + " is damaged (" + problem +
                         ") and could not be moved aside (" + moveError +
                         "); left it as it was and will not save over it");
}

bool LeaderboardFile::Add(std::string_view leaderboardId, std::int64_t score) {
    if (!IsValidId(leaderboardId)) return false;
    auto board = boards_.find(leaderboardId);
    if (board == boards_.end()) board = boards_.emplace(std::string(leaderboardId), 0).first;
    Insert(board->second, score);
    return true;
}

std::vector<std::int64_t> LeaderboardFile::Top(std::string_view leaderboardId,
                                               std::size_t count) const {
    const auto board = boards_.find(leaderboardId);
    if (board == boards_.end()) return {};
    const std::vector<std::int64_t>& scores = board->second;
    return {scores.begin(),
            scores.begin() + static_cast<std::ptrdiff_t>(std::min(count, scores.size()))};
}

bool LeaderboardFile::Save() {
    const auto fail = [this](const std::string& why) {
        engine::Log::Warning("LeaderboardFile: could not save " + Quoted(file_) + ": " + why);
        return false;
    };
    if (keepExistingFile_) {
        return fail("the damaged file there could not be moved aside, so it is kept as it was");
    }
    const fs::path directory = DirectoryOf(file_);
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) return fail("cannot create " + Quoted(directory) + ": " + ec.message());

    std::string tempName = file_.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot create a temporary file: " + ErrnoText(errno));
    const std::string content = Serialize(boards_);
    const bool written = WriteAll(fd, content);
    int error = errno;
    const bool synced = written && ::fsync(fd) == 0;
    if (written && !synced) error = errno;
    const bool closed = ::close(fd) == 0;
    if (synced && !closed) error = errno;
    if (!written || !synced || !closed) {
        ::unlink(tempName.c_str());
        return fail("cannot write " + Quoted(tempName) + ": " + ErrnoText(error));
    }
    if (::rename(tempName.c_str(), file_.c_str()) != 0) {
        error = errno;
        ::unlink(tempName.c_str());
        return fail("cannot replace it: " + ErrnoText(error));
    }
    // Without this the rename itself may not survive a power cut.
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace sdk::games
