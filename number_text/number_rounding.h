// Internal to the number text conversions: the two roundings, each with a
// fast path on 128-bit integers and the exact path on big natural numbers
// that covers every value. A fast path either gives exactly what the exact
// path gives or declines (false); the tests compare the two.
#pragma once

#include <cstdint>

#include "runtime/soft_extended.h"
#include "number_text/big_natural.h"

namespace autocor::detail {

inline constexpr int significantDigits = 16;

struct RoundedDecimal {
    char digits[significantDigits];  // first digit non-zero
    int exponent;                    // power of ten of the first digit
};

// a = significand * 2^e (significand non-zero, a between 2^-3330 and 2^3330:
// |bitLength(significand) + e| <= 3330) rounded to 16 significant digits,
// nearest, ties to even. The bound lies far outside the three-digit exponent
// (2^3330 is about 1E+1002): formatNumber gives such a value no text and
// converts nothing beyond it.
inline constexpr int largestBinaryExponent = 3330;
bool roundToSixteenDigitsFast(std::uint64_t significand, int e, RoundedDecimal& out) noexcept;
void roundToSixteenDigitsExact(Natural128 significand, int e, RoundedDecimal& out) noexcept;
// The same to `digits` significant digits (1 to 16), on the exact path
// alone: out.digits holds `digits` digits, the rest unused.
void roundToDigitsExact(Natural128 significand, int e, int digits, RoundedDecimal& out) noexcept;

// N * 10^t (N from 1 to 10^18 - 1, -306 <= t <= 306) rounded to a 64-bit
// significand, nearest, ties to even.
inline constexpr std::uint64_t largestMantissa = 999999999999999999ull;
inline constexpr int largestPowerOfTen = 306;
bool scaleToExtendedFast(std::uint64_t n, int t, soft::Extended& out) noexcept;
soft::Extended scaleToExtendedExact(std::uint64_t n, int t) noexcept;
// The same for any N that leaves room for the scaling: N non-zero, N and
// 10^|t| together within BigNatural's capacity less 70 bits.
soft::Extended scaleToExtendedExact(BigNatural n, int t) noexcept;

// 5^0 to 5^55, all below 2^128.
inline constexpr int largestPowerOfFive = 55;
inline constexpr auto powersOfFive = [] {
    struct Table { Natural128 value[largestPowerOfFive + 1]; } table{};
    Natural128 p = 1;
    for (int i = 0; i <= largestPowerOfFive; ++i, p *= 5) table.value[i] = p;
    return table;
}();

inline int bitLength(Natural128 v) noexcept { return 128 - leadingZeros(v); }

}  // namespace autocor::detail
