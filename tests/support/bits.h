// Test helpers: the bits of a value, for comparisons that must hold bit for
// bit (a zero's sign, a NaN's payload, the last place of a rounding).
//   bitsOf(1.0f) == 0x3F800000u
//   bitsOf(1.0L) == soft::Extended{0x3FFF, 0x8000000000000000}  (where long double is the x87 format)
// There is no overload for a double: a double argument is ambiguous, so a
// test says which width it means.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>

#include "runtime/soft_extended.h"

namespace autocor {

// A single's 32 bits.
inline std::uint32_t bitsOf(float value) noexcept { return std::bit_cast<std::uint32_t>(value); }

#if LDBL_MANT_DIG == 64
// Where the host's long double is the x87 extended format: its sign,
// exponent and 64-bit significand.
inline soft::Extended bitsOf(long double value) noexcept { return soft::fromLongDouble(value); }
#endif

}  // namespace autocor
