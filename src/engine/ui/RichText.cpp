/*
 * Splits marked-up text into runs of one style on one line, in a single pass from left to right.
 * Parse keeps a Style holding the tags open so far; ApplyTag changes it at each recognised tag,
 * and the characters gathered until then are flushed as a run. Runs refer to the source by offset
 * and length, so they are of use only together with the same text. Anything ApplyTag refuses stays
 * in the run as ordinary characters.
 */
#include "engine/ui/RichText.h"

#include <array>
#include <charconv>

namespace engine {

namespace {

constexpr std::size_t kMaxDepth = 16;

// The style stacks of the tags open at some point of the text. Deeper nesting than
// kMaxDepth is shown as written rather than growing anything.
struct Style {
    // Sizes, colours and bold are tracked separately, so tags of different kinds may close in any
    // order: a bold tag can end before a size tag opened inside it.
    std::array<int, kMaxDepth> sizes{};
    std::size_t sizeDepth = 0;
    std::array<Color32, kMaxDepth> colors{};
    std::size_t colorDepth = 0;
    int boldDepth = 0;
    int baseSize = 0;
    Color32 baseColor;
    bool baseBold = false;

    int Size() const { return sizeDepth ? sizes[sizeDepth - 1] : baseSize; }
    Color32 Color() const { return colorDepth ? colors[colorDepth - 1] : baseColor; }
    bool Bold() const { return baseBold || boldDepth > 0; }
};

// `digits` must hold at least two characters, as both are read unchecked. Parsing has to end after
// the second, so "1g" fails instead of giving 1.
bool HexByte(std::string_view digits, std::uint8_t& out) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + 2, value, 16);
    if (error != std::errc() || end != digits.data() + 2) return false;
    out = static_cast<std::uint8_t>(value);
    return true;
}

bool ParseColor(std::string_view value, Color32& out) {
    // Checked first, so the indexing and the two-digit slices below stay in range.
    if (value.size() != 7 && value.size() != 9) return false;
    if (value[0] != '#') return false;
    Color32 color;
    if (!HexByte(value.substr(1, 2), color.r) || !HexByte(value.substr(3, 2), color.g) ||
        !HexByte(value.substr(5, 2), color.b))
        return false;
    if (value.size() == 9 && !HexByte(value.substr(7, 2), color.a)) return false;
    out = color;
    return true;
}

bool ParseSize(std::string_view value, int& out) {
    int size = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), size);
    // The whole value must be a positive number: "20px" stops early, "0" is refused and a number
    // too large for int reports an error.
    if (error != std::errc() || end != value.data() + value.size() || size <= 0) return false;
    out = size;
    return true;
}

// Applies the tag that starts at `text[0]` ('<') and returns its length, or 0 when it is not
// a tag we know (the characters are then shown).
std::size_t ApplyTag(std::string_view text, Style& style) {
    std::size_t close = text.find('>');
    if (close == std::string_view::npos) return 0;
    std::string_view tag = text.substr(1, close - 1);
    std::size_t length = close + 1;
    if (tag == "b") {
        ++style.boldDepth;
        return length;
    }
    if (tag == "/b") {
        if (style.boldDepth == 0) return 0;
        --style.boldDepth;
        return length;
    }
    if (tag == "/size") {
        if (style.sizeDepth == 0) return 0;
        --style.sizeDepth;
        return length;
    }
    if (tag == "/color") {
        if (style.colorDepth == 0) return 0;
        --style.colorDepth;
        return length;
    }
    if (tag.starts_with("size=")) {
        int size = 0;
        if (style.sizeDepth == kMaxDepth || !ParseSize(tag.substr(5), size)) return 0;
        style.sizes[style.sizeDepth++] = size;
        return length;
    }
    if (tag.starts_with("color=")) {
        Color32 color;
        if (style.colorDepth == kMaxDepth || !ParseColor(tag.substr(6), color)) return 0;
        style.colors[style.colorDepth++] = color;
        return length;
    }
    return 0;
}

}  // namespace

void RichText::Parse(std::string_view text, int size, Color32 color, bool bold,
                     std::vector<TextRun>& runs) {
    runs.clear();
    Style style;
    style.baseSize = size;
    style.baseColor = color;
    style.baseBold = bold;
    int line = 0;
    bool lineHasRun = false;
    std::size_t runStart = 0;

    // Emits the characters from runStart to `end` in the current style. `evenEmpty` is set at line
    // ends, where a line with no run yet gets an empty one.
    auto flush = [&](std::size_t end, bool evenEmpty) {
        if (end > runStart || (evenEmpty && !lineHasRun)) {
            runs.push_back(
                {runStart, end - runStart, style.Size(), style.Color(), style.Bold(), line});
            lineHasRun = true;
        }
    };

    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            flush(i, true);
            ++line;
            lineHasRun = false;
            runStart = ++i;
            continue;
        }
        if (c == '<') {
            // The style in force before the tag applies to the characters before it.
            Style before = style;
            std::size_t length = ApplyTag(text.substr(i), style);
            if (length > 0) {
                Style after = style;
                // flush reads `style`, so the old one is put back while the earlier characters are
                // emitted.
                style = before;
                flush(i, false);
                style = after;
                i += length;
                runStart = i;
                continue;
            }
        }
        // An unknown tag moves on by one character only, so a real tag starting further inside it
        // is still found.
        ++i;
    }
    flush(text.size(), true);
}

}  // namespace engine
