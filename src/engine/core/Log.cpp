#include "engine/core/Log.h"

#include <cstdio>
#include <utility>

namespace engine {

namespace {
Log::Sink& CurrentSink() {
    static Log::Sink sink;
    return sink;
}
LogLevel& MinimumLevel() {
    static LogLevel level = LogLevel::Info;
    return level;
}
const char* Prefix(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "log";
}
}  // namespace

void Log::Write(LogLevel level, std::string_view line) {
    if (const Sink& sink = CurrentSink()) {
        sink(level, line);
        return;
    }
    if (level < MinimumLevel()) return;
    // Every line out starts with its level ("info: ", "warning: ", "error: "): a page routes
    // each line of standard error to the console's matching level by it, so a message with a
    // line break in it carries the prefix on each of its lines.
    for (;;) {
        const std::size_t end = line.find('\n');
        const std::string_view part = line.substr(0, end);
        std::fprintf(stderr, "%s: %.*s\n", Prefix(level), static_cast<int>(part.size()),
                     part.data());
        if (end == std::string_view::npos) return;
        line.remove_prefix(end + 1);
    }
}

Log::Sink Log::SetSink(Sink sink) {
    return std::exchange(CurrentSink(), std::move(sink));
}

void Log::SetMinimumLevel(LogLevel level) {
    MinimumLevel() = level;
}

}  // namespace engine
