// The software arithmetic where its results cross the smallest normal
// extended value, 2^-16382: a result just below it that rounds up to it is
// that normal value (exponent field 1, integer bit set), as the x87 unit
// gives it, and a result that stays below it is subnormal (field 0). Bit for
// bit against the values below on every host, and against the x87 unit where
// there is one (the software arithmetic is built on every x86 host too).
#include "runtime/soft_extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>

#include "runtime/arithmetic.h"
#include "tests/support/extended_values.h"

namespace autocor {
namespace {

using soft::Extended;

constexpr std::uint64_t top = soft::integerBit;
constexpr std::uint64_t ones = ~std::uint64_t{0};

// The smallest normal value, the largest subnormal one and the smallest.
constexpr Extended smallestNormal{top, 1};
constexpr Extended largestSubnormal{top - 1, 0};
constexpr Extended smallestSubnormal{1, 0};

Extended negative(Extended x) { return soft::negate(x); }

enum class Operation { add, subtract, multiply, divide };

const struct {
    const char* name;
    Operation operation;
    Extended a;
    Extended b;
    Extended result;
} cases[] = {
    // Products: (1 - 2^-64) * 2^-16382 is halfway between the largest
    // subnormal and 2^-16382, and goes to the even one, 2^-16382;
    // (2^64 - 2)(2^63 + 1) * 2^-16509 = 2^-16382 - 2^-16508 lies above the
    // halfway point; (1 - 2^-64)^2 * 2^-16382 below it.
    {"(1 - 2^-64) * 2^-16382, a tie", Operation::multiply, {ones, 0x3FFE}, smallestNormal, smallestNormal},
    {"2^-16382 - 2^-16508", Operation::multiply, {ones - 1, 8192}, {top + 1, 8191}, smallestNormal},
    {"-(2^-16382 - 2^-16508)", Operation::multiply, negative({ones - 1, 8192}), {top + 1, 8191},
     negative(smallestNormal)},
    {"both negative", Operation::multiply, negative({ones - 1, 8192}), negative({top + 1, 8191}), smallestNormal},
    {"(1 - 2^-64)^2 * 2^-16382, below the halfway point", Operation::multiply, {ones, 0x3FFD}, {ones, 1},
     largestSubnormal},
    {"the largest subnormal times 2", Operation::multiply, largestSubnormal, {top, 0x4000}, {ones - 1, 1}},
    // Quotients: (1 - 2^-64) * 2^1000 / 2^17382 is the tie again (no quotient
    // of two 64-bit significands lies strictly between it and 2^-16382);
    // (2^64 - 2) * 2^-16446 is the largest subnormal exactly, and 2^-16381 /
    // (2 + 2^-62) rounds down to it.
    {"(1 - 2^-64) * 2^-16382 as a quotient, a tie", Operation::divide, {ones, 1000}, {top, 17383}, smallestNormal},
    {"its negative", Operation::divide, {ones, 1000}, negative({top, 17383}), negative(smallestNormal)},
    {"the largest subnormal as a quotient", Operation::divide, {ones - 1, 1000}, {top, 17383}, largestSubnormal},
    {"2^-16381 / (2 + 2^-62)", Operation::divide, {top, 2}, {top + 1, 0x4000}, largestSubnormal},
    // Sums in this range are exact: the carry into the integer bit makes
    // the smallest normal value.
    {"the largest subnormal and the smallest", Operation::add, largestSubnormal, smallestSubnormal, smallestNormal},
    {"two halves of 2^-16382", Operation::add, {top >> 1, 0}, {top >> 1, 0}, smallestNormal},
    {"-(the largest subnormal and the smallest)", Operation::add, negative(largestSubnormal),
     negative(smallestSubnormal), negative(smallestNormal)},
    {"2^-16382 (1 + 2^-63) less the smallest subnormal", Operation::subtract, {top + 1, 1}, smallestSubnormal,
     smallestNormal},
    {"2^-16382 less the smallest subnormal", Operation::subtract, smallestNormal, smallestSubnormal,
     largestSubnormal},
};

Extended softResult(Operation operation, Extended a, Extended b) {
    switch (operation) {
        case Operation::add: return soft::add(a, b);
        case Operation::subtract: return soft::subtract(a, b);
        case Operation::multiply: return soft::multiply(a, b);
        case Operation::divide: return soft::divide(a, b);
    }
    return {};
}

TEST(SoftExtended, ResultsAtTheSmallestNormalValue) {
    for (const auto& c : cases) {
        EXPECT_EQ(softResult(c.operation, c.a, c.b), c.result) << c.name;
    }
}

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
// The same cases on the x87 unit, at 64-bit precision, rounding to nearest.
TEST(SoftExtended, ResultsAtTheSmallestNormalValueAreTheX87Units) {
    const std::uint16_t saved = x87ControlWord();
    loadX87ControlWord(0x037F);
    for (const auto& c : cases) {
        const volatile long double a = soft::toLongDouble(c.a);
        const volatile long double b = soft::toLongDouble(c.b);
        volatile long double r = 0;
        switch (c.operation) {
            case Operation::add: r = a + b; break;
            case Operation::subtract: r = a - b; break;
            case Operation::multiply: r = a * b; break;
            case Operation::divide: r = a / b; break;
        }
        EXPECT_EQ(soft::fromLongDouble(r), c.result) << c.name;
    }
    loadX87ControlWord(saved);
}
#endif

}  // namespace
}  // namespace autocor
