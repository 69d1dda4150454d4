#include "sdk/games/PlayerName.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sdk/common/PlayerName.h"

#ifndef __EMSCRIPTEN__
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <memory>
#endif

namespace sdk::games {

namespace {

constexpr const char* kEmpty = "the name is empty (a name has 1 to 20 characters)";
constexpr const char* kTooLong = "the name is too long (a name has 1 to 20 characters)";
constexpr const char* kNotUtf8 = "the name is not valid UTF-8";
constexpr const char* kEdgeSpace = "the name may not start or end with a space";

}  // namespace

#ifndef __EMSCRIPTEN__

namespace {

// Far more than 20 code points take even decomposed and padded with spaces; past it the name is
// refused unread.
constexpr std::size_t kMostNameBytes = 256;
// NormalizeName and NameKey are given names already judged; reading no further than this keeps
// ICU's 32-bit lengths safe from anything else.
constexpr std::size_t kMostReadBytes = 64 * 1024;
// Scripts that stack marks (Tibetan, Devanagari) need three or so on one letter; more is text
// piled up to spill over its neighbours.
constexpr int kMostMarksInARow = 4;

std::string CodePoint(UChar32 c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

std::string ToUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString FromUtf8(std::string_view text) {
    if (text.size() > kMostReadBytes) text = text.substr(0, kMostReadBytes);
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// False for ill-formed UTF-8 (ICU's reading: no overlong forms, surrogates or code points past
// U+10FFFF), where fromUTF8 would quietly put U+FFFD instead.
bool FromStrictUtf8(std::string_view text, icu::UnicodeString& out) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
        out.append(c);
    }
    return true;
}

bool IsWhiteSpace(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

icu::UnicodeString Trimmed(const icu::UnicodeString& text) {
    std::int32_t begin = 0;
    std::int32_t end = text.length();
    while (begin < end && IsWhiteSpace(text.char32At(begin)))
        begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        const std::int32_t last = text.moveIndex32(end, -1);
        if (!IsWhiteSpace(text.char32At(last))) break;
        end = last;
    }
    return text.tempSubStringBetween(begin, end);
}

// Built once and never changed after: ICU lets many threads check and take skeletons with one
// checker as long as none alters it. Null when ICU could not build it (its data is missing).
const USpoofChecker* Spoof() {
    static const icu::LocalUSpoofCheckerPointer checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::LocalUSpoofCheckerPointer made(uspoof_open(&status));
        uspoof_setChecks(made.getAlias(),
                         USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS,
                         &status);
        uspoof_setRestrictionLevel(made.getAlias(), USPOOF_HIGHLY_RESTRICTIVE);
        if (U_FAILURE(status)) made.adoptInstead(nullptr);
        return made;
    }();
    return checker.getAlias();
}

// Why this one code point may not be in a name; empty when it may.
std::string CharacterProblem(UChar32 c) {
    const std::string at = " (" + CodePoint(c) + ")";
    // Non-characters are unassigned too: named first, for the plainer reason.
    if (u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT))
        return "the name holds a non-character" + at;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
            return "the name holds a control character" + at;
        case U_FORMAT_CHAR:
            return "the name holds an invisible format character" + at;
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return "the name holds a line or paragraph separator" + at;
        case U_PRIVATE_USE_CHAR:
            return "the name holds a private-use character" + at;
        case U_SURROGATE:
        case U_UNASSIGNED:
            return "the name holds an unassigned code point" + at;
        default:
            break;
    }
    // Fillers and the like that show nothing; variation selectors only pick a glyph's look.
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
        !u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR))
        return "the name holds an invisible character" + at;
    return {};
}

}  // namespace

std::string NameProblem(std::string_view name) {
    if (name.size() > kMostNameBytes) return kTooLong;
    icu::UnicodeString given;
    if (!FromStrictUtf8(name, given)) return kNotUtf8;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const USpoofChecker* spoof = Spoof();
    if (U_FAILURE(status) || !spoof) return "names cannot be checked here (ICU has no data)";
    const icu::UnicodeString text = nfc->normalize(given, status);
    if (U_FAILURE(status)) return kNotUtf8;
    if (Trimmed(text).isEmpty()) return kEmpty;

    int count = 0;
    int marksInARow = 0;
    bool stacked = false;
    bool hasBase = false;
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (std::string problem = CharacterProblem(c); !problem.empty()) return problem;
        ++count;
        if (U_GET_GC_MASK(c) & U_GC_M_MASK) {
            stacked = stacked || ++marksInARow > kMostMarksInARow;
        } else {
            marksInARow = 0;
            hasBase = hasBase || !(U_GET_GC_MASK(c) & U_GC_Z_MASK);
        }
    }
    if (IsWhiteSpace(text.char32At(0)) || IsWhiteSpace(text.char32At(text.length() - 1)))
        return kEdgeSpace;
    if (count > kMostNameCharacters) return kTooLong;
    if (!hasBase) return "the name has no letter, digit or symbol, only marks";
    if (stacked) return "the name stacks more than 4 marks on one character";

    const std::int32_t failed = uspoof_check2UnicodeString(spoof, text, nullptr, &status);
    if (U_FAILURE(status)) return "names cannot be checked here (ICU refused to)";
    if (failed & USPOOF_RESTRICTION_LEVEL)
        return "the name mixes scripts whose letters look alike, such as Latin and Cyrillic";
    if (failed & USPOOF_MIXED_NUMBERS) return "the name mixes digits of different number systems";
    if (failed & USPOOF_INVISIBLE) return "the name puts the same mark twice on one character";
    if (failed & USPOOF_ALL_CHECKS) return "the name looks like something else";
    return {};
}

std::string NormalizeName(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(name);
    const icu::UnicodeString text = nfc->normalize(FromUtf8(name), status);
    if (U_FAILURE(status)) return std::string(name);
    return ToUtf8(Trimmed(text));
}

std::string NameKey(std::string_view normalisedName) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const USpoofChecker* spoof = Spoof();
    if (U_FAILURE(status) || !spoof) return NormalizeName(normalisedName);
    // Compatibility forms first (full-width letters, ligatures, superscripts), which the
    // skeleton's own canonical decomposition leaves as they are.
    const icu::UnicodeString compatible =
        nfkc->normalize(Trimmed(FromUtf8(normalisedName)), status);
    icu::UnicodeString skeleton;
    uspoof_getSkeletonUnicodeString(spoof, 0, compatible, skeleton, &status);
    if (U_FAILURE(status)) return NormalizeName(normalisedName);
    // Folded after the skeleton, not before: the skeleton maps "I" with "l", folding first
    // would turn it into "i" and lose that.
    skeleton.foldCase(U_FOLD_CASE_DEFAULT);
    // Two spaces in a row read as one.
    icu::UnicodeString key;
    bool lastWasSpace = false;
    for (std::int32_t i = 0; i < skeleton.length(); i = skeleton.moveIndex32(i, 1)) {
        const UChar32 c = skeleton.char32At(i);
        const bool space = IsWhiteSpace(c);
        if (!(space && lastWasSpace)) key.append(space ? UChar32{' '} : c);
        lastWasSpace = space;
    }
    return ToUtf8(key);
}

#else  // The browser build: no ICU there, the server judges what this does not.

namespace {

// Unicode's White_Space code points.
bool IsWhiteSpace(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point starting at `i` and its length in bytes; length 0 for a bad sequence.
std::uint32_t Decode(std::string_view text, std::size_t i, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    length = lead < 0x80           ? 1
             : (lead >> 5) == 0x6  ? 2
             : (lead >> 4) == 0xE  ? 3
             : (lead >> 3) == 0x1E ? 4
                                   : 0;
    if (length == 0 || i + length > text.size()) return length = 0;
    std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k)
        code = code << 6 | (text[i + k] & 0x3F);
    return code;
}

}  // namespace

std::string NameProblem(std::string_view name) {
    switch (CheckPlayerName(name)) {
        case NameFault::None:
            return {};
        case NameFault::Empty:
            return kEmpty;
        case NameFault::TooLong:
            return kTooLong;
        case NameFault::NotUtf8:
            return kNotUtf8;
        case NameFault::ControlCharacter:
            return "the name holds a control character";
        case NameFault::EdgeSpace:
            return kEdgeSpace;
    }
    return {};
}

std::string NormalizeName(std::string_view name) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen = false;
    for (std::size_t i = 0, length = 0; i < name.size(); i += length) {
        const std::uint32_t c = Decode(name, i, length);
        if (length == 0) length = 1;
        if (IsWhiteSpace(c)) continue;
        if (!seen) begin = i;
        seen = true;
        end = i + length;
    }
    return std::string(name.substr(begin, end - begin));
}

std::string NameKey(std::string_view normalisedName) {
    std::string key = NormalizeName(normalisedName);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

#endif

}  // namespace sdk::games
