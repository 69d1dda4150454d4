#include "engine/storage/FloatText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/BitCast.h"

// Where the standard library has floating-point to_chars/from_chars (libstdc++), FloatText must
// agree with it byte for byte: that is what native builds wrote before, and what a store file
// moved between builds must read as. Elsewhere the tables below still hold FloatText to it.
#if defined(__cpp_lib_to_chars)
#define FLOAT_TEXT_HAS_STD 1
#else
#define FLOAT_TEXT_HAS_STD 0
#endif

namespace {

using engine::BitCast;
using engine::FloatText;

float FromBits(std::uint32_t bits) {
    return BitCast<float>(bits);
}

std::uint32_t Bits(float value) {
    return BitCast<std::uint32_t>(value);
}

#if FLOAT_TEXT_HAS_STD
std::string StdFormat(float value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}
#endif

TEST(FloatTextTest, FormatWritesTheShortestFormFixedOrScientific) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {100.0f, "100"},        // fixed "100" beats "1e+02"
        {10000.0f, "10000"},    // a tie of lengths goes to fixed
        {100000.0f, "1e+05"},   // one longer than "1e+05": scientific
        {1e20f, "1e+20"},       // 100000002004087734272 in full
        {0.001f, "0.001"},      // tie with "1e-03"
        {0.0001f, "1e-04"},     // two digits of exponent at least
        {1.5e-05f, "1.5e-05"},  // "0.000015" is one longer
        {0.0025f, "0.0025"},
        {1.0f / 3.0f, "0.33333334"},
        {-2.5f, "-2.5"},
        {123456.7f, "123456.7"},
        {123456792.0f, "123456792"},  // whole numbers in full: the exact value, not ...790
        {4294967296.0f, "4294967296"},
        {3e10f, "3e+10"},
        {9.9999998e10f, "1e+11"},  // rounds across a power of ten
        {FLT_MAX, "3.4028235e+38"},
        {FLT_MIN, "1.1754944e-38"},
        {FromBits(0x007FFFFF), "1.1754942e-38"},  // the largest subnormal
        {FromBits(1), "1e-45"},                   // the smallest subnormal
        {-FromBits(1), "-1e-45"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
        {FromBits(0x7F800001), "nan"},  // a signalling payload is not written
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatText::Format(c.value), c.text) << "bits " << std::hex << Bits(c.value);
#if FLOAT_TEXT_HAS_STD
        EXPECT_EQ(StdFormat(c.value), c.text) << "bits " << std::hex << Bits(c.value);
#endif
    }
}

#if FLOAT_TEXT_HAS_STD
// Every exponent (subnormals, infinities and NaNs included) with both signs and a spread of
// mantissas, the powers of ten and their neighbours, and whole numbers where floats stop having
// fractions: each formats as to_chars does and reads back to the same bits.
TEST(FloatTextTest, FormatMatchesToCharsAndReadsBackOverFloatBitPatterns) {
    std::vector<std::uint32_t> patterns;
    constexpr std::uint32_t kMantissas = 1024;
    for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
        for (std::uint32_t i = 0; i < kMantissas; ++i) {
            // The first and last few mantissas, then a scatter over the rest.
            std::uint32_t mantissa = i < 8 ? i : i < 16 ? 0x7FFFFF - (i - 8) : i * 0x9E3779B1u;
            mantissa &= 0x7FFFFF;
            const std::uint32_t bits = exponent << 23 | mantissa;
            patterns.push_back(bits);
            patterns.push_back(bits | 0x80000000u);
        }
    }
    for (int power = -45; power <= 38; ++power) {
        const float ten = std::strtof(("1e" + std::to_string(power)).c_str(), nullptr);
        patterns.push_back(Bits(ten));
        patterns.push_back(Bits(std::nextafter(ten, 0.0f)));
        patterns.push_back(Bits(std::nextafter(ten, FLT_MAX)));
    }
    for (std::uint32_t whole = 0; whole <= 100000; ++whole) {
        patterns.push_back(Bits(static_cast<float>(whole)));
    }
    for (std::uint32_t whole = (1u << 24) - 1000; whole <= (1u << 24) + 1000; ++whole) {
        patterns.push_back(Bits(static_cast<float>(whole)));
    }

    int failures = 0;
    for (const std::uint32_t bits : patterns) {
        const float value = FromBits(bits);
        const std::string text = FloatText::Format(value);
        float back = 0.0f;
        const auto read = FloatText::Parse(text.data(), text.data() + text.size(), back);
        const bool same = std::isnan(value)
                              ? std::isnan(back) && std::signbit(back) == std::signbit(value)
                              : Bits(back) == bits;
        if (text != StdFormat(value) || read.ec != std::errc() ||
            read.ptr != text.data() + text.size() || !same) {
            ADD_FAILURE() << "bits " << std::hex << bits << ": wrote " << text << ", to_chars "
                          << StdFormat(value) << ", read back bits " << Bits(back);
            if (++failures == 10) return;
        }
    }
}
#endif

TEST(FloatTextTest, ParseAcceptsAndRefusesWhatFromCharsDoes) {
    constexpr float kUntouched = 42.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    enum Outcome { Read, Invalid, OutOfRange };
    const struct {
        const char* text;
        Outcome outcome;
        int used;     // characters read (0 when invalid)
        float value;  // what a read gives
    } cases[] = {
        {"1", Read, 1, 1.0f},
        {"-0", Read, 2, -0.0f},
        {"0.1", Read, 3, 0.1f},
        {".5", Read, 2, 0.5f},
        {"5.", Read, 2, 5.0f},
        {"-.5", Read, 3, -0.5f},
        {"00001", Read, 5, 1.0f},
        {"1e5", Read, 3, 1e5f},
        {"1E5", Read, 3, 1e5f},
        {"1e+5", Read, 4, 1e5f},
        {"1.5e-05", Read, 7, 1.5e-05f},
        {"1e0000000000000000005", Read, 21, 1e5f},
        {"0e999999999", Read, 11, 0.0f},
        // Partial reads stop where the number does.
        {"1 ", Read, 1, 1.0f},
        {"1e", Read, 1, 1.0f},
        {"1e+", Read, 1, 1.0f},
        {"1,5", Read, 1, 1.0f},
        {"0x1p3", Read, 1, 0.0f},  // no hexadecimal
        {"1.2.3", Read, 3, 1.2f},
        // Correct rounding, also right at the middle between two floats.
        {"1.00000005960464477539062500", Read, 28, 1.0f},  // a tie: to even
        {"1.0000000596046447753906250000000001", Read, 36, FromBits(0x3F800001)},
        {"3.4028235e38", Read, 12, FLT_MAX},
        {"1.4e-45", Read, 7, FromBits(1)},
        {"8e-46", Read, 5, FromBits(1)},
        {"1e-39", Read, 5, 1e-39f},  // subnormal, not out of range
        {"1.17549435e-38", Read, 14, FLT_MIN},
        // The words, in any case; a NaN keeps its sign but no payload.
        {"inf", Read, 3, inf},
        {"INF", Read, 3, inf},
        {"-Infinity", Read, 9, -inf},
        {"infin", Read, 3, inf},
        {"nan", Read, 3, nan},
        {"-nan", Read, 4, -nan},
        {"NaN", Read, 3, nan},
        {"nan(123_abc)", Read, 12, nan},
        {"nan()", Read, 5, nan},
        {"nan(", Read, 3, nan},
        {"nan(-)", Read, 3, nan},
        // Nothing readable.
        {"", Invalid, 0, 0.0f},
        {"-", Invalid, 0, 0.0f},
        {".", Invalid, 0, 0.0f},
        {"e5", Invalid, 0, 0.0f},
        {"+1", Invalid, 0, 0.0f},
        {"+inf", Invalid, 0, 0.0f},
        {" 1", Invalid, 0, 0.0f},
        {"--1", Invalid, 0, 0.0f},
        {"in", Invalid, 0, 0.0f},
        // Finite text beyond a float, or non-zero text that rounds to zero.
        {"1e39", OutOfRange, 4, 0.0f},
        {"3.40282357e38", OutOfRange, 13, 0.0f},
        {"-1e39", OutOfRange, 5, 0.0f},
        {"7e-46", OutOfRange, 5, 0.0f},
        {"-1e-50", OutOfRange, 6, 0.0f},
        {"1e-99999999999999999", OutOfRange, 20, 0.0f},
    };
    const auto check = [](const auto& c, std::from_chars_result result, float value,
                          const char* who) {
        const std::errc expected = c.outcome == Read      ? std::errc()
                                   : c.outcome == Invalid ? std::errc::invalid_argument
                                                          : std::errc::result_out_of_range;
        EXPECT_EQ(result.ec, expected) << who << " \"" << c.text << "\"";
        EXPECT_EQ(result.ptr - c.text, c.used) << who << " \"" << c.text << "\"";
        if (c.outcome != Read) {
            EXPECT_EQ(Bits(value), Bits(kUntouched)) << who << " \"" << c.text << "\"";
        } else if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(value)) << who << " \"" << c.text << "\"";
            EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << who << " \"" << c.text << "\"";
        } else {
            EXPECT_EQ(Bits(value), Bits(c.value)) << who << " \"" << c.text << "\"";
        }
    };
    for (const auto& c : cases) {
        const char* last = c.text + std::strlen(c.text);
        float value = kUntouched;
        const auto result = FloatText::Parse(c.text, last, value);
        check(c, result, value, "FloatText");
#if FLOAT_TEXT_HAS_STD
        float expected = kUntouched;
        const auto expectedResult = std::from_chars(c.text, last, expected);
        check(c, expectedResult, expected, "from_chars");
#endif
    }
}

TEST(FloatTextTest, ParseReadsOnlyUpToLast) {
    // The range need not end in '\0'; what lies past it is never read.
    const char text[] = "1.5e3999";
    float value = 0.0f;
    const auto result = FloatText::Parse(text, text + 5, value);
    EXPECT_EQ(result.ec, std::errc());
    EXPECT_EQ(result.ptr, text + 5);
    EXPECT_EQ(value, 1500.0f);

    const char word[] = "infinity";
    const auto cut = FloatText::Parse(word, word + 5, value);
    EXPECT_EQ(cut.ptr, word + 3);
    EXPECT_TRUE(std::isinf(value));
}

}  // namespace
