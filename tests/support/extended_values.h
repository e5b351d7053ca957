// Test helpers: the extended values of the program written as the host's
// long double literals, on any host. A long double of at most 64 significant
// bits (the x87 format, a plain double, a double-double of short values)
// converts exactly; a wider one (IEEE quad) is rounded to nearest, ties to
// even, as the x87 unit would load it. So a test that needs every one of
// the 64 bits builds its value from bits (soft::Extended) or with ldexp of
// an integer that fits the host's long double.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "runtime/arithmetic.h"
#include "runtime/soft_extended.h"

namespace autocor {

namespace soft {
// For the failure messages: the bits, and the value as a long double.
inline std::ostream& operator<<(std::ostream& out, const Extended& x) {
    const auto flags = out.flags();
    out << std::hex << "{0x" << x.signExponent << ", 0x" << x.significand << '}';
    out.flags(flags);
    return out;
}
}  // namespace soft

inline soft::Extended extendedOf(long double v) {
    if (std::isnan(v)) return soft::quietNaN();
    if (std::isinf(v)) return soft::infinity(std::signbit(v));
    if (v == 0) return soft::zero(std::signbit(v));
    int e;
    const long double m = std::frexp(std::fabs(v), &e);     // [0.5, 1)
    // The top 64 bits, then the next 64 for the rounding (the rest sticky).
    const long double top = std::ldexp(m, 64);
    const auto significand = static_cast<std::uint64_t>(top);
    const long double rest = std::ldexp(top - static_cast<long double>(significand), 64);
    auto extra = static_cast<std::uint64_t>(rest);
    if (rest != static_cast<long double>(extra)) extra |= 1;
    return soft::roundPack(std::signbit(v), e - 1 + soft::exponentBias, significand, extra);
}

// The nearest long double of an extended value (exact where it holds it).
inline long double longDoubleOf(soft::Extended x) {
    if (soft::isNaN(x)) return soft::signOf(x) ? -NAN : NAN;
    if (soft::isInfinite(x)) return soft::signOf(x) ? -HUGE_VALL : HUGE_VALL;
    const int biased = soft::exponentOf(x);
    // The significand in two halves, so that a 53-bit long double rounds once.
    const long double high = std::ldexp(static_cast<long double>(x.significand >> 32),
                                        (biased != 0 ? biased : 1) - soft::exponentBias - 31);
    const long double low = std::ldexp(static_cast<long double>(x.significand & 0xFFFFFFFFu),
                                       (biased != 0 ? biased : 1) - soft::exponentBias - 63);
    const long double magnitude = high + low;
    return soft::signOf(x) ? -magnitude : magnitude;
}

namespace soft {
// A value against a long double literal, bit for bit (a long double of more
// than 64 bits rounded first): the tests' EXPECT_EQ(readNumber(1), 2.5L).
inline bool operator==(const Extended& a, long double b) { return a == extendedOf(b); }
}  // namespace soft

inline Ext extOf(long double v) { return Ext::fromBits(extendedOf(v)); }

// The extended value significand * 2^exponent (significand normalised, its
// top bit set), with its sign: every value, on every host.
inline soft::Extended extendedFromParts(bool negative, std::uint64_t significand, int exponent) {
    return soft::roundPack(negative, exponent + 63 + soft::exponentBias, significand, 0);
}

}  // namespace autocor
