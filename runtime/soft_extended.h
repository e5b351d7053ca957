// The extended format in software: a 64-bit significand with its integer bit
// explicit, a 15-bit exponent (bias 16383) and a sign, with the results the
// x87 unit gives at 64-bit precision, rounding to nearest, ties to even,
// every exception masked. Integer arithmetic only (64-bit, and 128-bit from
// runtime/unsigned128.h), so the same bits come out on every host.
//
// Values are kept canonical: a normal value has its integer bit set, a
// subnormal one (exponent field 0) has it clear. The operations take only
// canonical operands and give only canonical results; the other encodings
// come from no operation, and the values that come in as bits from the x87
// unit are asserted canonical (a check in every operation would double the
// time of the fastest). Results of the masked
// exceptions are those of the coprocessor: an overflow gives an infinity, an
// invalid operation the "indefinite" quiet NaN (sign set, significand
// C000000000000000), a NaN operand comes back quieted (of two NaNs the one
// with the larger significand). No status is kept: the callers classify an
// exception from the operands and the result, as the statement arithmetic
// does.
#pragma once

#include <cfloat>
#include <cstdint>

namespace autocor::soft {

struct Extended {
    std::uint64_t significand = 0;
    std::uint16_t signExponent = 0;  // sign in bit 15, biased exponent below

    friend constexpr bool operator==(const Extended&, const Extended&) = default;
};

inline constexpr int exponentBias = 16383;
inline constexpr std::uint16_t maxExponent = 0x7FFF;
inline constexpr std::uint64_t integerBit = std::uint64_t{1} << 63;
inline constexpr std::uint64_t quietBit = std::uint64_t{1} << 62;

constexpr bool signOf(Extended x) noexcept { return (x.signExponent >> 15) != 0; }
constexpr int exponentOf(Extended x) noexcept { return x.signExponent & maxExponent; }
constexpr bool isNaN(Extended x) noexcept {
    return exponentOf(x) == maxExponent && (x.significand << 1) != 0;
}
constexpr bool isInfinite(Extended x) noexcept {
    return exponentOf(x) == maxExponent && (x.significand << 1) == 0;
}
constexpr bool isFinite(Extended x) noexcept { return exponentOf(x) != maxExponent; }
constexpr bool isZero(Extended x) noexcept { return x.significand == 0 && exponentOf(x) == 0; }
constexpr Extended negate(Extended x) noexcept {
    return {x.significand, static_cast<std::uint16_t>(x.signExponent ^ 0x8000u)};
}
constexpr Extended infinity(bool negative) noexcept {
    return {integerBit, static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | maxExponent)};
}
constexpr Extended zero(bool negative) noexcept {
    return {0, static_cast<std::uint16_t>(negative ? 0x8000u : 0u)};
}
// The coprocessor's default NaN, the result of an invalid operation.
constexpr Extended indefinite() noexcept { return {integerBit | quietBit, 0xFFFF}; }
// The positive quiet NaN with no payload.
constexpr Extended quietNaN() noexcept { return {integerBit | quietBit, maxExponent}; }

// The one rounding step: sign, biased exponent and a significand whose bits
// continue in `extra` (its top bit is the round bit, the rest the sticky
// bits), rounded to 64 bits, to nearest, ties to even. The significand is
// normalised (top bit set) unless the value is 0 (significand and extra
// both 0); a tiny value (exponent
// below 1) is denormalised first and rounded once, as the coprocessor does
// with underflow masked; a value beyond the range gives an infinity.
Extended roundPack(bool negative, std::int32_t exponent, std::uint64_t significand,
                   std::uint64_t extra) noexcept;

Extended add(Extended a, Extended b) noexcept;
Extended subtract(Extended a, Extended b) noexcept;
Extended multiply(Extended a, Extended b) noexcept;
Extended divide(Extended a, Extended b) noexcept;
// sqrt(-0) = -0; a negative non-zero operand gives the indefinite NaN.
Extended squareRoot(Extended a) noexcept;
// a < b; false when either is a NaN. -0 and +0 are equal.
bool less(Extended a, Extended b) noexcept;

// Exact conversions in.
Extended fromFloat(float value) noexcept;
Extended fromInteger(std::int32_t value) noexcept;
Extended fromUnsigned(std::uint64_t value) noexcept;
// The store to a single: nearest, ties to even, subnormal singles gradual,
// an overflow gives an infinity; a NaN keeps its sign and its top payload bits.
float toFloat(Extended value) noexcept;
// The conversion to a 32-bit integer, nearest, ties to even; a NaN, an
// infinity or a value outside the range gives INT32_MIN (the integer
// indefinite).
std::int32_t toInteger32(Extended value) noexcept;

#if LDBL_MANT_DIG == 64
// Where the host's long double is the x87 extended format itself (x86), the
// same bits: the x87 build's values cross with these, and the tests compare
// with the x87 unit through them. Nothing else uses the host's long double.
Extended fromLongDouble(long double value) noexcept;
long double toLongDouble(Extended value) noexcept;
#endif

}  // namespace autocor::soft
