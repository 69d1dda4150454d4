/*
 * Builds a log line in memory and hands it to stderr when its LogLine is destroyed. The
 * constructor compares the level with the shared threshold once; below it the text stays empty and
 * each later Add returns at once. Text values go through AppendLogValue, which quotes and escapes
 * them so that a newline or quote cannot break the line's form. Keys are appended as they are, so
 * they must be plain words.
 */
#include "server/Log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace server {

namespace {
// Kept as a number in an atomic so that one thread may change it while others log. Relaxed order
// is enough, as no other data is published through it.
std::atomic<int> gLevel{static_cast<int>(LogLevel::Info)};

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "error";
        case LogLevel::Warn:
            return "warn";
        case LogLevel::Info:
            return "info";
        case LogLevel::Debug:
            return "debug";
    }
    return "info";
}

bool Bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == ':' || c == '/' || c == '+' || c == '@';
}
}  // namespace

std::optional<LogLevel> LogLevelFromName(std::string_view name) {
    for (const LogLevel level : {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug})
        if (name == LevelName(level)) return level;
    return std::nullopt;
}

void SetLogLevel(LogLevel level) {
    gLevel.store(static_cast<int>(level), std::memory_order_relaxed);
}

// The enumerators count up from Error (0) to Debug (3), so their order matters: at Info (2), Warn
// (1) passes and Debug (3) does not.
bool Logs(LogLevel level) {
    return static_cast<int>(level) <= gLevel.load(std::memory_order_relaxed);
}

void AppendLogValue(std::string& out, std::string_view value, std::size_t mostBytes) {
    const bool cut = value.size() > mostBytes;
    if (cut) value = value.substr(0, mostBytes);
    // An empty or cut value is quoted even if its characters are plain, so that neither `key=`
    // with nothing after it nor an ellipsis outside quotes appears.
    bool bare = !value.empty() && !cut;
    for (const char c : value)
        bare = bare && Bare(c);
    if (bare) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        // Plain char may be signed: without the cast a byte past ASCII could be negative and index
        // before kHex. A quote (0x22) gives digits 2 and 2, so `a"b` is written "a\x22b".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    if (cut) out += "...";
    out += '"';
}

LogLine::LogLine(LogLevel level, std::string_view event) : enabled_(Logs(level)) {
    if (!enabled_) return;
    text_.reserve(192);
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms));
    text_ += "ts=";
    text_ += stamp;
    text_ += " level=";
    text_ += LevelName(level);
    Add("event", event);
}

LogLine::~LogLine() {
    if (!enabled_) return;
    text_ += '\n';
    // One write, so lines from threads at once do not interleave.
    std::size_t done = 0;
    // write may take only part of the text; the loop sends what is left. On an error the rest of
    // the line is dropped.
    while (done < text_.size()) {
        const ssize_t wrote = write(2, text_.data() + done, text_.size() - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

void LogLine::Key(std::string_view key) {
    text_ += ' ';
    text_ += key;
    text_ += '=';
}

LogLine& LogLine::Add(std::string_view key, std::string_view value) {
    if (!enabled_) return *this;
    Key(key);
    AppendLogValue(text_, value);
    return *this;
}

LogLine& LogLine::Add(std::string_view key, std::int64_t value) {
    if (!enabled_) return *this;
    Key(key);
    text_ += std::to_string(value);
    return *this;
}

LogLine& LogLine::AddFixed(std::string_view key, double value) {
    if (!enabled_) return *this;
    Key(key);
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", value);
    text_ += number;
    return *this;
}

}  // namespace server
