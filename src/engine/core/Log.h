#pragma once

#include <functional>
#include <string_view>

#include "engine/core/LogLevel.h"

namespace engine {

/// The engine's log: one line per call, at information, warning or error level.
/// Lines go to standard error unless a sink is installed (tests capture them that way).
class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    static void Info(std::string_view line) { Write(LogLevel::Info, line); }
    static void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
    static void Error(std::string_view line) { Write(LogLevel::Error, line); }
    static void Write(LogLevel level, std::string_view line);

    /// Replaces the sink; an empty sink restores standard error. Returns the previous sink.
    static Sink SetSink(Sink sink);
    /// Lines below this level are dropped (standard error only; a sink sees everything).
    static void SetMinimumLevel(LogLevel level);
};

}  // namespace engine
