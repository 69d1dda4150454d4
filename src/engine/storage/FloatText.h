#pragma once

#include <charconv>
#include <string>

namespace engine {

/// Floats as text, the same bytes on every platform we build for, so that a saved file moves
/// between builds unchanged. Built on the C library's exact printf and strtof (the C locale:
/// the game never changes it) rather than on floating-point std::to_chars/from_chars, which
/// not every standard library we build with has.
class FloatText {
public:
    FloatText() = delete;

    /// The shortest decimal that reads back to exactly `value`, the nearest such when there are
    /// several: fixed ("100", "0.0025", "123456792", whole numbers written exactly) or
    /// scientific ("1e+20", "1.5e-05"), whichever is shorter, fixed on a tie; "-0", "inf",
    /// "-inf", "nan", "-nan". The form std::to_chars(float) writes.
    static std::string Format(float value);

    /// Reads a float at the start of [first, last) the way std::from_chars(float) does: an
    /// optional '-' (no '+', no leading space), decimal digits with an optional '.' and
    /// exponent, or "inf", "infinity", "nan", "nan(chars)" in any case; no hexadecimal. Stops
    /// at the first character that does not belong and returns where. Nothing readable gives
    /// invalid_argument; a finite number too large, or non-zero but too small, for a float gives
    /// result_out_of_range. `value` is left alone on either.
    static std::from_chars_result Parse(const char* first, const char* last, float& value);
};

}  // namespace engine
