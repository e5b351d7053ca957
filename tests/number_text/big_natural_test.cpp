// The big naturals of the exact paths hold at most `capacity` limbs: a
// product or a shift beyond them, or a subtraction that would go below
// zero, is caught where it happens instead of writing past the storage or
// wrapping. The values the conversions meet (at most about 3,500 bits) fit
// with room to spare.
#include "number_text/big_natural.h"

#include <gtest/gtest.h>

namespace autocor::detail {
namespace {

TEST(BigNaturalDeathTest, AValueBeyondTheCapacityOrBelowZeroIsCaught) {
    constexpr int capacityBits = BigNatural::capacity * 32;
    BigNatural widest(1);
    widest.shiftLeft(capacityBits - 1);
    EXPECT_EQ(widest.bitLength(), capacityBits);
    BigNatural power(1);
    power.multiplyByPowerOfTen(1250);  // 4,153 bits
    EXPECT_EQ(power.bitLength(), 4153);
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    EXPECT_DEATH(
        {
            BigNatural x(1);
            x.shiftLeft(capacityBits);
        },
        "size_ \\+ limbs <= capacity");
    EXPECT_DEATH(
        {
            BigNatural x(1);
            x.multiplyByPowerOfTen(1300);  // 4,319 bits
        },
        "size_ < capacity");
    EXPECT_DEATH(
        {
            BigNatural x(5);
            x.subtract(BigNatural(6));
        },
        "borrow == 0");
    EXPECT_DEATH(
        {
            BigNatural x(1000);
            static_cast<void>(x.divideSmallQuotient(BigNatural(3), 8));  // 333 needs 9 bits
        },
        "compare\\(\\*this, divisor\\) < 0");
#endif
}

}  // namespace
}  // namespace autocor::detail
