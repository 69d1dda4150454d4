/*
 * Reads, writes and records a run's input as text: a seed line, then lines that each begin with a
 * frame number. Load and Parse both end in ParseNamed, which checks the lines in order and builds
 * the events, and CanonicalText writes such events back in one spelling. InputRecorder produces
 * the same kinds of line while the game runs, to a file, to memory or to both, and remembers the
 * last frame time and focus so that RecordFrame writes only their changes. Its static checks look
 * for a clash between the recording's target and the replay, the data folder or the screenshot,
 * and belong before Open, which empties the target.
 */
#include "app/InputRecording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>

#include "engine/core/Application.h"
#include "engine/core/MessageText.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/Screen.h"
#include "engine/storage/FileRead.h"

namespace app {

namespace {
using Kind = engine::PointerRecord::Kind;

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Down:
            return "down";
        case Kind::Up:
            return "up";
        case Kind::Move:
            return "move";
        case Kind::Cancel:
            return "cancel";
    }
    // Reached only by a value other than the four above, which is then written as a move.
    return "move";
}

std::string Shown(const std::filesystem::path& path) {
    return engine::MessageText::Printable(path.string(), engine::MessageText::kMostShownOfPath);
}

// A line of the file as the message quotes it: a binary file passed by mistake is one long line
// of bytes that would garble a terminal.
std::string Quoted(const std::string& text) {
    return engine::MessageText::Quoted(text);
}

struct NamedNetwork {
    sdk::network::ReachabilityKind kind;
    const char* name;
};
// The parser and the writers walk this same table, so a name reads back as the kind it was written
// for. A kind missing here could not be read, and the writers would leave out its line without a
// word.
constexpr NamedNetwork kNetworkNames[] = {
    {sdk::network::ReachabilityKind::NotReachable, "none"},
    {sdk::network::ReachabilityKind::LocalArea, "wifi"},
    {sdk::network::ReachabilityKind::CarrierData, "carrier"},
};

// A frame time as a line gives it: whole microseconds, at most an hour.
unsigned long long FrameMicros(double seconds) {
    // A negative time becomes 0, and 1/60 s, 16666.67 microseconds, becomes 16667. The cap is
    // applied before the cast because converting a double too large for the integer type is
    // undefined; it is also the bound ParseNamed sets, so a capped line can be read again.
    const double micros = std::round(std::max(seconds, 0.0) * 1e6);
    return static_cast<unsigned long long>(
        std::min(micros, static_cast<double>(InputRecording::kMostFrameMicros)));
}

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r") == std::string::npos;
}

struct NamedKey {
    engine::KeyCode key;
    const char* name;
};
using engine::KeyCode;
// None of the names consists of digits alone, so a name can never be taken for a numeric code. A
// key without an entry is written as its number, and a name already in recordings must stay for
// them to load.
constexpr NamedKey kKeyNames[] = {
    {KeyCode::Backspace, "backspace"},
    {KeyCode::Tab, "tab"},
    {KeyCode::Return, "return"},
    {KeyCode::Escape, "escape"},
    {KeyCode::Space, "space"},
    {KeyCode::A, "a"},
    {KeyCode::D, "d"},
    {KeyCode::E, "e"},
    {KeyCode::Q, "q"},
    {KeyCode::S, "s"},
    {KeyCode::W, "w"},
    {KeyCode::RightArrow, "right"},
    {KeyCode::LeftArrow, "left"},
    {KeyCode::DownArrow, "down"},
    {KeyCode::UpArrow, "up"},
    {KeyCode::LeftControl, "left-ctrl"},
    {KeyCode::LeftShift, "left-shift"},
    {KeyCode::RightControl, "right-ctrl"},
    {KeyCode::RightShift, "right-shift"},
    {KeyCode::AndroidBack, "android-back"},
};
}  // namespace

// Null tells the caller to write the key's number instead.
const char* InputRecording::KeyName(engine::KeyCode key) {
    for (const NamedKey& named : kKeyNames)
        if (named.key == key) return named.name;
    return nullptr;
}

bool InputRecording::ParseKey(const std::string& text, engine::KeyCode& key) {
    for (const NamedKey& named : kKeyNames) {
        if (text != named.name) continue;
        key = named.key;
        return true;
    }
    // Ten digits are enough for 2147483647 and cannot overflow std::stoll, which would throw;
    // 9999999999 gets through here and is refused by the range below. The digits test also keeps
    // out signs. On failure `key` is left untouched.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long code = std::stoll(text);
    if (code < 1 || code > 2147483647LL) return false;
    // The number of a key that has a name is accepted too; CanonicalText then writes the name.
    key = static_cast<engine::KeyCode>(code);
    return true;
}

// The file measures y from the opposite edge to the screen's. In a view 1920 high, y 100 becomes
// 1820, and FromScreen turns 1820 back into 100.
engine::Vector2 InputRecording::ToScreen(float x, float y) {
    return {x, static_cast<float>(engine::Screen::Height()) - y};
}

void InputRecording::FromScreen(engine::Vector2 screen, float& x, float& y) {
    x = screen.x;
    y = static_cast<float>(engine::Screen::Height()) - screen.y;
}

std::variant<InputRecording, std::string> InputRecording::Load(const std::filesystem::path& path) {
    // Here the limit goes to the read; Parse tests it itself, as its text is already in memory.
    const engine::FileRead read = engine::FileRead::Whole(path, kMostBytes);
    if (!read.Ok()) return "cannot read the replay file " + Shown(path) + ": " + read.Problem();
    return ParseNamed(read.content, "replay file " + Shown(path));
}

std::variant<InputRecording, std::string> InputRecording::Parse(std::string_view text) {
    if (text.size() > kMostBytes)
        return "the replay is over " + std::to_string(kMostBytes) + " bytes";
    return ParseNamed(text, "the replay");
}

// Stops at the first bad line and returns its message, which starts with `textName` and the line
// number; a recording is returned only when the whole text passed. Blank lines are skipped but
// still counted, so the numbers match what an editor shows.
std::variant<InputRecording, std::string> InputRecording::ParseNamed(std::string_view unread,
                                                                     const std::string& textName) {
    InputRecording recording;
    std::string text;
    int line = 0;
    bool seenSeed = false;
    std::uint64_t lastFrame = 0;
    // After a reload at a frame, only what the new scene read while loading shares that frame.
    std::uint64_t restartedAfter = 0;  // 0: none
    const float width = static_cast<float>(engine::Screen::Width());
    const float height = static_cast<float>(engine::Screen::Height());
    auto where = [&] { return textName + ", line " + std::to_string(line) + ": "; };
    while (!unread.empty()) {
        const std::size_t end = unread.find('\n');
        text.assign(unread.substr(0, end));
        // The last line may lack a newline. Without the test, npos + 1 would wrap to 0 and that
        // line would be read again without end.
        unread = end == std::string_view::npos ? std::string_view{} : unread.substr(end + 1);
        ++line;
        // Blank, also when the file was written with CR LF line ends.
        if (IsBlank(text)) continue;
        std::istringstream fields(text);
        if (!seenSeed) {
            std::string word;
            long long seed = -1;
            std::string rest;
            // Read as a signed 64-bit number, so that -1 and 4294967296 are seen as they are and
            // refused instead of wrapping into range. The last extraction succeeds only when
            // something follows the number, which is an error as well.
            if (!(fields >> word >> seed) || word != "seed" || seed < 0 || seed > 4294967295LL ||
                (fields >> rest))
                return where() + "expected \"seed N\" first, found " + Quoted(text);
            recording.seed = static_cast<std::uint32_t>(seed);
            seenSeed = true;
            continue;
        }
        long long frame = -1;
        std::string kind;
        if (!(fields >> frame >> kind))
            return where() + "expected \"FRAME down|move|up X Y\", found " + Quoted(text);
        // The state the run starts from (what the game read while its scene loaded, the frame
        // time, the focus) comes before the first frame.
        const bool startState = kind == "network" || kind == "ads" || kind == "time" ||
                                kind == "focus" || (kind == "restart" && recording.events.empty());
        // The first half refuses negative numbers before the cast could make them huge. Several
        // lines may share a frame: after one at frame 5 another at 5 passes and one at 4 does not.
        // A restart is allowed at frame 0 only ahead of every other event, which is where
        // StartInMemory puts it.
        if ((frame < 1 && !(frame == 0 && startState)) ||
            static_cast<std::uint64_t>(frame) < lastFrame)
            return where() + "frames start at 1 and never go back";
        // After "12 restart", "12 network wifi" passes, "12 key down a" is refused and "13 key
        // down a" passes. A "0 restart" stores 0, which reads as none, so the time, focus and ads
        // lines that StartInMemory writes after it at frame 0 are still accepted.
        if (restartedAfter > 0 && static_cast<std::uint64_t>(frame) == restartedAfter &&
            kind != "network")
            return where() + "after \"FRAME restart\" only network lines share its frame";
        Event event;
        std::string rest;
        if (kind == "ads") {
            std::string how;
            if (frame != 0 || !(fields >> how) || how != "closed-by-tap" || (fields >> rest))
                return where() + "expected \"0 ads closed-by-tap\", found " + Quoted(text);
            // A flag of the whole recording and not an event: the line leaves `events` and
            // `lastFrame` alone, and repeating it changes nothing.
            recording.adsClosedByTap = true;
            continue;
        }
        if (kind == "time") {
            std::string micros;
            // The order of the tests matters: std::stoull is reached only with one to ten digits,
            // so it can neither throw nor overflow. Reading a string first also refuses "-5" and
            // "1e3", which a numeric extraction might take in whole or in part.
            if (!(fields >> micros) || (fields >> rest) || micros.empty() || micros.size() > 10 ||
                micros.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(micros) > kMostFrameMicros)
                return where() + "expected \"FRAME time MICROSECONDS\" (at most an hour), found " +
                       Quoted(text);
            event.source = Source::FrameTime;
            event.micros = std::stoull(micros);
        } else if (kind == "focus") {
            std::string way;
            if (!(fields >> way) || (fields >> rest) || (way != "lost" && way != "gained"))
                return where() + "expected \"FRAME focus lost|gained\", found " + Quoted(text);
            event.source = Source::Focus;
            event.focused = way == "gained";
        } else if (kind == "network") {
            std::string name;
            // Stays null both when the name is absent and when the table does not hold it, so one
            // message serves for both.
            const NamedNetwork* named = nullptr;
            if (fields >> name)
                for (const NamedNetwork& candidate : kNetworkNames)
                    if (name == candidate.name) named = &candidate;
            if (named == nullptr || (fields >> rest))
                return where() + "expected \"FRAME network none|wifi|carrier\", found " +
                       Quoted(text);
            event.source = Source::Network;
            event.network = named->kind;
        } else if (kind == "key") {
            std::string way;
            std::string code;
            if (!(fields >> way >> code) || (fields >> rest) || (way != "down" && way != "up"))
                return where() + "expected \"FRAME key down|up KEY\", found " + Quoted(text);
            if (!ParseKey(code, event.key))
                return where() + Quoted(code) +
                       " is not a key name nor a key code from 1 to 2147483647";
            event.source = Source::Key;
            event.keyDown = way == "down";
        } else if (kind == "game") {
            std::string seed;
            // The same guard as for the frame time: 9999999999 has a permitted length but fails
            // the range test, so the cast to 32 bits below loses nothing.
            if (!(fields >> seed) || (fields >> rest) || seed.empty() || seed.size() > 10 ||
                seed.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(seed) > 4294967295ULL)
                return where() + "expected \"FRAME game SEED\" (SEED up to 4294967295), found " +
                       Quoted(text);
            event.source = Source::Game;
            event.gameSeed = static_cast<std::uint32_t>(std::stoull(seed));
        } else if (kind == "restart") {
            if (fields >> rest)
                return where() + "expected \"FRAME restart\", found " + Quoted(text);
            event.source = Source::Restart;
            // Moves on with each reload, so the rule about sharing a frame applies to the latest
            // one.
            restartedAfter = static_cast<std::uint64_t>(frame);
        } else if (kind == "controller") {
            std::string what;
            if (!(fields >> what) || what != "removed" || (fields >> rest))
                return where() + "expected \"FRAME controller removed\", found " + Quoted(text);
            event.source = Source::ControllerRemoved;
        } else {
            float x = 0.0f;
            float y = 0.0f;
            if (kind == "down") {
                event.kind = Kind::Down;
            } else if (kind == "up") {
                event.kind = Kind::Up;
            } else if (kind == "move") {
                event.kind = Kind::Move;
            } else if (kind == "cancel") {
                event.kind = Kind::Cancel;
            } else {
                return where() + Quoted(kind) +
                       " is not down, move, up, cancel, key, controller, time, focus, network, "
                       "game or restart";
            }
            if (!(fields >> x >> y) || (fields >> rest))
                return where() + "expected \"FRAME down|move|up|cancel X Y\", found " +
                       Quoted(text);
            // The edges count as inside: x equal to the width passes. A NaN compares false with
            // everything and would slip through the range tests, so finiteness is asked first.
            if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x > width || y > height)
                return where() + "the position is outside the 1080x1920 view";
            // -0 is 0: one position, one spelling.
            event.x = x + 0.0f;
            event.y = y + 0.0f;
        }
        // Reached only by a line that passed its checks; `lastFrame` is the lower bound for the
        // next one.
        event.frame = lastFrame = static_cast<std::uint64_t>(frame);
        recording.events.push_back(event);
    }
    // A text of nothing but blank lines ends here too.
    if (!seenSeed) return textName + " is empty: expected \"seed N\"";
    return recording;
}

// Gives the same text for recordings with the same seed, flag and events, however their files were
// spaced or their keys spelled. The place of the ads line is not stored, so it gets a fixed one:
// after the last event of frame 0 and before the first later event.
std::string InputRecording::CanonicalText() const {
    std::string text = "seed " + std::to_string(seed) + "\n";
    // Starts out true when there is no such line to write, which turns off both places that could
    // add it.
    bool adsWritten = !adsClosedByTap;
    char line[128];
    for (const Event& event : events) {
        if (!adsWritten && event.frame > 0) {
            text += "0 ads closed-by-tap\n";
            adsWritten = true;
        }
        const auto at = static_cast<unsigned long long>(event.frame);
        // Stays -1 when no case formats a line, as for a network kind without a name; the test
        // after the switch then adds nothing, and `line` is not read uninitialized.
        int written = -1;
        switch (event.source) {
            case Source::Pointer:
                written = std::snprintf(line, sizeof line, "%llu %s %.9g %.9g\n", at,
                                        KindName(event.kind), static_cast<double>(event.x),
                                        static_cast<double>(event.y));
                break;
            case Source::Key:
                if (const char* named = KeyName(event.key))
                    written = std::snprintf(line, sizeof line, "%llu key %s %s\n", at,
                                            event.keyDown ? "down" : "up", named);
                else
                    written =
                        std::snprintf(line, sizeof line, "%llu key %s %ld\n", at,
                                      event.keyDown ? "down" : "up", static_cast<long>(event.key));
                break;
            case Source::ControllerRemoved:
                written = std::snprintf(line, sizeof line, "%llu controller removed\n", at);
                break;
            case Source::FrameTime:
                written = std::snprintf(line, sizeof line, "%llu time %llu\n", at,
                                        static_cast<unsigned long long>(event.micros));
                break;
            case Source::Focus:
                written = std::snprintf(line, sizeof line, "%llu focus %s\n", at,
                                        event.focused ? "gained" : "lost");
                break;
            case Source::Network:
                for (const NamedNetwork& named : kNetworkNames)
                    if (named.kind == event.network)
                        written =
                            std::snprintf(line, sizeof line, "%llu network %s\n", at, named.name);
                break;
            case Source::Game:
                written = std::snprintf(line, sizeof line, "%llu game %u\n", at,
                                        static_cast<unsigned>(event.gameSeed));
                break;
            case Source::Restart:
                written = std::snprintf(line, sizeof line, "%llu restart\n", at);
                break;
        }
        if (written > 0) text += line;
    }
    // With no event after frame 0, or no events at all, the loop had no occasion to add it.
    if (!adsWritten) text += "0 ads closed-by-tap\n";
    return text;
}

// Adds up the length of the frames through the last event's own, at 1/60 s until a time line says
// otherwise. With "61 time 20000" and a last event at frame 110, the first event adds 60 frames, 1
// s, the second 49 frames of 0.02 s, 0.98 s, and the end adds frame 110 itself, 0.02 s: 2 s in
// all.
double InputRecording::PlaySeconds() const {
    double seconds = 0.0;
    double frameSeconds = 1.0 / 60.0;
    // Frames 1 to `counted` are summed; a time line counts from its own frame on.
    std::uint64_t counted = 0;
    for (const Event& event : events) {
        // An event at frame 0 is not above `counted`, so a "0 time" line sets the length before
        // anything is summed, and the subtraction below cannot go under zero. The frames before
        // the event are added at the old length first, as a time line must not reach back.
        if (event.frame > counted) {
            seconds += static_cast<double>(event.frame - 1 - counted) * frameSeconds;
            counted = event.frame - 1;
        }
        if (event.source == Source::FrameTime)
            frameSeconds = static_cast<double>(event.micros) / 1e6;
    }
    // The loop stops one short of the last event's frame; this adds that frame, at the length in
    // force by then.
    if (!events.empty() && events.back().frame > counted)
        seconds += static_cast<double>(events.back().frame - counted) * frameSeconds;
    return seconds;
}

bool InputRecording::HasGames() const {
    return std::any_of(events.begin(), events.end(), [](const Event& event) {
        return event.source == Source::Game || event.source == Source::Restart;
    });
}

std::string InputRecorder::OverwriteProblem(const std::filesystem::path& record,
                                            const std::filesystem::path& replay) {
    struct stat recordInfo {};
    struct stat replayInfo {};
    // A record target that does not exist yet is no file being played.
    if (::stat(record.c_str(), &recordInfo) != 0 || ::stat(replay.c_str(), &replayInfo) != 0)
        return {};
    // Device and inode name the file itself, and stat follows links, so another spelling of the
    // path, a symbolic link or a hard link to the replay is found as well. An empty string means
    // no problem, as in the two checks below.
    if (recordInfo.st_dev != replayInfo.st_dev || recordInfo.st_ino != replayInfo.st_ino) return {};
    return "--record " + Shown(record) + " is the replay file being played (--replay " +
           Shown(replay) + "): recording would overwrite it; record to another file";
}

namespace {
// Where writing `path` lands when nothing is there yet: through its links to the end (a
// recording is written through them), in its folder's real path.
std::filesystem::path LandsAt(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path at = std::filesystem::absolute(path, ec);
    if (ec) return path.lexically_normal();
    // As many links as the kernel follows before ELOOP.
    for (int links = 0; links < 40; ++links) {
        struct stat info {};
        // lstat looks at the link and not at its target. The walk ends at the first path that is
        // not a link or does not exist, which is where a write would create the file.
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
        if (ec) break;
        // A relative target counts from the link's own folder: /a/b/rec pointing to ../c/r gives
        // /a/b/../c/r, which the lines below turn into /a/c/r when b is a plain folder.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    // weakly_canonical accepts parts that do not exist yet. The file name is put back afterwards,
    // since the links at the end of the path are already followed.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(at.parent_path(), ec);
    return ec ? at.lexically_normal() : (folder / at.filename()).lexically_normal();
}
}  // namespace

std::string InputRecorder::ScreenshotProblem(const std::filesystem::path& record,
                                             const std::filesystem::path& screenshot) {
    struct stat recordInfo {};
    struct stat shotInfo {};
    // Inodes can be compared only when both files exist. Otherwise the paths they would be written
    // to are compared, so "./a" and "a" clash even before either is there.
    const bool bothThere =
        ::stat(record.c_str(), &recordInfo) == 0 && ::stat(screenshot.c_str(), &shotInfo) == 0;
    const bool same =
        bothThere ? recordInfo.st_dev == shotInfo.st_dev && recordInfo.st_ino == shotInfo.st_ino
                  : LandsAt(record) == LandsAt(screenshot);
    if (!same) return {};
    return "--record " + Shown(record) + " and --screenshot " + Shown(screenshot) +
           " are the same file: the picture would replace the recording; give each its own";
}

std::string InputRecorder::TargetProblem(const std::filesystem::path& record,
                                         const std::filesystem::path& dataDir,
                                         const std::filesystem::path& screenshot) {
    struct stat info {};
    // A target that does not exist yet passes, as Open will create it.
    if (::stat(record.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return "--record " + Shown(record) + " is not a regular file; record to a file";
    struct stat folder {};
    struct stat data {};
    // A bare file name has no parent path, and stat on an empty path fails, so "." stands for the
    // current folder; without it a recording made from inside the data folder would go unnoticed.
    const std::filesystem::path parent =
        record.has_parent_path() ? record.parent_path() : std::filesystem::path(".");
    if (::stat(parent.c_str(), &folder) == 0 && ::stat(dataDir.c_str(), &data) == 0 &&
        folder.st_dev == data.st_dev && folder.st_ino == data.st_ino)
        return "--record " + Shown(record) + " is in the data folder " + Shown(dataDir) +
               ", among the game's saves; record elsewhere";
    return screenshot.empty() ? std::string() : ScreenshotProblem(record, screenshot);
}

bool InputRecorder::Open(const std::filesystem::path& path, std::uint32_t seed,
                         std::string& error) {
    // Mode "w" empties an existing file at once, so OverwriteProblem has to be asked earlier:
    // after this a replay at the same path is already gone.
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        error = "cannot write the recording " + Shown(path) + ": " + std::strerror(errno);
        return false;
    }
    // A failure to write the seed does not make Open fail; it is kept in `failed_` and comes out
    // of Close.
    failed_ = std::fprintf(file_, "seed %u\n", seed) < 0;
    return true;
}

// Drops what memory held and writes the state a replay must start from as lines of frame 0. The
// seed is not among them: RecordedWithSeed puts it in front when the text is asked for.
void InputRecorder::StartInMemory(std::uint64_t fromFrame, bool restarted,
                                  std::optional<sdk::network::ReachabilityKind> network,
                                  bool adsClosedByTap) {
    memory_.clear();
    // A long game's worth up front, so that steady play seldom grows it.
    memory_.reserve(256 * 1024);
    inMemory_ = true;
    fromFrame_ = fromFrame;
    // This has to be the first line, as ParseNamed takes a restart at frame 0 only while it has no
    // events.
    if (restarted) memory_ += "0 restart\n";
    if (network) {
        for (const NamedNetwork& named : kNetworkNames)
            if (named.kind == *network) memory_ += std::string("0 network ") + named.name + "\n";
    }
    // At the launch nothing has run yet: a replay starts from a headless frame and a focused
    // window. A reload starts from where the last game left them.
    frameSeconds_ = 1.0 / 60.0;
    focused_ = true;
    // RecordFrame writes only what differs from `frameSeconds_` and `focused_`, so each departure
    // from the defaults needs both the line and the field. With the field alone, a replay would
    // run at the wrong length until the next change; PlaySeconds too assumes 1/60 s when no line
    // says otherwise.
    if (fromFrame > 0) {
        if (const double seconds = engine::Time::FrameSeconds(); seconds != frameSeconds_) {
            frameSeconds_ = seconds;
            memory_ += "0 time " + std::to_string(FrameMicros(seconds)) + "\n";
        }
        if (!engine::Application::IsFocused()) {
            focused_ = false;
            memory_ += "0 focus lost\n";
        }
    }
    if (adsClosedByTap) memory_ += "0 ads closed-by-tap\n";
}

std::string InputRecorder::RecordedWithSeed(std::uint32_t seed) const {
    return "seed " + std::to_string(seed) + "\n" + memory_;
}

// The line must bring its own newline, as neither target adds one. A failed file write is
// remembered for Close and does not keep the line from memory.
void InputRecorder::Write(const char* line) {
    if (file_ != nullptr && std::fputs(line, file_) < 0) failed_ = true;
    if (inMemory_) memory_ += line;
}

// Belongs before any line of a later frame: the parser takes it at frame 0 only, and frames may
// not go back.
void InputRecorder::RecordAdsClosedByTap() {
    if (Writing()) Write("0 ads closed-by-tap\n");
}

void InputRecorder::RecordNetwork(std::uint64_t frame, sdk::network::ReachabilityKind kind) {
    if (!Writing()) return;
    for (const NamedNetwork& named : kNetworkNames) {
        if (named.kind != kind) continue;
        char line[64];
        if (std::snprintf(line, sizeof line, "%llu network %s\n", At(frame), named.name) > 0)
            Write(line);
    }
}

void InputRecorder::RecordGame(std::uint64_t frame, std::uint32_t seed) {
    if (!Writing()) return;
    char line[64];
    if (std::snprintf(line, sizeof line, "%llu game %u\n", At(frame), static_cast<unsigned>(seed)) >
        0)
        Write(line);
}

// Other input of the same frame must be recorded before this: past frame 0, the parser lets only
// network lines share a restart's frame.
void InputRecorder::RecordRestart(std::uint64_t frame) {
    if (!Writing()) return;
    char line[64];
    if (std::snprintf(line, sizeof line, "%llu restart\n", At(frame)) > 0) Write(line);
}

// Writes the frame's time and focus ahead of its input. Both lines hold from their frame until the
// next of their kind, so steady play adds none: going from 1/60 s to 0.02 s writes one line ending
// in "time 20000", and the following frames of 0.02 s write nothing.
void InputRecorder::RecordFrame(std::uint64_t frame) {
    if (!Writing()) return;
    const unsigned long long at = At(frame);
    // A window's frames are whole tenths of a millisecond; headless ones never change.
    if (const double seconds = engine::Time::FrameSeconds(); seconds != frameSeconds_) {
        // Keeps the exact value and not the rounded one in the line; comparing with a rounded
        // value would make 1/60 s look changed at every frame.
        frameSeconds_ = seconds;
        char line[64];
        if (std::snprintf(line, sizeof line, "%llu time %llu\n", at, FrameMicros(seconds)) > 0)
            Write(line);
    }
    if (const bool focused = engine::Application::IsFocused(); focused != focused_) {
        focused_ = focused;
        char line[64];
        if (std::snprintf(line, sizeof line, "%llu focus %s\n", at, focused ? "gained" : "lost") >
            0)
            Write(line);
    }
    for (const engine::InputRecord& record : engine::Input::RecordedEventsThisFrame()) {
        // The longest line, a pointer's, takes about 60 characters.
        char line[128];
        int written = -1;
        switch (record.kind) {
            case engine::InputRecord::Kind::PointerDown:
            case engine::InputRecord::Kind::PointerMove:
            case engine::InputRecord::Kind::PointerUp:
            case engine::InputRecord::Kind::PointerCancel: {
                float x = 0.0f;
                float y = 0.0f;
                // Positions are stored in the file's direction of y, the one ParseNamed checks
                // against the view.
                InputRecording::FromScreen(record.position, x, y);
                // The case labels admit four kinds, so what is left after the three tests is a
                // move.
                const Kind kind = record.kind == engine::InputRecord::Kind::PointerDown ? Kind::Down
                                  : record.kind == engine::InputRecord::Kind::PointerUp ? Kind::Up
                                  : record.kind == engine::InputRecord::Kind::PointerCancel
                                      ? Kind::Cancel
                                      : Kind::Move;
                // %.9g: every float reads back exactly, so a replay feeds the very same
                // positions.
                written =
                    std::snprintf(line, sizeof line, "%llu %s %.9g %.9g\n", at, KindName(kind),
                                  static_cast<double>(x), static_cast<double>(y));
                break;
            }
            case engine::InputRecord::Kind::KeyDown:
            case engine::InputRecord::Kind::KeyUp: {
                // No key reads code 0 or below; a file could not give them back.
                if (static_cast<long>(record.key) < 1) break;
                const char* way = record.kind == engine::InputRecord::Kind::KeyDown ? "down" : "up";
                if (const char* name = InputRecording::KeyName(record.key))
                    written = std::snprintf(line, sizeof line, "%llu key %s %s\n", at, way, name);
                else
                    written = std::snprintf(line, sizeof line, "%llu key %s %ld\n", at, way,
                                            static_cast<long>(record.key));
                break;
            }
            case engine::InputRecord::Kind::ControllerRemoved:
                written = std::snprintf(line, sizeof line, "%llu controller removed\n", at);
                break;
        }
        // Still -1 for a key that was passed over, and then no line is written.
        if (written > 0) Write(line);
    }
}

bool InputRecorder::Close() {
    if (file_ == nullptr) return !failed_;
    // Buffered lines may reach the disk only at this point, so a full disk can show up here first
    // and the result has to count.
    if (std::fclose(file_) != 0) failed_ = true;
    // Makes a second call harmless: it skips the closing and returns the remembered result.
    file_ = nullptr;
    return !failed_;
}

// The result is dropped here, so a caller who needs to know whether the recording is whole must
// call Close itself.
InputRecorder::~InputRecorder() {
    Close();
}

}  // namespace app
