#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

/// The framing our saved text files share: a header line, one line per entry, and an end line
/// "end COUNT CRC" (the CRC-32 of everything before it, in 8 hex digits) that tells a whole
/// file from one cut off or damaged.
class CheckedText {
public:
    struct Framed {
        /// The entry lines, each ending in '\n', and how many the end line says there are.
        std::string_view body;
        std::size_t count = 0;
    };
    using Problem = std::optional<std::string>;

    /// The entries of `content`, or why its framing is broken. `checkHeader` judges the first
    /// line before the end line is looked at; its message is returned as it is.
    static std::variant<Framed, std::string> Unframe(
        std::string_view content, const std::function<Problem(std::string_view)>& checkHeader);
    /// Calls `entry` with each line of `framed`'s body (without its '\n') and its line number
    /// in the file (the first entry is line 2); stops at the first problem and returns it. A
    /// body whose line count differs from the end line's is a problem too, named with `noun`
    /// ("entries", "scores").
    static Problem ForEachLine(
        const Framed& framed, std::string_view noun,
        const std::function<Problem(std::string_view line, std::size_t lineNumber)>& entry);
    /// Appends the end line for `count` entries, covering `out` as it stands.
    static void AppendEndLine(std::string& out, std::size_t count);
    static std::uint32_t Crc32(std::string_view bytes);
};

}  // namespace engine
