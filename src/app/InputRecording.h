#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "engine/input/PointerRecord.h"

namespace app {

/// A run's pointer input, frame by frame, as a text file:
///   seed N
///   FRAME down|move|up X Y
/// with X and Y in pixels of the 1080x1920 view from its top-left corner. Played back on the
/// same build, headless, it reproduces the run exactly.
class InputRecording {
public:
    struct Event {
        std::uint64_t frame = 0;
        engine::PointerRecord::Kind kind = engine::PointerRecord::Kind::Move;
        float x = 0.0f;  // from the left
        float y = 0.0f;  // from the top
    };

    std::uint32_t seed = 0;
    std::vector<Event> events;

    /// The recording in `path`, or one line saying what is wrong and where.
    static std::variant<InputRecording, std::string> Load(const std::filesystem::path& path);

    /// Screen position (origin bottom-left) of a file position (origin top-left), and back.
    static engine::Vector2 ToScreen(float x, float y);
    static void FromScreen(engine::Vector2 screen, float& x, float& y);
};

/// Writes a recording as the run goes, one line per pointer event.
class InputRecorder {
public:
    /// Opens `path` and writes the seed line; false (with `error` set) when it cannot.
    bool Open(const std::filesystem::path& path, std::uint32_t seed, std::string& error);
    /// Writes this frame's pointer events.
    void RecordFrame(std::uint64_t frame);
    /// Flushes and closes; false when anything could not be written.
    bool Close();
    ~InputRecorder();

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace app
