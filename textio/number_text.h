// The numeric text format, in both directions.
//
// formatNumber: sign position ("-" or a blank), the body in whole, fixed or
// exponent form from the value correctly rounded to 16 significant digits
// (ties to even), and one blank at the end; 3 to 24 characters. An infinity
// or NaN has no text.
//
// parseNumber: a decimal text (sign, at most 18 mantissa digits, an E/e/D/d
// exponent) or a radix text ("&", H/O/Q/B or none, 16-bit value read as
// signed). The value is the decimal value correctly rounded to a 64-bit
// significand. Rejected texts give +0.
//
// Both are pure: no state, no locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace autocor {

struct NumberText {
    char chars[24];
    std::uint8_t length = 0;
    std::string_view view() const noexcept { return {chars, length}; }
};

// No text (std::nullopt) for an infinity or a NaN.
std::optional<NumberText> formatNumber(long double value) noexcept;

struct ParsedNumber {
    long double value = 0.0L;
    std::size_t used = 0;      // characters that belong to the number read
    bool rejected = false;     // not a number of the syntax, or beyond its limits
    bool trailing = false;     // characters of the text follow the number
};

ParsedNumber parseNumber(std::string_view text) noexcept;

}  // namespace autocor
