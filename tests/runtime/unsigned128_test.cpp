// Portable128 against the compiler's unsigned __int128, operation by
// operation: random operands of every width and the edges (carries across
// the halves, zero, the largest values, shifts by 0, 63, 64 and 127,
// divisors of one and of two halves). Where the compiler has no __int128
// (32-bit hosts), the same operations against identities that hold in any
// correct 128-bit arithmetic.
#include "runtime/unsigned128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace autocor {
namespace {

constexpr std::uint64_t ones = ~std::uint64_t{0};

// Operands: the edges, then random values with each half random, zero, one
// or all ones, and random widths (a random number of leading zeros).
std::vector<Portable128> operands() {
    std::vector<Portable128> v;
    for (std::uint64_t high : {std::uint64_t{0}, std::uint64_t{1}, ones, ones >> 1, std::uint64_t{1} << 63}) {
        for (std::uint64_t low : {std::uint64_t{0}, std::uint64_t{1}, ones, ones >> 1, std::uint64_t{1} << 63}) {
            v.push_back(Portable128::fromHalves(high, low));
        }
    }
    std::mt19937_64 random(128);
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t pick[] = {random(), 0, 1, ones, random() >> (random() % 64)};
        Portable128 x = Portable128::fromHalves(pick[random() % 5], pick[random() % 5]);
        v.push_back(x >> static_cast<int>(random() % 128));
    }
    return v;
}

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Native;

Native native(Portable128 x) { return (static_cast<Native>(x.high()) << 64) | x.low(); }

void expectSame(Portable128 got, Native expected, const char* what, Portable128 a, Portable128 b) {
    ASSERT_TRUE(native(got) == expected)
        << what << " of " << std::hex << a.high() << ':' << a.low() << " and " << b.high() << ':' << b.low()
        << " gives " << got.high() << ':' << got.low() << ", __int128 "
        << static_cast<std::uint64_t>(expected >> 64) << ':' << static_cast<std::uint64_t>(expected);
}

TEST(Portable128, EveryOperationGivesWhatInt128Gives) {
    const std::vector<Portable128> values = operands();
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (int k = 0; k < 40; ++k) {
            const Portable128 a = values[i];
            const Portable128 b = values[random() % values.size()];
            const Native na = native(a), nb = native(b);
            expectSame(a + b, na + nb, "a + b", a, b);
            expectSame(a - b, na - nb, "a - b", a, b);
            expectSame(a * b, na * nb, "a * b", a, b);
            expectSame(a & b, na & nb, "a & b", a, b);
            expectSame(a | b, na | nb, "a | b", a, b);
            expectSame(a ^ b, na ^ nb, "a ^ b", a, b);
            ASSERT_EQ(a < b, na < nb);
            ASSERT_EQ(a == b, na == nb);
            ASSERT_EQ(a >= b, na >= nb);
            expectSame(Portable128::product(a.low(), b.low()), static_cast<Native>(a.low()) * b.low(), "64 x 64", a, b);
            if (b != 0) {
                expectSame(a / b, na / nb, "a / b", a, b);
                expectSame(a % b, na % nb, "a % b", a, b);
                // A divisor of one half, the form of most divisions here.
                const Portable128 small = b.low() != 0 ? Portable128(b.low()) : Portable128(1);
                expectSame(a / small, na / native(small), "a / 64-bit b", a, small);
                expectSame(a % small, na % native(small), "a % 64-bit b", a, small);
            }
            ASSERT_EQ(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(na));
            ASSERT_EQ(static_cast<bool>(a), na != 0);
        }
        for (int n : {0, 1, 31, 32, 63, 64, 65, 100, 127}) {
            expectSame(values[i] << n, native(values[i]) << n, "a << n", values[i], n);
            expectSame(values[i] >> n, native(values[i]) >> n, "a >> n", values[i], n);
        }
    }
}

// Quotients next to the correction steps of the long division: divisors
// just above and below powers of two, numerators near multiples of them.
TEST(Portable128, DivisionsAtTheEdgesOfTheQuotientEstimate) {
    std::mt19937_64 random(3);
    for (int i = 0; i < 200000; ++i) {
        const int width = 1 + static_cast<int>(random() % 128);
        Portable128 d = Portable128(1) << (width - 1);
        d = random() % 2 != 0 ? d + Portable128(random() % 3) : d - Portable128(random() % 2);
        if (d == 0) d = 1;
        if (random() % 3 == 0) d = d | Portable128::fromHalves(random() >> (random() % 64), random());
        const Portable128 q = Portable128::fromHalves(random() >> (random() % 64), random());
        const Portable128 r = Portable128(random()) % d;
        const Portable128 a = q * d + r;
        const Native na = native(a), nd = native(d);
        expectSame(a / d, na / nd, "a / d", a, d);
        expectSame(a % d, na % nd, "a % d", a, d);
    }
}
#endif

// Identities any correct arithmetic keeps, on every host.
TEST(Portable128, DivisionAndShiftsKeepTheirIdentities) {
    const std::vector<Portable128> values = operands();
    std::mt19937_64 random(11);
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (int k = 0; k < 20; ++k) {
            const Portable128 a = values[i];
            const Portable128 b = values[random() % values.size()];
            ASSERT_EQ(a + b - b, a);
            ASSERT_EQ((a ^ b) ^ b, a);
            if (b != 0) {
                const Portable128 q = a / b, r = a % b;
                ASSERT_TRUE(r < b);
                ASSERT_EQ(q * b + r, a);
                // No larger quotient: (q + 1) * b exceeds a, or wraps.
                const Portable128 next = (q + 1) * b;
                ASSERT_TRUE(q == ~Portable128(0) / b || next > a || next / b != q + 1);
            }
        }
        for (int n : {0, 63, 64, 127}) {
            ASSERT_EQ((values[i] << n) >> n, values[i] & (~Portable128(0) >> n));
        }
    }
    EXPECT_EQ(Portable128::product(ones, ones), Portable128::fromHalves(ones - 1, 1));
    EXPECT_EQ(Portable128::fromHalves(0, ones) + 1, Portable128::fromHalves(1, 0));
    EXPECT_EQ(Portable128(0) - 1, Portable128::fromHalves(ones, ones));
    EXPECT_EQ(Portable128(-1), Portable128::fromHalves(ones, ones));   // modulo 2^128, as __int128 converts
    EXPECT_EQ(Portable128(true), Portable128(1));
    for (int n = 0; n < 128; ++n) EXPECT_EQ(leadingZeros(Unsigned128(1) << n), 127 - n);
    EXPECT_EQ(leadingZeros(Unsigned128(0)), 128);
}

// The shift counts and the divisor that the built-in type leaves undefined
// are caught, not turned into some value.
TEST(Portable128DeathTest, AShiftOf128OrADivisorOfZeroIsCaught) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    const Portable128 x = Portable128::fromHalves(1, 1);
    volatile int count = 128;
    volatile std::uint64_t sink = 0;
    EXPECT_DEATH(sink = (x << count).low(), "n < 128");
    EXPECT_DEATH(sink = (x >> -1).low(), "n >= 0");
    volatile std::uint64_t zero = 0;
    EXPECT_DEATH(sink = (x / Portable128(zero)).low(), "b.high_");
    EXPECT_DEATH(sink = (x % Portable128(zero)).low(), "b.high_");
    static_cast<void>(sink);
#endif
}

}  // namespace
}  // namespace autocor
