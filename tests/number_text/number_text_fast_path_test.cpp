// The 128-bit fast paths of both conversions against their big-integer
// paths: where a fast path answers, it must give the same digits (or the
// same extended value) to the last bit; for the values this program meets
// (singles, whole numbers, short powers of ten in a text) it must answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "number_text/number_rounding.h"

namespace autocor::detail {
namespace {

std::string show(const RoundedDecimal& r) {
    return std::string(r.digits, significantDigits) + "E" + std::to_string(r.exponent);
}

// The fast path's answer, or "declined"; the exact path's answer.
std::string fastDigits(std::uint64_t m, int e) {
    RoundedDecimal r;
    return roundToSixteenDigitsFast(m, e, r) ? show(r) : "declined";
}
std::string exactDigits(std::uint64_t m, int e) {
    RoundedDecimal r;
    roundToSixteenDigitsExact(m, e, r);
    return show(r);
}

TEST(NumberFormatFastPath, EverySingleIsAnsweredExactly) {
    std::mt19937_64 random(1);
    std::vector<std::uint32_t> patterns = {0x00000001u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0x3F800000u,
                                           0x34000000u /* 2^-23, halfway */};
    for (int i = 0; i < 400000; ++i) patterns.push_back(static_cast<std::uint32_t>(random()) & 0x7FFFFFFFu);
    for (std::uint32_t bits : patterns) {
        const int biased = static_cast<int>(bits >> 23);
        if (biased == 255 || bits == 0) continue;
        const std::uint64_t m = (bits & 0x7FFFFFu) | (biased != 0 ? 0x800000u : 0u);
        const int e = (biased != 0 ? biased : 1) - 150;
        ASSERT_EQ(fastDigits(m, e), exactDigits(m, e)) << std::hex << "single 0x" << bits;
    }
}

// Whole numbers up to 2^64, wide significands at many exponents, and values
// exactly halfway between two 16-digit results (17-digit whole numbers
// ending in 5, all below 2^64, so exact) and next to it (these halved).
TEST(NumberFormatFastPath, WideSignificandsAndTiesAgreeWithTheExactPath) {
    std::mt19937_64 random(2);
    int declined = 0, ties = 0;  // declined: outside 2^-60 to 2^60 only
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t whole = random() >> (random() % 64) | 1u;
        ASSERT_EQ(fastDigits(whole, 0), exactDigits(whole, 0)) << whole;

        // 64-bit significands: from 2^-60 to 2^60 the fast path answers.
        const std::uint64_t m = random() | 1u | std::uint64_t{1} << 63;
        const int e = i % 2 == 0 ? static_cast<int>(random() % 121) - 124 : static_cast<int>(random() % 600) - 300;
        const std::string fast = fastDigits(m, e);
        if (i % 2 == 0) {
            ASSERT_NE(fast, "declined") << m << " * 2^" << e;
        }
        declined += fast == "declined";
        if (fast != "declined") {
            ASSERT_EQ(fast, exactDigits(m, e)) << m << " * 2^" << e;
        }

        const std::uint64_t tie = (10000000000000000ull + random() % 8000000000000000ull) / 10 * 10 + 5;
        for (int halvings = 0; halvings < 12; ++halvings) {
            ++ties;
            ASSERT_EQ(fastDigits(tie, -halvings), exactDigits(tie, -halvings)) << tie << " * 2^-" << halvings;
        }
    }
    EXPECT_LT(declined, 200000 / 2);
    EXPECT_GT(ties, 0);
}

std::string showExtended(const soft::Extended& x) {
    return std::to_string(x.significand) + " * 2^" + std::to_string(soft::exponentOf(x));
}
std::string fastValue(std::uint64_t n, int t) {
    soft::Extended x;
    return scaleToExtendedFast(n, t, x) ? showExtended(x) : "declined";
}

// Random texts of every length and exponent, and N * 5^t of 65 odd bits:
// products exactly halfway between two 64-bit significands.
TEST(NumberParseFastPath, ScaledValuesAgreeWithTheExactPath) {
    std::mt19937_64 random(3);
    int answered = 0;
    for (int i = 0; i < 300000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 18);
        std::uint64_t n = 0;
        for (int d = 0; d < digits; ++d) n = n * 10 + random() % 10;
        if (n == 0) n = 1;
        const int t = i % 2 == 0 ? static_cast<int>(random() % 613) - 306 : static_cast<int>(random() % 61) - 30;
        const std::string fast = fastValue(n, t);
        if (t >= -26 && t <= 27) {
            ASSERT_NE(fast, "declined") << n << "E" << t;
        }
        if (fast == "declined") continue;
        ++answered;
        ASSERT_EQ(fast, showExtended(scaleToExtendedExact(n, t))) << n << "E" << t;
    }
    EXPECT_GT(answered, 150000);

    int ties = 0;
    for (int t = 2; t <= 27; ++t) {
        const Natural128 five = powersOfFive.value[t];
        const Natural128 low = ((static_cast<Natural128>(1) << 64) + five - 1) / five;
        const Natural128 high = (static_cast<Natural128>(1) << 65) / five;
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t r = static_cast<std::uint64_t>(low + random() % (high - low)) | 1u;
            if (r >= 1000000000000000000ull || bitLength(r * five) != 65) continue;
            ++ties;
            ASSERT_EQ(fastValue(r, t), showExtended(scaleToExtendedExact(r, t))) << r << "E" << t;
        }
    }
    EXPECT_GT(ties, 10000);
}

}  // namespace
}  // namespace autocor::detail
