#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace engine {
class SaveQueue;
}

namespace app {

/// The game under way, kept beside the store as its own input from its start, so that a closed
/// window, a kill, a reload or a discarded tab loses nothing: the game is deterministic, so at
/// the next start it is played forward from that input, undrawn and unheard, to where it
/// stopped, and shown paused there. Only the build that made it plays it again.
///
/// The file is our checked text: "drop-eleven-game 1", then `version V`, `session S` (`-` for
/// none), `frames N` (where the game stopped, counted as its recording counts them), `guide
/// 0|1`, then the recording's own lines, and the end line with its CRC. Written atomically, off
/// the frame.
class GameInProgress {
public:
    static constexpr const char* kFileName = "game-in-progress";
    /// The longest game played forward at a start: an hour of frames at 60 a second, some
    /// 5 s natively. A longer game is no longer kept (and its file removed).
    static constexpr std::uint64_t kMostFrames = 60ULL * 60 * 60;

    struct Kept {
        std::string version;
        /// The online session the game started on; empty for none.
        std::string session;
        std::uint64_t frames = 0;
        /// The first-run guide showed at the game's start: played forward, it must again.
        bool guide = false;
        std::string recording;
    };

    /// Keeps games in `dataDir` when `writable` (this copy holds the folder's lock); otherwise
    /// neither writes nor takes anything there.
    GameInProgress(std::filesystem::path dataDir, bool writable);
    ~GameInProgress();
    GameInProgress(const GameInProgress&) = delete;
    GameInProgress& operator=(const GameInProgress&) = delete;

    /// What an earlier launch kept for `version` to play on, if anything. A file made by another
    /// build, or one that fails its checks, is moved aside, and `notice` says so in a line.
    std::optional<Kept> Take(const std::string& version, std::string& notice);
    /// Keeps `kept` (written in the background; the latest wins).
    void Keep(const Kept& kept);
    /// Writes what is handed over before returning: for the exit.
    void Flush();
    /// The game ended (or was given up): nothing is kept.
    void Clear();

    /// The file's text for `kept`, and back; exposed for tests.
    static std::string Text(const Kept& kept);
    static std::variant<Kept, std::string> Parse(const std::string& text);

private:
    /// One warning for writes that failed, however many.
    void SayFailures();

    std::filesystem::path file_;
    bool writable_;
    std::unique_ptr<engine::SaveQueue> writes_;
    std::uint64_t generation_ = 0;
    bool tooLongSaid_ = false;
    bool failureSaid_ = false;
};

}  // namespace app
