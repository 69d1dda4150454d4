#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

/// What the server writes to stderr as one key=value line each: requests at debug (one per
/// request would flood a busy board), verdicts and a per-minute summary of requests at info.
enum class LogLevel { Error, Warn, Info, Debug };

/// "error", "warn", "info" or "debug"; empty for any other text.
std::optional<LogLevel> LogLevelFromName(std::string_view name);
/// Info until set.
void SetLogLevel(LogLevel level);
bool Logs(LogLevel level);

/// Appends `value` to `out` as a key=value value: bare when it is short plain text, else in
/// double quotes; control characters, quotes, backslashes and bytes past ASCII escaped
/// (\xNN), and no more than `mostBytes` of it kept (an ellipsis marks the cut).
void AppendLogValue(std::string& out, std::string_view value, std::size_t mostBytes = 160);

/// One line "ts=... level=... event=..." and the fields added, written to stderr as it goes
/// out of scope, when its level is logged; nothing is built otherwise.
class LogLine {
public:
    LogLine(LogLevel level, std::string_view event);
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    LogLine& Add(std::string_view key, std::string_view value);
    LogLine& Add(std::string_view key, const char* value) {
        return Add(key, std::string_view(value));
    }
    LogLine& Add(std::string_view key, std::int64_t value);
    LogLine& Add(std::string_view key, int value) { return Add(key, std::int64_t{value}); }
    /// Milliseconds or seconds, to 3 decimals.
    LogLine& AddFixed(std::string_view key, double value);
    bool Enabled() const { return enabled_; }

private:
    void Key(std::string_view key);
    bool enabled_;
    std::string text_;
};

}  // namespace server
