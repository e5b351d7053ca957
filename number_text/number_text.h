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
// Both are pure: no state, no locale; the rounding mode and errno are left
// as they were. Neither allocates.
//
// Examples (formatNumber, whole text):
//   0, -0 -> " 0 "      1 -> " 1 "        -0.25 -> "-.25 "     100 -> " 100 "
//   1.1f (1.10000002384185791015625)       -> " 1.100000023841858 "
//   0.05f                                  -> " 5.000000074505806E-002 "
//   1 + 2^-16 (halfway, to even)           -> " 1.000015258789062 "
//   largest single                         -> " 3.402823466385289E+038 "
// Examples (parseNumber):
//   "12abc" -> 12, used 2, trailing      "5.E2" -> 500        "-0" -> -0
//   "&HFFFF" -> -1                       "1E307", "&8", " 12", "" -> rejected, +0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/soft_extended.h"

namespace autocor {

struct NumberText {
    char chars[24];
    std::uint8_t length = 0;
    std::string_view view() const noexcept { return {chars, length}; }
};

// The value in the extended format of runtime/soft_extended.h, in every
// build. No text (std::nullopt) for an infinity or a NaN, nor for a value
// whose exponent form would need a four-digit exponent (from 1E+1000 up,
// below 1E-999 after rounding); no single comes near that.
std::optional<NumberText> formatNumber(soft::Extended value) noexcept;
// The same text with `digits` significant digits (1 to 16) in place of 16:
// the value correctly rounded to them (ties to even), in the whole form when
// the rounded value is a whole number of `digits` digits, the fixed form from
// .1 up to that, else the exponent form. formatNumber(x, 16) is
// formatNumber(x). With 10 digits:
//   1.1315857341 -> " 1.131585734 "      -0.05 -> "-5E-002 "
//   12345678901  -> " 1.23456789E+010 "  0.99999999996 -> " 1 "
std::optional<NumberText> formatNumber(soft::Extended value, int digits) noexcept;
// A double, exactly (subnormals included), with `digits` digits as above.
std::optional<NumberText> formatNumber(double value, int digits) noexcept;
// A single, or a whole number (an error code, a location), exactly.
inline std::optional<NumberText> formatNumber(float value) noexcept { return formatNumber(soft::fromFloat(value)); }
inline std::optional<NumberText> formatNumber(std::uint32_t value) noexcept {
    return formatNumber(soft::fromUnsigned(value));
}

// Why a text was rejected: no number of the syntax at its start, more than
// 18 mantissa digits, an exponent beyond its limits (above 324 or a scale
// beyond 10^306), a radix value above 16 bits.
enum class Rejection : std::uint8_t { none, notANumber, tooManyDigits, exponentOutOfRange, beyond16Bits };

struct ParsedNumber {
    soft::Extended value{};    // +0 when rejected
    std::size_t used = 0;      // characters that belong to the number read;
                               // after a rejection, the characters scanned
    bool rejected = false;     // not a number of the syntax, or beyond its limits
    bool trailing = false;     // characters of the text follow the number
    Rejection rejection = Rejection::none;   // none unless rejected
};

ParsedNumber parseNumber(std::string_view text) noexcept;

// A decimal text of any length that is wholly a number, as a table's field
// holds one: an optional "+" or "-", digits with at most one decimal point
// (`decimalPoint`, "." or ","), at least one digit, and an optional exponent
// ("e" or "E", an optional sign, at least one digit). Nothing else: no
// blank, no radix text, no "D" exponent, no word such as "inf".
//
// The value is the text's exact decimal value rounded once to a 64-bit
// significand, nearest, ties to even, so that storing it in a single gives
// what parseNumber would give if it had room for every digit; a text that
// parseNumber reads whole gives parseNumber's value from 1E-47 to 1E+41 (the
// same single everywhere). Beyond what a single
// can be stored from, the value stands for its side: from 1E+41 up it is
// 2^200 (the store overflows), below 1E-47 it is 2^-200 (the store gives
// 0), each with the text's sign. No floating-point arithmetic, no locale,
// no allocation.
std::optional<soft::Extended> parseDecimalOfAnyLength(std::string_view text, char decimalPoint = '.') noexcept;

}  // namespace autocor
