/*
 * Turns a running game into checked text and back, and settles at a start whether a kept game can
 * be played on. Keep and Clear both go through one save queue, whose callback writes the text it
 * gets or removes the file when that text is empty. Take reads the file, has Parse check it, then
 * compares its version, and moves a damaged or foreign one aside. The queue is created only for a
 * writable object, and Take can withdraw writable_ later, so Keep and Clear test that flag while
 * Flush tests the pointer.
 */
#include "app/GameInProgress.h"

#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/MessageText.h"
#include "engine/platform/Browser.h"
#include "engine/storage/CheckedText.h"
#include "engine/storage/SafeFile.h"
#include "engine/storage/SaveQueue.h"

namespace app {

namespace {

constexpr std::string_view kHeader = "drop-eleven-game 1";

// The value after `key ` on `line`, or nothing when the line is another.
std::optional<std::string_view> Value(std::string_view line, std::string_view key) {
    // The line must be longer than the key, which also keeps line[key.size()] in range. For the
    // key "frames", "frames 12" gives "12", while "frames" alone and "framesX 12" give nothing.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
        return std::nullopt;
    return line.substr(key.size() + 1);
}

}  // namespace

GameInProgress::GameInProgress(std::filesystem::path dataDir, bool writable)
    : file_(std::move(dataDir) / kFileName), writable_(writable) {
    if (!writable_) return;
    // The callback holds its own copy of the path and reads no member, so it does not depend on
    // this object while it runs.
    const std::filesystem::path file = file_;
    writes_ =
        std::make_unique<engine::SaveQueue>([file](std::string_view content, std::string& error) {
            // Text starts with the header and so is never empty, which leaves empty content free
            // to mean removal. Removing a file that is not there sets no error, so clearing twice
            // succeeds.
            if (content.empty()) {
                std::error_code failed;
                std::filesystem::remove(file, failed);
                if (failed) error = failed.message();
                return !failed;
            }
            return engine::SafeFile::WriteAtomically(file, content, error);
        });
}

GameInProgress::~GameInProgress() {
    Flush();
}

std::string GameInProgress::Text(const Kept& kept) {
    std::string text(kHeader);
    text += '\n';
    text += "version " + kept.version + "\n";
    text += "session " + (kept.session.empty() ? std::string("-") : kept.session) + "\n";
    text += "frames " + std::to_string(kept.frames) + "\n";
    text += std::string("guide ") + (kept.guide ? "1" : "0") + "\n";
    // Counts the lines after the header: four fields, then the recording's. A two-line recording
    // makes it 6, whether or not its last line ends in a newline.
    std::size_t lines = 4;
    for (std::size_t at = 0; at < kept.recording.size();) {
        std::size_t end = kept.recording.find('\n', at);
        if (end == std::string::npos) end = kept.recording.size();
        text.append(kept.recording, at, end - at);
        text += '\n';
        ++lines;
        at = end + 1;
    }
    engine::CheckedText::AppendEndLine(text, lines);
    return text;
}

std::variant<GameInProgress::Kept, std::string> GameInProgress::Parse(const std::string& text) {
    const auto framed = engine::CheckedText::Unframe(
        text, [](std::string_view header) -> engine::CheckedText::Problem {
            if (header != kHeader) return "it is not a kept game";
            return std::nullopt;
        });
    if (const auto* problem = std::get_if<std::string>(&framed)) return *problem;
    Kept kept;
    bool hasFrames = false;
    const engine::CheckedText::Problem problem = engine::CheckedText::ForEachLine(
        std::get<engine::CheckedText::Framed>(framed), "lines",
        [&](std::string_view line, std::size_t number) -> engine::CheckedText::Problem {
            if (number == 2) {
                const auto version = Value(line, "version");
                if (!version) return "line 2 is not its version";
                kept.version = *version;
            } else if (number == 3) {
                const auto session = Value(line, "session");
                if (!session) return "line 3 is not its session";
                if (*session != "-") kept.session = *session;
            } else if (number == 4) {
                const auto frames = Value(line, "frames");
                std::uint64_t value = 0;
                if (!frames ||
                    std::from_chars(frames->data(), frames->data() + frames->size(), value).ptr !=
                        frames->data() + frames->size() ||
                    value > kMostFrames)
                    return "line 4 is not a frame count of at most " + std::to_string(kMostFrames);
                kept.frames = value;
                hasFrames = true;
            } else if (number == 5) {
                const auto guide = Value(line, "guide");
                if (!guide || (*guide != "0" && *guide != "1")) return "line 5 is not its guide";
                kept.guide = *guide == "1";
            } else {
                kept.recording.append(line);
                kept.recording += '\n';
            }
            return std::nullopt;
        });
    if (problem) return *problem;
    if (!hasFrames || kept.recording.empty()) return std::string("it holds no game");
    return kept;
}

std::optional<GameInProgress::Kept> GameInProgress::Take(const std::string& version,
                                                         std::string& notice) {
    notice.clear();
    if (!writable_) return std::nullopt;
    const engine::FileRead read = engine::SafeFile::Read(file_);
    if (read.outcome == engine::FileRead::Outcome::Missing) return std::nullopt;
    std::string why;
    std::optional<Kept> kept;
    if (!read.Ok()) {
        // Not ours to judge now (no permission, a FIFO): left as it is, and not written over.
        notice = "the game in progress " + engine::SafeFile::Quoted(file_) + " cannot be read (" +
                 read.Problem() + "); a new game starts";
        writable_ = false;
        return std::nullopt;
    }
    auto parsed = Parse(read.content);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        // Asked only once Parse has passed the text, so a damaged file is called damaged whatever
        // version it names.
        why = "it is damaged (" + *problem + ")";
    } else if (std::get<Kept>(parsed).version != version) {
        why = "it was played on version " +
              engine::MessageText::Quoted(std::get<Kept>(parsed).version) + ", not " + version;
    } else {
        kept = std::move(std::get<Kept>(parsed));
    }
    if (kept) return kept;
    // Never played wrongly: set aside, where a player (or a bug report) can still find it.
    std::string error;
    const auto aside = engine::SafeFile::MoveAside(file_, error);
    notice = "the game in progress cannot be played on: " + why + "; " +
             (aside ? "moved it to " + engine::SafeFile::Quoted(*aside)
                    : "it could not be moved aside (" + error + ") and is left as it is");
    // Without this the next Keep would replace the file that could not be moved.
    if (!aside) writable_ = false;
    return std::nullopt;
}

void GameInProgress::Keep(const Kept& kept) {
    if (!writable_) return;
    // The same bound as in Parse: a game of exactly 216000 frames is still kept, one of 216001 is
    // cleared at each call but logged once.
    if (kept.frames > kMostFrames) {
        if (!tooLongSaid_)
            engine::Log::Info("the game in progress is over an hour long: it is no longer kept");
        tooLongSaid_ = true;
        Clear();
        return;
    }
    // Keep and Clear draw on one counter, so the numbers follow the order of the calls and a
    // removal after a write is the newer of the two.
    writes_->Submit(Text(kept), ++generation_);
    // A page's files reach its IndexedDB only when written back.
    engine::browser::PersistSoon();
    SayFailures();
}

// Needs writes_, which Keep has ensured through writable_. Outcomes are taken out even after the
// one warning, so they do not pile up in the queue.
void GameInProgress::SayFailures() {
    if (!writes_->HasOutcomes()) return;
    std::vector<engine::SaveQueue::Outcome> outcomes;
    writes_->TakeOutcomes(outcomes);
    for (const engine::SaveQueue::Outcome& outcome : outcomes)
        if (!outcome.written && !failureSaid_) {
            failureSaid_ = true;
            engine::Log::Warning("the game in progress cannot be kept: " + outcome.error);
        }
}

void GameInProgress::Flush() {
    if (writes_) writes_->Wait();
}

void GameInProgress::Clear() {
    if (!writable_) return;
    writes_->Submit(std::string(), ++generation_);
    engine::browser::PersistSoon();
}

}  // namespace app
