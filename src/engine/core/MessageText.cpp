/*
 * Makes outside text fit for an error message in one pass over its bytes: printable ASCII and
 * validated UTF-8 characters are copied, and each other byte becomes '?'. Quoting wraps that
 * result, so the limit counts neither the quotes nor the trailing dots.
 */
#include "engine/core/MessageText.h"

#include <cstdint>

namespace engine {

namespace {

// The length of the well-formed UTF-8 character at the start of `text` that a terminal shows
// as itself (U+00A0 and up: not a C1 control, an overlong form or a surrogate), or 0.
std::size_t ShownCharacterLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // 0xc0 and 0xc1 could only start overlong forms, and bytes above 0xf4 only codes past
    // 0x10ffff.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0u) != 0x80u) return 0;
        code = code << 6 | (byte(i) & 0x3fu);
    }
    // Indexed by length. The bytes e0 80 af decode to 0x2f, below 0x800, so that overlong form is
    // refused; 0xa0 for two bytes also shuts out the C1 controls.
    const std::uint32_t least[] = {0, 0, 0xa0, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return 0;
    return length;
}

}  // namespace

std::string MessageText::Printable(std::string_view text, std::size_t mostShown) {
    std::string shown;
    std::size_t characters = 0;
    while (!text.empty() && characters < mostShown) {
        const unsigned char c = static_cast<unsigned char>(text.front());
        std::size_t length = 1;
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
        } else if ((length = ShownCharacterLength(text)) > 0) {
            shown += text.substr(0, length);
        } else {
            // The failed check left 0 here, and without consuming a byte the loop would never
            // advance.
            length = 1;
            shown += '?';
        }
        text.remove_prefix(length);
        ++characters;
    }
    if (!text.empty()) shown += "...";
    return shown;
}

std::string MessageText::Quoted(std::string_view text, std::size_t mostShown) {
    std::string quoted = "\"";
    quoted += Printable(text, mostShown);
    quoted += '"';
    return quoted;
}

}  // namespace engine
