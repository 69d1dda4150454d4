/*
 * Checks a display name in one pass that decodes each UTF-8 sequence by hand and counts code
 * points, not bytes. The first fault met inside the loop is returned at once, so bad encoding or a
 * control character wins over a name that is also too long or has a space at an end.
 */
#include "sdk/common/PlayerName.h"

#include <cstddef>
#include <cstdint>

namespace sdk {

NameFault CheckPlayerName(std::string_view name) {
    if (name.empty()) return NameFault::Empty;
    int count = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > name.size()) return NameFault::NotUtf8;
        // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            if ((next >> 6) != 0x2) return NameFault::NotUtf8;
            code = code << 6 | (next & 0x3F);
        }
        constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast is the smallest code each length may carry: C0 80 decodes to 0, below 0x80, so it
        // is refused as overlong.
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return NameFault::NotUtf8;
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return NameFault::ControlCharacter;
        ++count;
        i += length;
    }
    if (count > kMostNameCharacters) return NameFault::TooLong;
    if (name.front() == ' ' || name.back() == ' ') return NameFault::EdgeSpace;
    return NameFault::None;
}

}  // namespace sdk
