// Statement arithmetic: rounding to 64 bits per operation and to a single at
// the store, and the classification of the first exception of a statement.
#include "runtime/arithmetic.h"
#include "tests/support/bits.h"
#include "tests/support/extended_values.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>

namespace autocor {
namespace {

// The largest finite extended value, (2 - 2^-63) * 2^16383.
const soft::Extended largestExtended{~std::uint64_t{0}, 0x7FFE};
const soft::Extended infinity = soft::infinity(false);

class ArithmeticTest : public ::testing::Test {
protected:
    void SetUp() override {
        setArithmeticMode();
        pendingArithmeticError = 0;
    }
    void TearDown() override { pendingArithmeticError = 0; }
};

struct ExceptionCase {
    const char* name;
    std::function<void()> statement;
    ErrorCode expected;
};

TEST_F(ArithmeticTest, FirstExceptionIsClassifiedByItsOperation) {
    const float zero = 0.0f, one = 1.0f, big = 3.0e38f;
    const ExceptionCase cases[] = {
        {"0 / 0 is a division", [&] { store(Ext(zero) / zero); }, code::divisionByZero},
        {"x / 0", [&] { store(Ext(one) / zero); }, code::divisionByZero},
        {"-x / -0", [&] { store(Ext(-one) / -zero); }, code::divisionByZero},
        {"inf / inf",
         [&] { store(Ext::fromBits(infinity) / Ext::fromBits(infinity)); }, code::divisionByZero},
        {"sqrt of a negative value", [&] { store(squareRoot(Ext(-one))); }, code::illegalArgument},
        {"inf - inf",
         [&] { store(Ext::fromBits(infinity) - Ext::fromBits(infinity)); }, code::illegalArgument},
        {"0 * inf", [&] { store(Ext(zero) * Ext::fromBits(infinity)); }, code::illegalArgument},
        {"store of a sum beyond the single range", [&] { store(Ext(big) + big); }, code::overflow},
        {"store of a product beyond the single range", [&] { store(Ext(big) * big); }, code::overflow},
        {"overflow of the extended range",
         [&] { store(Ext::fromBits(largestExtended) * Ext(2.0f) / Ext(4.0f)); }, code::overflow},
        {"conversion to 16 bits out of range", [&] { toInteger16(Ext(32767.5f)); }, code::overflow},
        {"conversion of a NaN", [&] { toInteger16(Ext::fromBits(soft::quietNaN())); }, code::overflow},
        {"comparison with a NaN",
         [&] { isLess(Ext::fromBits(soft::quietNaN()), one); }, code::illegalArgument},
        {"overflow first, then an invalid operation",
         [&] { store(Ext(big) * big); store(Ext(zero) / zero); }, code::overflow},
        {"invalid first, then a division by zero",
         [&] { store(squareRoot(Ext(-one))); store(Ext(one) / zero); }, code::illegalArgument},
        {"a NaN that came from outside is caught at its store",
         [&] { store(Ext::fromBits(soft::quietNaN())); }, code::illegalArgument},
        {"an infinity that came from outside is caught at its store",
         [&] { store(Ext::fromBits(soft::infinity(true))); }, code::overflow},
    };
    for (const auto& c : cases) {
        pendingArithmeticError = 0;
        c.statement();
        EXPECT_EQ(pendingArithmeticError, c.expected) << c.name;
    }
}

// An overflow of the extended range is the exception of the operation that
// overflows, as on the x87 unit: its code is pending right after that
// operation, before any store, and an invalid operation on the infinity later
// in the same statement (inf - inf, 0 * inf) does not replace it; nor does the
// store of the NaN, and the check hands off 6.
TEST_F(ArithmeticTest, AnOverflowIsPendingFromItsOperationOn) {
    const Ext largest = Ext::fromBits(largestExtended);
    const Ext largestNegative = Ext::fromBits(soft::negate(largestExtended));
    const struct {
        const char* name;
        std::function<Ext()> overflow;
    } rows[] = {
        {"a sum", [&] { return largest + largest; }},
        {"a sum of negative values", [&] { return largestNegative + largestNegative; }},
        {"a difference", [&] { return largest - largestNegative; }},
        {"a product", [&] { return largest * Ext(2.0f); }},
        {"a quotient", [&] { return largest / Ext(0.5f); }},
    };
    for (const auto& row : rows) {
        pendingArithmeticError = 0;
        const Ext infinite = row.overflow();
        EXPECT_TRUE(soft::isInfinite(infinite.bits())) << row.name;
        EXPECT_EQ(pendingArithmeticError, code::overflow) << row.name;
        const Ext invalid = infinite - infinite;
        EXPECT_TRUE(soft::isNaN(invalid.bits())) << row.name;
        EXPECT_EQ(pendingArithmeticError, code::overflow) << row.name << ", then inf - inf";
        (void)(Ext(0.0f) * infinite);
        EXPECT_EQ(pendingArithmeticError, code::overflow) << row.name << ", then 0 * inf";
        store(invalid);
        try {
            checkArithmetic(811);
            ADD_FAILURE() << row.name << ": nothing pending at the check";
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.code, code::overflow) << row.name;
        }
    }
    // The other way round, the invalid operation first: 5 stays.
    pendingArithmeticError = 0;
    (void)(Ext::fromBits(infinity) - Ext::fromBits(infinity));
    EXPECT_EQ(pendingArithmeticError, code::illegalArgument);
    (void)(largest + largest);
    EXPECT_EQ(pendingArithmeticError, code::illegalArgument);
}

TEST_F(ArithmeticTest, OperationsThatRaiseNothing) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    const std::function<void()> quiet[] = {
        [&] { store(Ext(tiny) / 2.0f); },                     // underflow to 0
        [&] { store(Ext(1.0e-30f) * 1.0e-30f); },             // underflow to 0
        [&] { store(squareRoot(Ext(-0.0f))); },               // sqrt(-0) = -0
        [&] { store(Ext(FLT_MAX) + 1.0e30f); },               // rounds back to FLT_MAX
        [&] { toInteger16(Ext(-32768.5f)); },                 // ties to even: -32768
        [&] { (void)(Ext::fromBits(soft::quietNaN()) / 0.0f); },        // a NaN operand is quiet
    };
    for (const auto& statement : quiet) {
        statement();
        EXPECT_EQ(pendingArithmeticError, 0);
    }
}

TEST_F(ArithmeticTest, StoreOverflowsOnlyAfterRounding) {
    // FLT_MAX = (2 - 2^-23) * 2^127; the midpoint to 2^128 rounds to even,
    // which is 2^128: an overflow. Just below the midpoint stays FLT_MAX.
    const soft::Extended midpoint = extendedFromParts(false, 0xFFFFFF8000000000ull, 128 - 64);
    // The extended value below it (the last place of the 64-bit significand
    // is 2^-63 of the binade).
    const soft::Extended below = extendedFromParts(false, 0xFFFFFF7FFFFFFFFFull, 128 - 64);
    EXPECT_EQ(store(Ext::fromBits(below)), FLT_MAX);
    EXPECT_EQ(pendingArithmeticError, 0);
    store(Ext::fromBits(midpoint));
    EXPECT_EQ(pendingArithmeticError, 6);
}

TEST_F(ArithmeticTest, SubnormalStoresAreExactAndSilent) {
    EXPECT_EQ(bitsOf(store(Ext::fromBits(extendedFromParts(false, soft::integerBit, -149 - 63)))), 0x00000001u);
    // 2^-150 is halfway between 0 and the smallest subnormal, 3 * 2^-150
    // halfway between one and two of it: both tie to even.
    EXPECT_EQ(bitsOf(store(Ext::fromBits(extendedFromParts(false, soft::integerBit, -150 - 63)))), 0x00000000u);
    EXPECT_EQ(bitsOf(store(Ext::fromBits(extendedFromParts(false, 0xC000000000000000ull, -149 - 63)))), 0x00000002u);
    EXPECT_EQ(pendingArithmeticError, 0);
}

TEST_F(ArithmeticTest, ConversionRoundsToNearestEven) {
    const struct { float in; std::int16_t out; } rows[] = {
        {2.5f, 2}, {3.5f, 4}, {-0.5f, 0}, {-1.5f, -2}, {16382.5f, 16382}, {16382.6f, 16383},
        {32767.0f, 32767}, {-32768.5f, -32768}, {0.5f, 0}, {1.5f, 2},
    };
    for (const auto& r : rows) EXPECT_EQ(toInteger16(Ext(r.in)), r.out) << r.in;
    EXPECT_EQ(pendingArithmeticError, 0);
    EXPECT_EQ(toInteger16(Ext(-32769.0f)), INT16_MIN);
    EXPECT_EQ(pendingArithmeticError, 6);
}

// Each of these statements has a result that depends on exactly where the
// rounding happens, so evaluating in single or double precision, fusing the
// multiply and add, or rounding the exact value once would all fail.
TEST_F(ArithmeticTest, EveryOperationRoundsTo64BitsAndTheStoreRoundsOnce) {
    const float one = 1.0f;
    // 1 + 2^-24 + 2^-60 is exact in 64 bits and lies above the midpoint
    // between the singles 1 and 1 + 2^-23. Singles or doubles lose the 2^-60
    // and then tie down to 1.
    EXPECT_EQ(bitsOf(store(Ext(one) + std::ldexp(1.0f, -24) + std::ldexp(1.0f, -60))),
              0x3F800001u);
    // 1 + 2^-24 + 2^-70: the 64-bit sum drops the 2^-70 and leaves a tie,
    // which goes to the even single 1; the exact value rounded once would
    // give 1 + 2^-23.
    EXPECT_EQ(bitsOf(store(Ext(one) + std::ldexp(1.0f, -24) + std::ldexp(1.0f, -70))),
              0x3F800000u);
    // (1 + 2^-31)(1 + 2^-55) - 1: the product is rounded to 64 bits before
    // the subtraction, leaving the tie 2^-31 + 2^-55, which goes to 2^-31. A
    // fused multiply-add keeps the 2^-86 and rounds up.
    const Ext later = Ext(one) - (-std::ldexp(1.0f, -31));
    const Ext earlier = Ext(one) - (-std::ldexp(1.0f, -55));
    EXPECT_EQ(store(later * earlier + (-one)), std::ldexp(1.0f, -31));
    EXPECT_EQ(pendingArithmeticError, 0);
}

TEST_F(ArithmeticTest, CheckHandsOffTheFirstCodeAndClearsIt) {
    store(Ext(1.0f) / 0.0f);
    store(Ext(3e38f) * 3e38f);
    try {
        checkArithmetic(808);
        FAIL() << "checkArithmetic returned with an error pending";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.code, 11);
        EXPECT_EQ(failure.location, 808u);
        EXPECT_TRUE(failure.located);
    }
    EXPECT_EQ(pendingArithmeticError, 0);
    EXPECT_NO_THROW(checkArithmetic(809));
}

#if !AUTOCOR_SOFT_ARITHMETIC
TEST_F(ArithmeticTest, ModeIsRestoredWhenTheControlWordDiffers) {
    const std::uint16_t cw = x87ControlWord();
    loadX87ControlWord(static_cast<std::uint16_t>((cw & ~0x0300) | 0x0200));   // double precision
    EXPECT_FALSE(arithmeticModeIsSet());
    EXPECT_TRUE(setArithmeticMode());
    EXPECT_TRUE(arithmeticModeIsSet());
    EXPECT_FALSE(setArithmeticMode());
    // With the 64-bit significand back, 1 + 2^-60 is not 1.
    volatile long double one = 1.0L;
    EXPECT_NE(one + std::ldexp(1.0L, -60), 1.0L);
}
#else
// The software arithmetic has no mode to lose: it is always set, and the
// x87 unit's precision, where there is one, changes none of its results.
TEST_F(ArithmeticTest, SoftwareArithmeticNeedsNoMode) {
#if defined(__x86_64__) || defined(__i386__)
    const std::uint16_t cw = x87ControlWord();
    loadX87ControlWord(static_cast<std::uint16_t>((cw & ~0x0300) | 0x0200));   // double precision
#endif
    EXPECT_TRUE(arithmeticModeIsSet());
    EXPECT_FALSE(setArithmeticMode());
    // 1 + 2^-60 keeps its last bit at 64 bits, and rounds half to even at 65.
    const Ext tiny = Ext(std::ldexp(1.0f, -60));
    EXPECT_NE((Ext(1.0f) + tiny).bits(), Ext(1.0f).bits());
    EXPECT_EQ((Ext(1.0f) + Ext(std::ldexp(1.0f, -64))).bits(), Ext(1.0f).bits());
#if defined(__x86_64__) || defined(__i386__)
    loadX87ControlWord(cw);
#endif
}
#endif

// A run starts with nothing pending and the mode set, whatever came before.
TEST_F(ArithmeticTest, StartOfARunForgetsThePendingCodeAndSetsTheMode) {
    store(Ext(0.0f) / 0.0f);
    ASSERT_EQ(pendingArithmeticError, 11);
#if !AUTOCOR_SOFT_ARITHMETIC
    const std::uint16_t cw = x87ControlWord();
    loadX87ControlWord(static_cast<std::uint16_t>((cw & ~0x0300) | 0x0200));   // double precision
    ASSERT_FALSE(arithmeticModeIsSet());
#endif
    startRunArithmetic();
    EXPECT_EQ(pendingArithmeticError, 0);
    EXPECT_TRUE(arithmeticModeIsSet());
    EXPECT_NO_THROW(checkArithmetic(810));
}

TEST_F(ArithmeticTest, PendingCodeIsPerThread) {
    store(Ext(0.0f) / 0.0f);
    std::thread([] { EXPECT_EQ(pendingArithmeticError, 0); }).join();
    EXPECT_EQ(pendingArithmeticError, 11);
}

}  // namespace
}  // namespace autocor
