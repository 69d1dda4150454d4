#include "engine/storage/FloatText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace engine {

namespace {

constexpr std::uint32_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};

/// digits x 10^exponent, with no trailing zero in digits.
struct Decimal {
    std::uint32_t digits = 0;
    int exponent = 0;
};

bool ReadsBackAs(std::uint32_t digits, int exponent, float magnitude) {
    char text[32];
    char* end = std::to_chars(text, text + 16, digits).ptr;
    *end++ = 'e';
    *std::to_chars(end, text + sizeof text - 1, exponent).ptr = '\0';
    return std::strtof(text, nullptr) == magnitude;
}

/// The shortest decimal that reads back to `magnitude` (finite, > 0), the nearest of those.
Decimal Shortest(float magnitude) {
    // Nine significant digits always read back to a float, so the shortest form has at most
    // nine; and printf's digits are exact, correctly rounded.
    char text[32];
    std::snprintf(text, sizeof text, "%.8e", static_cast<double>(magnitude));
    std::uint32_t nine = static_cast<std::uint32_t>(text[0] - '0');
    for (int i = 2; i < 10; ++i)
        nine = nine * 10 + static_cast<std::uint32_t>(text[i] - '0');
    const int nineExponent = std::atoi(text + 11) - 8;

    // The nearest p-digit decimal that reads back, if one does. Only the two p-digit decimals
    // either side of the value can: the range that reads back is one interval around it. Those
    // two are the same for `nine` as for the exact value, which is within half a unit of
    // `nine`'s last digit: a p-digit boundary cannot fall between them unless `nine` is one.
    const auto fit = [&](int p, Decimal& out) {
        const std::uint32_t unit = kPowersOfTen[9 - p];
        const std::uint32_t below = nine / unit;
        const std::uint32_t rest = nine % unit;
        const int exponent = nineExponent + 9 - p;
        // On a boundary: `nine` itself, which reads back and is nearest.
        if (rest == 0) {
            out = {below, exponent};
            return true;
        }
        const bool belowFits = ReadsBackAs(below, exponent, magnitude);
        const bool aboveFits = ReadsBackAs(below + 1, exponent, magnitude);
        if (!belowFits && !aboveFits) return false;
        bool up = aboveFits;
        if (belowFits && aboveFits) {
            up = 2 * rest > unit;
            if (2 * rest == unit) {
                // Too close to the middle for nine digits to tell; printf rounds the exact
                // value (a true tie to even).
                char rounded[32];
                std::snprintf(rounded, sizeof rounded, "%.*e", p - 1,
                              static_cast<double>(magnitude));
                std::uint32_t digits = 0;
                for (const char* c = rounded; *c != 'e'; ++c) {
                    if (*c != '.') digits = digits * 10 + static_cast<std::uint32_t>(*c - '0');
                }
                up = digits != below;
            }
        }
        out = {up ? below + 1 : below, exponent};
        return true;
    };

    // Fitting in p digits implies fitting in p + 1, so search for the least p.
    Decimal best;
    fit(9, best);
    int low = 1;
    int high = 9;
    while (low < high) {
        const int middle = (low + high) / 2;
        Decimal found;
        if (fit(middle, found)) {
            best = found;
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    while (best.digits % 10 == 0) {
        best.digits /= 10;
        ++best.exponent;
    }
    return best;
}

bool StartsWithWord(const char* first, const char* last, const char* word) {
    for (; *word != '\0'; ++word, ++first) {
        if (first == last) return false;
        char c = *first;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *word) return false;
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNanChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

std::string FloatText::Format(float value) {
    std::string out;
    if (std::signbit(value)) out += '-';
    if (std::isnan(value)) return out + "nan";
    if (std::isinf(value)) return out + "inf";
    if (value == 0.0f) return out + "0";

    const float magnitude = std::fabs(value);
    const Decimal shortest = Shortest(magnitude);
    char digits[16];
    const int count = static_cast<int>(
        std::to_chars(digits, digits + sizeof digits, shortest.digits).ptr - digits);
    const int lead = shortest.exponent + count - 1;  // the power of ten of the first digit
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + (std::abs(lead) >= 100 ? 3 : 2);
    const int fixedLength = shortest.exponent >= 0 ? count + shortest.exponent
                            : lead >= 0            ? count + 1
                                                   : count + 1 - lead;

    if (fixedLength <= scientificLength) {
        if (shortest.exponent > 0) {
            // A whole number written in full is the float's exact value, not the shortest
            // digits padded with zeros: the same length, and nearer.
            char whole[48];
            std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(magnitude));
            return out + whole;
        }
        if (shortest.exponent == 0) return out.append(digits, count);
        if (lead >= 0) {
            out.append(digits, lead + 1).append(1, '.');
            return out.append(digits + lead + 1, count - lead - 1);
        }
        out.append("0.").append(-lead - 1, '0');
        return out.append(digits, count);
    }
    out += digits[0];
    if (count > 1) out.append(1, '.').append(digits + 1, count - 1);
    // A float's power of ten has two digits at most; two are always written.
    const int power = std::abs(lead);
    out += lead < 0 ? "e-" : "e+";
    if (power >= 100) out += static_cast<char>('0' + power / 100);
    out += static_cast<char>('0' + power / 10 % 10);
    out += static_cast<char>('0' + power % 10);
    return out;
}

std::from_chars_result FloatText::Parse(const char* first, const char* last, float& value) {
    const char* at = first;
    const bool negative = at != last && *at == '-';
    if (negative) ++at;

    if (StartsWithWord(at, last, "inf")) {
        at += 3;
        if (StartsWithWord(at, last, "inity")) at += 5;
        value = negative ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
        return {at, std::errc()};
    }
    if (StartsWithWord(at, last, "nan")) {
        at += 3;
        if (at != last && *at == '(') {
            const char* close = at + 1;
            while (close != last && IsNanChar(*close))
                ++close;
            if (close != last && *close == ')') at = close + 1;
        }
        // The payload is not kept: a plain quiet NaN with the sign.
        value = std::copysign(std::numeric_limits<float>::quiet_NaN(), negative ? -1.0f : 1.0f);
        return {at, std::errc()};
    }

    bool anyDigit = false;
    bool nonZeroDigit = false;
    const auto digits = [&] {
        for (; at != last && IsDigit(*at); ++at) {
            anyDigit = true;
            nonZeroDigit = nonZeroDigit || *at != '0';
        }
    };
    digits();
    if (at != last && *at == '.') {
        ++at;
        digits();
    }
    if (!anyDigit) return {first, std::errc::invalid_argument};
    // An exponent counts only with a digit in it; "1e" and "1e+" read as "1".
    if (at != last && (*at == 'e' || *at == 'E')) {
        const char* exponent = at + 1;
        if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
        if (exponent != last && IsDigit(*exponent)) {
            while (exponent != last && IsDigit(*exponent))
                ++exponent;
            at = exponent;
        }
    }

    // strtof reads more forms (space, '+', hexadecimal) than we accept; it only ever sees the
    // text checked above, which it reads whole.
    const std::string text(first, at);
    const float read = std::strtof(text.c_str(), nullptr);
    if (std::isinf(read) || (read == 0.0f && nonZeroDigit)) {
        return {at, std::errc::result_out_of_range};
    }
    value = read;
    return {at, std::errc()};
}

}  // namespace engine
