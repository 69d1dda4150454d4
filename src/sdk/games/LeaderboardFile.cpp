// File format (text, '\n' line ends, every line ends with '\n'):
//
//   drop-eleven-leaderboard 1
//   s <leaderboard id> <score>     one line per score, boards in byte order, highest score first
//   end <score count> <crc32>
//
// Identifiers hold only the characters IsValidId allows, so a line splits at its two spaces.
// The last line carries the number of score lines and the CRC-32 of every byte before
// it, so a truncated or altered file is recognised as damaged instead of being half-read.

#include "sdk/games/LeaderboardFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/storage/CheckedText.h"
#include "engine/storage/DataLock.h"
#include "engine/storage/FileRead.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/SafeFile.h"
#include "engine/storage/SaveWarnings.h"

namespace sdk::games {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "drop-eleven-leaderboard 1";
// Counted in bytes. IsValidId refuses 65, both when a score is added and when a file is read.
constexpr std::size_t kMaxIdLength = 64;

// The whole of `text` has to be the number. from_chars stops at the first character it can't use,
// so "12x" leaves `ptr` before `end` and fails, as do a leading space or '+', an empty text and a
// value too large for T. "-5" passes for a signed T.
template <typename T>
bool ParseWhole(std::string_view text, T& out, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// The binary search needs `scores` to be sorted highest first already, so scores should enter a
// board only through here.
void Insert(std::vector<std::int64_t>& scores, std::int64_t score) {
    // Highest first; an equal score goes after the ones already there.
    scores.insert(std::upper_bound(scores.begin(), scores.end(), score, std::greater<>()), score);
    // In a full board, a score no higher than the last one lands at place 101 and is cut off again
    // at once.
    if (scores.size() > LeaderboardFile::kKeptScores) scores.resize(LeaderboardFile::kKeptScores);
}

using Boards = std::map<std::string, std::vector<std::int64_t>, std::less<>>;

/// Why `content` is not a good leaderboard file, or nothing when it is (then `boards` holds it).
std::optional<std::string> Parse(std::string_view content, Boards& boards) {
    using engine::CheckedText;
    // Unframe gives either a problem as a string or the framed content. The callback judges only
    // the first line, and an empty string from it means no problem.
    auto framed =
        CheckedText::Unframe(content, [](std::string_view header) -> CheckedText::Problem {
            if (header == kHeader) return {};
            return "not a leaderboard file (bad first line)";
        });
    if (auto* problem = std::get_if<std::string>(&framed)) return *problem;
    // Lines go into `boards` as they are read, so a bad line leaves the boards of the lines before
    // it filled in. The caller has to clear them when a problem comes back.
    return CheckedText::ForEachLine(
        std::get<CheckedText::Framed>(framed), "scores",
        [&](std::string_view line, std::size_t lineNumber) -> CheckedText::Problem {
            const std::string where = "line " + std::to_string(lineNumber) + ": ";
            const std::size_t first = line.find(' ');
            const std::size_t last = line.rfind(' ');
            // For "s main 1200" the spaces are at 1 and 6, so the identifier is the 4 characters
            // from 2 and the score starts at 7. The test on `first` comes before line[0] so that
            // an empty line is never indexed. A single space, as in "s 5", makes both positions
            // equal and is malformed.
            if (first != 1 || line[0] != 's' || last == first) return where + "malformed";
            const std::string_view id = line.substr(first + 1, last - first - 1);
            if (!LeaderboardFile::IsValidId(id)) return where + "bad leaderboard id";
            std::int64_t score = 0;
            if (!ParseWhole(line.substr(last + 1), score)) return where + "bad score";
            // Insert sorts and trims again, so neither the order of the lines nor more than
            // kKeptScores of them for one board can break the order kept in memory.
            Insert(boards[std::string(id)], score);
            return {};
        });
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
    // `count` runs over all boards: one with 3 scores and one with 2 give 5. This has to come
    // after the last score line, because the end line vouches for the text already in `out`.
    engine::CheckedText::AppendEndLine(out, count);
    return out;
}

}  // namespace

LeaderboardFile::LeaderboardFile(fs::path file) : file_(std::move(file)) {
    Load();
}

// Needs a running engine, since the directory is taken from its store's path.
fs::path LeaderboardFile::DefaultFile() {
    return engine::SafeFile::DirectoryOf(engine::Engine::Current().Store().Path()) / kFileName;
}

bool LeaderboardFile::IsValidId(std::string_view leaderboardId) {
    if (leaderboardId.empty() || leaderboardId.size() > kMaxIdLength) return false;
    // Spelled out as ASCII ranges, so the locale has no say. Spaces and line ends must stay out,
    // or an identifier could split its own line in the file.
    return std::all_of(leaderboardId.begin(), leaderboardId.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '-' || ch == '.';
    });
}

void LeaderboardFile::Load() {
    using engine::SafeFile;
    // Set before anything is read. Scores are still loaded and shown while another copy holds the
    // lock, but Save then refuses, and a damaged file is not moved.
    keepOff_ = engine::DataLock::HeldByAnother(SafeFile::DirectoryOf(file_));
    if (engine::DataLock::Unusable(SafeFile::DirectoryOf(file_))) return;  // the engine warned
    // Opened anew for every score and every showing: one warning a run is enough.
    const auto warnOnce = [this](const std::string& message) {
        if (engine::SaveWarnings::First(file_, message))
            engine::Log::Warning("LeaderboardFile: " + message);
    };
    engine::FileRead read = SafeFile::Read(file_);
    std::string problem;
    switch (read.outcome) {
        case engine::FileRead::Outcome::Missing:
            // No file yet is the normal first start: the boards are empty, and unless the lock
            // forbids it the first Save creates the file.
            return;
        case engine::FileRead::Outcome::Unreadable:
        case engine::FileRead::Outcome::NotRegular:
            // Without this, the next Save would replace scores that merely could not be read now
            // with the few added since.
            keepOff_ = true;
            warnOnce("cannot read " + SafeFile::Quoted(file_) + " (" + read.Problem() +
                     "); left it as it is, with no scores shown or saved over it this run");
            return;
        case engine::FileRead::Outcome::TooLarge:
            // Treated like damaged content from here on, so it is moved aside below.
            problem = read.Problem();
            break;
        case engine::FileRead::Outcome::Read:
            if (auto damage = Parse(read.content, boards_)) {
                problem = *damage;
                break;
            }
            return;
    }
    // Parse may have taken in good lines before the bad one; half a file must not pass for the
    // whole.
    boards_.clear();

    // Only the lock can have set this here, as the unreadable cases have returned.
    if (keepOff_) {
        warnOnce(SafeFile::Quoted(file_) + " is damaged (" + problem +
                 "); left it to the copy of the game that saves there");
        return;
    }
    std::string moveError;
    // After a move the path is free and keepOff_ is still false, so Save may write a new file
    // there. The next opening no longer finds the damaged one, so this warning needs no once-a-run
    // check.
    if (const auto aside = SafeFile::MoveAside(file_, moveError)) {
        engine::Log::Warning("LeaderboardFile: " + SafeFile::Quoted(file_) + " is damaged (" +
                             problem + "); moved it to " + SafeFile::Quoted(*aside) +
                             " and started with no scores");
        return;
    }
    keepOff_ = true;
    warnOnce(SafeFile::Quoted(file_) + " is damaged (" + problem +
             ") and could not be moved aside (" + moveError +
             "); left it as it was and will not save over it");
}

// Changes memory only. True means the identifier was valid, not that the score was kept: in a full
// board a low one drops out at once.
bool LeaderboardFile::Add(std::string_view leaderboardId, std::int64_t score) {
    if (!IsValidId(leaderboardId)) return false;
    auto board = boards_.find(leaderboardId);
    // The 0 is the length of the new vector, not a score: the board starts empty.
    if (board == boards_.end()) board = boards_.emplace(std::string(leaderboardId), 0).first;
    Insert(board->second, score);
    return true;
}

std::vector<std::int64_t> LeaderboardFile::Top(std::string_view leaderboardId,
                                               std::size_t count) const {
    const auto board = boards_.find(leaderboardId);
    if (board == boards_.end()) return {};
    const std::vector<std::int64_t>& scores = board->second;
    // Asking for 10 of 3 scores gives 3. The result is a copy, so later calls to Add don't change
    // it.
    return {scores.begin(),
            scores.begin() + static_cast<std::ptrdiff_t>(std::min(count, scores.size()))};
}

bool LeaderboardFile::Save() {
    // Opening said why, once.
    if (keepOff_) return false;
    std::string error;
    // The whole file is written anew from this object's boards, without merging what is on disk.
    // After a failure the boards are unchanged, so a later Save can try again with the same
    // scores.
    if (!engine::SafeFile::WriteAtomically(file_, Serialize(boards_), error)) {
        if (engine::SaveWarnings::First(file_, error)) {
            engine::Log::Warning("LeaderboardFile: could not save " +
                                 engine::SafeFile::Quoted(file_) + ": " + error);
        }
        return false;
    }
    engine::SaveWarnings::Worked(file_);
    return true;
}

}  // namespace sdk::games
