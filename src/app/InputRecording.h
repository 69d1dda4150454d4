#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/input/KeyCode.h"
#include "engine/input/PointerRecord.h"
#include "sdk/network/ReachabilityKind.h"

namespace app {

/// A run's input, frame by frame, as a text file:
///   seed N
///   FRAME down|move|up X Y       the pointer, X and Y in pixels of the 1080x1920 view from
///                                its top-left corner
///   FRAME cancel X Y             the pointer's press called off, not released (a second
///                                finger came down on it)
///   FRAME key down|up KEY        a key (a game controller's too, as the keys it stands for):
///                                a name of KeyName, or the engine's key code in decimal
///   FRAME controller removed     a game controller went away
///   FRAME time MICROSECONDS      the frame lasted this long, and so do the next ones until the
///                                next such line (from the start: 1/60 s, a headless frame)
///   FRAME focus lost|gained      the window lost or got the focus (a game pauses)
///   FRAME network none|wifi|carrier  the game read the internet as this, from this frame on
///                                (frame 0: while the scene loaded)
///   0 ads closed-by-tap          full-screen ads stayed until the player closed them (without
///                                it, a headless replay closes them after 3 s, as autoplay does)
///   FRAME game SEED              a game started during FRAME on SEED (Random reseeded then)
///   FRAME restart                after FRAME the scene was loaded again for a new game, with
///                                no opening; `0 restart` first: the run begins at such a load
/// Frame 0 lines give the state before the first frame: network, time, focus, ads (and restart,
/// first). A recording without game lines is an older one: no seed per game, in-scene restarts.
/// Lines of one frame keep the order the frame took them in. Files of pointer lines alone, as
/// older builds wrote them, read as they always did. Played back on the same build,
/// headless, a recording reproduces the run exactly, a window's run too.
class InputRecording {
public:
    enum class Source { Pointer, Key, ControllerRemoved, FrameTime, Focus, Network, Game, Restart };
    struct Event {
        std::uint64_t frame = 0;
        Source source = Source::Pointer;
        engine::PointerRecord::Kind kind = engine::PointerRecord::Kind::Move;  // pointer
        float x = 0.0f;                                                        // from the left
        float y = 0.0f;                                                        // from the top
        engine::KeyCode key = engine::KeyCode::None;                           // key
        bool keyDown = false;
        std::uint64_t micros = 0;  // frame time
        bool focused = true;       // focus
        sdk::network::ReachabilityKind network = sdk::network::ReachabilityKind::LocalArea;
        std::uint32_t gameSeed = 0;  // game
    };
    /// The longest frame time a file may give: an hour.
    static constexpr std::uint64_t kMostFrameMicros = 3'600'000'000ULL;

    std::uint32_t seed = 0;
    std::vector<Event> events;
    bool adsClosedByTap = false;

    /// The most a replay file may hold. An hour of autoplay records about 1.5 MB, and a person
    /// dragging at every frame some 6.5 MB; this is ten hours of that.
    static constexpr std::uint64_t kMostBytes = 64 * 1024 * 1024;

    /// The recording in `path`, or one line saying what is wrong and where. Anything but a
    /// regular file of at most kMostBytes is refused unread.
    static std::variant<InputRecording, std::string> Load(const std::filesystem::path& path);
    /// The recording a text gives, or one line saying what is wrong and where. A text over
    /// kMostBytes is refused unread.
    static std::variant<InputRecording, std::string> Parse(std::string_view text);

    /// One text for what the recording holds: any two texts that parse to the same seed, events
    /// and flags give the same one (line ends, blank lines, number spellings aside), and it
    /// parses back to them.
    std::string CanonicalText() const;
    /// The play time the frames stand for, from frame 0 to the last event's frame, each frame
    /// lasting the frame time in force (1/60 s until a time line).
    double PlaySeconds() const;
    /// Whether it says where its games started or the scene was loaded again: one made before
    /// each game had its own seed says neither, and plays as it always did.
    bool HasGames() const;

    /// Screen position (origin bottom-left) of a file position (origin top-left), and back.
    static engine::Vector2 ToScreen(float x, float y);
    static void FromScreen(engine::Vector2 screen, float& x, float& y);

    /// The name a file gives `key` ("left", "space", ...), or null for a key without one.
    static const char* KeyName(engine::KeyCode key);
    /// A key from its name or its decimal code; false for anything else (and for None).
    static bool ParseKey(const std::string& text, engine::KeyCode& key);

private:
    /// Messages name the text as `textName` ("replay file PATH").
    static std::variant<InputRecording, std::string> ParseNamed(std::string_view text,
                                                                const std::string& textName);
};

/// Writes a recording as the run goes, one line per event the game took in.
class InputRecorder {
public:
    /// Why `record` may not be written while `replay` plays: when both name the same file
    /// (also through a symbolic or a hard link), the recording would overwrite the run it
    /// plays. Empty when it may; a `record` that does not exist yet always may.
    static std::string OverwriteProblem(const std::filesystem::path& record,
                                        const std::filesystem::path& replay);
    /// Why `record` may not be written beside a --screenshot to `screenshot`: both name the
    /// same file (also through a symbolic or a hard link, or as one not made yet), where the
    /// picture would replace the recording at exit. Empty when it may.
    static std::string ScreenshotProblem(const std::filesystem::path& record,
                                         const std::filesystem::path& screenshot);
    /// Why `record` may not be written at all: it is in the data folder `dataDir`, among the
    /// saves it would overwrite (also through a link to the folder), or it is there already
    /// and not a regular file (a FIFO with no reader would hold the game in its open). Empty
    /// when it may. With `screenshot`, also ScreenshotProblem.
    static std::string TargetProblem(const std::filesystem::path& record,
                                     const std::filesystem::path& dataDir,
                                     const std::filesystem::path& screenshot = {});
    /// Opens `path` and writes the seed line; false (with `error` set) when it cannot.
    bool Open(const std::filesystem::path& path, std::uint32_t seed, std::string& error);
    /// Keeps one game's recording in memory instead (for the online leaderboard, which plays
    /// each game again on its own), dropping what was kept before: frames count from after
    /// `fromFrame` (the frame its reload followed; 0 at the launch). It starts with the state a
    /// replay must be given before its first frame: `0 restart` when `restarted`, what the
    /// game last read of the internet, the frame time when not a headless frame's, a lost
    /// focus, and ads that wait for a tap. Its seed line is written with the text.
    void StartInMemory(std::uint64_t fromFrame, bool restarted,
                       std::optional<sdk::network::ReachabilityKind> network, bool adsClosedByTap);
    /// The game kept in memory, under `seed S`.
    std::string RecordedWithSeed(std::uint32_t seed) const;
    /// Writes this frame's events: its time and the window's focus when they changed, then
    /// the input it took in.
    void RecordFrame(std::uint64_t frame);
    /// Writes that full-screen ads wait for the player's tap; before the first frame.
    void RecordAdsClosedByTap();
    /// Writes what the game read the internet as during `frame` (0: before the first).
    void RecordNetwork(std::uint64_t frame, sdk::network::ReachabilityKind kind);
    /// Writes that a game started during `frame` on `seed`.
    void RecordGame(std::uint64_t frame, std::uint32_t seed);
    /// Writes that the scene was loaded again for a new game after `frame`.
    void RecordRestart(std::uint64_t frame);
    /// Flushes and closes; false when anything could not be written.
    bool Close();
    ~InputRecorder();

private:
    void Write(const char* line);
    bool Writing() const { return file_ != nullptr || inMemory_; }
    /// A frame as written: counted from the start of what is recorded.
    unsigned long long At(std::uint64_t frame) const {
        return static_cast<unsigned long long>(frame - std::min(frame, fromFrame_));
    }

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool inMemory_ = false;
    std::string memory_;
    std::uint64_t fromFrame_ = 0;
    /// What a replay starts from: a headless frame, a focused window.
    double frameSeconds_ = 1.0 / 60.0;
    bool focused_ = true;
};

}  // namespace app
