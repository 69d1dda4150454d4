/*
 * Checks and unpacks saved text in memory, and writes the end line that makes the check possible.
 * A reader calls Unframe first, which verifies the checksum, then passes its result to
 * ForEachLine, which compares the promised count with the lines found. A writer builds the header
 * and entries in one string and calls AppendEndLine last, since the checksum covers only what is
 * already there. The unpacked body is a view into the caller's text, which must outlive it.
 */
#include "engine/storage/CheckedText.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace engine {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

// from_chars stops at the first character it can't use, so the ptr == end test is what rejects
// "12x". Overflow fails through ec.
template <typename T>
bool ParseWhole(std::string_view text, T& out, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return !text.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

std::uint32_t CheckedText::Crc32(std::string_view bytes) {
    static constexpr auto kTable = MakeCrcTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes)
        crc = kTable[(crc ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::variant<CheckedText::Framed, std::string> CheckedText::Unframe(
    std::string_view content, const std::function<Problem(std::string_view)>& checkHeader) {
    if (content.empty()) return std::string("the file is empty");
    if (content.back() != '\n') return std::string("the last line is cut off");
    const std::size_t headerEnd = content.find('\n');
    if (Problem problem = checkHeader(content.substr(0, headerEnd))) return *problem;

    // The last line is the integrity line; it covers everything before it.
    const std::size_t trailerStart = content.rfind('\n', content.size() - 2) + 1;
    // With only a header, as in "H\n", rfind finds nothing and npos + 1 wraps to 0, which is not
    // past headerEnd.
    if (trailerStart <= headerEnd) return std::string("no end line (truncated?)");
    const std::string_view trailer =
        content.substr(trailerStart, content.size() - 1 - trailerStart);
    if (!trailer.starts_with("end ")) return std::string("no end line (truncated?)");
    const std::string_view counts = trailer.substr(4);
    const std::size_t space = counts.find(' ');
    Framed framed;
    std::uint32_t expectedCrc = 0;
    // The checksum must have exactly 8 digits, leading zeros included: "end 3 0012abcd" passes,
    // "end 3 12abcd" does not.
    if (space == std::string_view::npos || !ParseWhole(counts.substr(0, space), framed.count) ||
        counts.size() - space - 1 != 8 || !ParseWhole(counts.substr(space + 1), expectedCrc, 16)) {
        return std::string("malformed end line");
    }
    if (Crc32(content.substr(0, trailerStart)) != expectedCrc)
        return std::string("checksum mismatch");
    framed.body = content.substr(headerEnd + 1, trailerStart - headerEnd - 1);
    return framed;
}

CheckedText::Problem CheckedText::ForEachLine(
    const Framed& framed, std::string_view noun,
    const std::function<Problem(std::string_view line, std::size_t lineNumber)>& entry) {
    std::size_t lines = 0;
    // An empty body runs no pass and so matches a count of 0.
    for (std::size_t pos = 0; pos < framed.body.size(); ++lines) {
        const std::size_t lineEnd = framed.body.find('\n', pos);
        const std::string_view line = framed.body.substr(pos, lineEnd - pos);
        pos = lineEnd + 1;
        if (Problem problem = entry(line, lines + 2)) return problem;
    }
    if (lines != framed.count) {
        return "holds " + std::to_string(lines) + " " + std::string(noun) + ", end line says " +
               std::to_string(framed.count);
    }
    return {};
}

void CheckedText::AppendEndLine(std::string& out, std::size_t count) {
    char trailer[48];
    // The checksum is computed before out grows, so the end line never covers itself.
    std::snprintf(trailer, sizeof trailer, "end %zu %08x\n", count,
                  static_cast<unsigned>(Crc32(out)));
    out += trailer;
}

}  // namespace engine
