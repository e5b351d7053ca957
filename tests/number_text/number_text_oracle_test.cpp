// GNU MPFR as the reference for both conversions: a library of its own, so
// that the number text is not checked against a second copy of its own kind
// of arithmetic.
//
// formatNumber: the value, exact in an MPFR number (24 bits for a single, 64
// for an extended value), is rounded to 16 digits by mpfr_get_str, to nearest
// with ties to even. The text is decoded back to digits and exponent and
// compared, and its form checked against the exponent. Whether a value lies
// exactly halfway is read from its exact digits (as many as the value has,
// the same rounded down and up).
//
// parseNumber: mpfr_strtofr reads the same number, written as its digits N
// and the power t ("Ne<t>", no point, so no locale is involved), at 64 bits,
// to nearest with ties to even; the value must be MPFR's bit for bit. Stored
// as a single it must be MPFR's 64-bit value rounded to a single.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <mpfr.h>

#include "number_text/number_text.h"
#include "runtime/soft_extended.h"
#include "runtime/unsigned128.h"
#include "tests/support/extended_values.h"

namespace autocor {
namespace {

class Mpfr {
public:
    explicit Mpfr(mpfr_prec_t bits) { mpfr_init2(x_, bits); }
    ~Mpfr() { mpfr_clear(x_); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    mpfr_ptr get() { return x_; }

private:
    mpfr_t x_;
};

// The exact value of a single (24 bits hold every one, subnormals included:
// MPFR's exponent range is far wider).
void setSingle(Mpfr& x, float f) { ASSERT_EQ(mpfr_set_flt(x.get(), f, MPFR_RNDN), 0) << f; }

// The exact value of an extended value, 64 bits.
void setExtended(Mpfr& x, soft::Extended v) {
    const int field = soft::exponentOf(v);
    ASSERT_EQ(mpfr_set_uj_2exp(x.get(), v.significand, (field == 0 ? 1 : field) - soft::exponentBias - 63,
                               MPFR_RNDN),
              0);
    if (soft::signOf(v)) mpfr_neg(x.get(), x.get(), MPFR_RNDN);
}

// n decimal digits of |x| (x non-zero) and the power of ten of the first.
struct Digits {
    std::string digits;
    int exponent;
};

Digits digitsOf(Mpfr& x, std::size_t n, mpfr_rnd_t rounding) {
    mpfr_exp_t e = 0;
    char* s = mpfr_get_str(nullptr, &e, 10, n, x.get(), rounding);
    std::string digits(s[0] == '-' ? s + 1 : s);
    mpfr_free_str(s);
    return {digits, static_cast<int>(e) - 1};
}

struct Rounded {
    std::string digits;  // 16 digits, the first non-zero
    int exponent;        // power of ten of the first digit
};

Rounded roundedBy(Mpfr& x, std::size_t digits = 16) {
    Digits d = digitsOf(x, digits, MPFR_RNDN);
    return {d.digits, d.exponent};
}

std::string withoutEndZeros(std::string s) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
}

// Checks one text of `length` significant digits, of a value of the sign
// `negative`, against the reference's rounding; returns "" or what is wrong.
std::string checkLayout(const std::optional<NumberText>& text, bool negative, const Rounded& exact, int length) {
    const bool fitsThreeDigits = exact.exponent >= -999 && exact.exponent <= 999;
    if (!text) return fitsThreeDigits ? "no text" : "";
    if (!fitsThreeDigits) return "a text for an exponent of four digits";
    std::string t(text->view());
    if (t.size() < 3 || t.size() > 24) return std::string("length ") + std::to_string(t.size());
    if (t[0] != (negative ? '-' : ' ') || t.back() != ' ') return "sign or end: " + t;
    std::string body = t.substr(1, t.size() - 2);
    std::string digits;
    int exponent;
    bool exponentForm = body.find('E') != std::string::npos;
    if (exponentForm) {
        // d[.ddd]E+nnn
        std::size_t e = body.find('E');
        if (e + 5 != body.size() || (body[e + 1] != '+' && body[e + 1] != '-')) return "exponent: " + t;
        exponent = std::stoi(body.substr(e + 2));
        if (body[e + 1] == '-') exponent = -exponent;
        digits = body.substr(0, 1);
        if (e > 1) {
            if (body[1] != '.' || e == 2 || body[e - 1] == '0') return "mantissa: " + t;
            digits += body.substr(2, e - 2);
        }
        if (digits[0] == '0') return "leading zero: " + t;
    } else {
        std::size_t point = body.find('.');
        std::string before = body.substr(0, point);
        std::string after = point == std::string::npos ? "" : body.substr(point + 1);
        if (point != std::string::npos && (after.empty() || after.back() == '0')) return "end zeros: " + t;
        if (!before.empty() && before[0] == '0') return "leading zero: " + t;
        if (before.empty()) {
            if (after.empty() || after[0] == '0') return "below .1 in fixed form: " + t;
            exponent = -1;
        } else {
            exponent = static_cast<int>(before.size()) - 1;
        }
        digits = before + after;
    }
    if (body.find_first_not_of("0123456789.E+-") != std::string::npos) return "character: " + t;
    if (exponent != exact.exponent) return std::string("exponent ") + std::to_string(exponent) + ": " + t;
    if (withoutEndZeros(digits) != withoutEndZeros(exact.digits)) return "digits: " + t + " vs " + exact.digits;
    bool wantExponentForm = exact.exponent < -1 || exact.exponent > length - 1;
    if (exponentForm != wantExponentForm) return "form: " + t;
    return "";
}

// Checks formatNumber's text of one value against the reference's rounding.
std::string checkText(soft::Extended value, const Rounded& exact) {
    return checkLayout(formatNumber(value), soft::signOf(value), exact, 16);
}

TEST(NumberFormatOracle, RandomSinglesAreRoundedExactly) {
    std::mt19937_64 random(20261222);
    Mpfr x(24);
    int checked = 0;
    for (int i = 0; i < 300000; ++i) {
        auto bits = static_cast<std::uint32_t>(random());
        float f = std::bit_cast<float>(bits);
        if (!std::isfinite(f) || f == 0.0f) continue;
        setSingle(x, f);
        ASSERT_EQ(checkText(soft::fromFloat(f), roundedBy(x)), "") << std::hex << "bits 0x" << bits;
        ++checked;
    }
    EXPECT_GT(checked, 290000);
}

// A single m * 2^-k (m odd) lies exactly halfway between two 16-digit
// results when m * 5^k has 17 digits; that happens for k from 13 to 23.
// A single has at most 112 significant digits, so 120 are exact.
TEST(NumberFormatOracle, HalfwaySinglesGoToTheEvenDigit) {
    std::mt19937_64 random(7);
    std::vector<float> cases = {1.0000152587890625f, 1.0000457763671875f, 0x1p-23f};
    for (int k = 13; k <= 23; ++k) {
        // m from 10^16 / 5^k to 10^17 / 5^k, below 2^24.
        double low = std::ceil(1e16 / std::pow(5.0, k)), high = std::min(1e17 / std::pow(5.0, k), 16777216.0);
        if (low >= high) continue;
        std::uniform_int_distribution<std::uint32_t> pick(static_cast<std::uint32_t>(low),
                                                         static_cast<std::uint32_t>(high) - 1);
        for (int i = 0; i < 3000; ++i) {
            std::uint32_t m = pick(random) | 1u;
            cases.push_back(std::ldexp(static_cast<float>(m), -k));
        }
    }
    constexpr std::size_t allDigits = 120;
    Mpfr x(24);
    int ties = 0, roundedUp = 0, roundedDown = 0;
    for (float f : cases) {
        for (float v : {f, -f}) {
            setSingle(x, v);
            const Digits exact = digitsOf(x, allDigits, MPFR_RNDZ);
            ASSERT_EQ(exact.digits, digitsOf(x, allDigits, MPFR_RNDA).digits) << v;  // all of them
            if (exact.digits[16] != '5' || exact.digits.find_first_not_of('0', 17) != std::string::npos)
                continue;
            ++ties;
            const Rounded rounded = roundedBy(x);
            ASSERT_EQ((rounded.digits[15] - '0') % 2, 0) << v;  // the reference goes to even
            ++(rounded.digits == exact.digits.substr(0, 16) ? roundedDown : roundedUp);
            ASSERT_EQ(checkText(soft::fromFloat(v), rounded), "") << v;
        }
    }
    EXPECT_GT(ties, 50000);  // the selection really is of halfway values
    EXPECT_GT(roundedUp, 1000);
    EXPECT_GT(roundedDown, 1000);
}

// Extended values: 64-bit significands, whole numbers up to 2^64 and beyond, and
// exponents on both sides of the three-digit limit.
TEST(NumberFormatOracle, RandomExtendedValuesAreRoundedExactly) {
    std::mt19937_64 random(99);
    std::uniform_int_distribution<int> exponent(-4000, 4000);
    Mpfr x(64);
    int withText = 0, withoutText = 0;
    for (int i = 0; i < 6000; ++i) {
        std::uint64_t m = random() | (std::uint64_t{1} << 63);
        if (i % 3 == 0) m &= ~std::uint64_t{0} << (random() % 64);  // short significands
        int e = i % 4 == 0 ? static_cast<int>(random() % 80) : exponent(random);
        const soft::Extended v = extendedFromParts(i % 5 == 0, m, e - 63);
        setExtended(x, v);
        const Rounded exact = roundedBy(x);
        ASSERT_EQ(checkText(v, exact), "") << v;
        ++(exact.exponent >= -999 && exact.exponent <= 999 ? withText : withoutText);
    }
    EXPECT_GT(withText, 2000);
    EXPECT_GT(withoutText, 500);
}

// Doubles with 1 to 16 digits (the tables' and the keys' numbers): random
// bit patterns over the whole range, subnormals included, and values near
// the bands' sizes; each against MPFR's rounding to that many digits, and
// with 16 digits the same text as formatNumber of the same value.
TEST(NumberFormatOracle, DoublesWithFewerDigitsAreRoundedExactly) {
    std::mt19937_64 random(4242);
    std::uniform_real_distribution<double> near(-4.0, 4.0);
    Mpfr x(53);
    int checked = 0;
    for (int i = 0; i < 40000; ++i) {
        const double d = i % 2 == 0 ? std::bit_cast<double>(random()) : near(random);
        if (!std::isfinite(d) || d == 0.0) continue;
        const int digits = 1 + i % 16;
        ASSERT_EQ(mpfr_set_d(x.get(), d, MPFR_RNDN), 0);
        ASSERT_EQ(checkLayout(formatNumber(d, digits), std::signbit(d), roundedBy(x, digits), digits), "")
            << std::hexfloat << d << " with " << digits << " digits";
        ++checked;
    }
    EXPECT_GT(checked, 39000);
    for (double d : {0x1p-1074, -0x1.fffffffffffffp+1023, 1.0, -0.0, 0.0}) {
        ASSERT_TRUE(formatNumber(d, 10).has_value()) << d;
    }
    EXPECT_EQ(formatNumber(0.0, 10)->view(), " 0 ");
    EXPECT_FALSE(formatNumber(std::numeric_limits<double>::infinity(), 10).has_value());
    EXPECT_FALSE(formatNumber(std::numeric_limits<double>::quiet_NaN(), 10).has_value());
}

// Doubles exactly halfway between two results of `digits` digits go to the
// even one: k + 1/2 and k + 1/4 and their neighbours a unit of the last place
// away, which go to the nearer.
TEST(NumberFormatOracle, HalfwayDoublesGoToTheEvenDigit) {
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {2.5, 1, " 2 "}, {3.5, 1, " 4 "}, {-2.5, 1, "-2 "}, {0.125, 2, " .12 "}, {0.375, 2, " .38 "},
        {1234567890.5, 10, " 1234567890 "}, {1234567891.5, 10, " 1234567892 "},
        {std::nextafter(1234567890.5, 2e9), 10, " 1234567891 "}, {std::nextafter(3.5, 0.0), 1, " 3 "},
        {12.25, 3, " 12.2 "}, {12.75, 3, " 12.8 "}, {95.0, 4, " 95 "}, {0.99999999996, 10, " 1 "},
        {9999999999.5, 10, " 1E+010 "}, {1.959963984540054, 3, " 1.96 "}, {-0.05, 10, "-5E-002 "},
        {12345678901.0, 10, " 1.23456789E+010 "}, {1.1315857341, 10, " 1.131585734 "},
    };
    Mpfr x(53);
    for (const Case& c : cases) {
        ASSERT_EQ(mpfr_set_d(x.get(), c.value, MPFR_RNDN), 0);
        ASSERT_EQ(checkLayout(formatNumber(c.value, c.digits), std::signbit(c.value), roundedBy(x, c.digits), c.digits),
                  "")
            << c.value;
        EXPECT_EQ(formatNumber(c.value, c.digits)->view(), c.text) << std::hexfloat << c.value;
    }
}

TEST(NumberFormatOracle, SixteenDigitsOfADoubleAreFormatNumbersText) {
    std::mt19937_64 random(16);
    for (int i = 0; i < 20000; ++i) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (!std::isfinite(f)) continue;
        ASSERT_EQ(formatNumber(static_cast<double>(f), 16)->view(), formatNumber(f)->view()) << f;
    }
}

TEST(NumberFormatOracle, WholeNumbersBelowTenToTheSixteenKeepEveryDigit) {
    std::mt19937_64 random(5);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t n = random() % 10000000000000000ull >> (random() % 54);
        if (n == 0) continue;
        auto text = formatNumber(soft::fromUnsigned(n));
        ASSERT_TRUE(text);
        std::string expected(" ");
        expected += std::to_string(n);
        expected += ' ';
        ASSERT_EQ(text->view(), expected);
    }
}

// The text read by the reference: "<sign><digits>e<t>". Returns "" or what
// is wrong with parseNumber's value for it.
std::string checkParsed(const std::string& referenceText, soft::Extended value, Mpfr& reference) {
    char* end = nullptr;
    mpfr_strtofr(reference.get(), referenceText.c_str(), &end, 10, MPFR_RNDN);
    if (*end != '\0') return "the reference stopped at " + std::string(end);
    if (mpfr_zero_p(reference.get())) {
        if (!soft::isZero(value)) return "not zero";
        return soft::signOf(value) == (mpfr_signbit(reference.get()) != 0) ? "" : "the sign of zero";
    }
    if ((value.significand >> 63) == 0) return "not normal";
    Mpfr got(64);
    setExtended(got, value);
    if (!mpfr_equal_p(got.get(), reference.get())) return "not the nearest";
    return "";
}

// Random texts of 1 to 18 digits with a point anywhere and every power from
// 10^-306 to 10^306.
TEST(NumberParseOracle, DecimalTextsAreRoundedToTheNearestExtended) {
    std::mt19937_64 random(314);
    Mpfr reference(64);
    for (int i = 0; i < 20000; ++i) {
        int count = 1 + static_cast<int>(random() % 18);
        std::string digits;
        for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + random() % 10);
        int afterPoint = static_cast<int>(random() % (count + 1));
        int t = static_cast<int>(random() % 613) - 306;
        int exponent = t + afterPoint;
        const std::string sign = i % 4 == 0 ? "-" : "";
        std::string text = sign + digits.substr(0, digits.size() - afterPoint) + "." +
                           digits.substr(digits.size() - afterPoint) + "e" + std::to_string(exponent);
        ParsedNumber parsed = parseNumber(text);
        ASSERT_FALSE(parsed.rejected) << text;
        ASSERT_EQ(parsed.used, text.size()) << text;
        ASSERT_EQ(checkParsed(sign + digits + "e" + std::to_string(t), parsed.value, reference), "") << text;
    }
}

// N * 10^t = N * 5^t * 2^t lies exactly halfway between two 64-bit
// significands when N * 5^t is odd and has 65 bits: it goes to the even one.
// With N below 10^18 that needs t from 2 (N * 25 >= 2^64) to 27 (5^28 has
// 66 bits).
TEST(NumberParseOracle, HalfwayTextsGoToTheEvenSignificand) {
    std::mt19937_64 random(65);
    Mpfr reference(64);
    int ties = 0;
    for (int t = 2; t <= 27; ++t) {
        Unsigned128 five = 1;
        for (int i = 0; i < t; ++i) five *= 5;
        const Unsigned128 low = ((static_cast<Unsigned128>(1) << 64) + five - 1) / five;
        const Unsigned128 high = (static_cast<Unsigned128>(1) << 65) / five;
        for (int i = 0; i < 500; ++i) {
            const auto n =
                static_cast<std::uint64_t>(low + random() % static_cast<std::uint64_t>(high - low)) | 1u;
            const Unsigned128 product = n * five;
            if (n >= 1000000000000000000ull || leadingZeros(product) != 63) continue;
            ++ties;
            const std::string text = std::to_string(n) + "E" + std::to_string(t);
            const ParsedNumber parsed = parseNumber(text);
            ASSERT_FALSE(parsed.rejected) << text;
            ASSERT_EQ(checkParsed(std::to_string(n) + "e" + std::to_string(t), parsed.value, reference), "")
                << text;
            ASSERT_EQ(parsed.value.significand & 1, 0u) << text;
        }
    }
    EXPECT_GT(ties, 5000);
}

// A value read and then stored in a single rounds twice, as the statement
// does: to the 64-bit significand, then to 24 bits, subnormal singles and an
// overflow to infinity included. Powers from 10^-60 to 10^45 cover all
// singles and both ends.
TEST(NumberParseOracle, TextsStoredAsSinglesRoundFromTheExtendedValue) {
    std::mt19937_64 random(24);
    Mpfr reference(64);
    int subnormal = 0, infinite = 0;
    for (int i = 0; i < 30000; ++i) {
        int count = 1 + static_cast<int>(random() % 18);
        std::string digits(1, static_cast<char>('1' + random() % 9));
        for (int d = 1; d < count; ++d) digits += static_cast<char>('0' + random() % 10);
        const int t = static_cast<int>(random() % 106) - 60 - count;
        const std::string text = digits + "E" + std::to_string(t);
        const ParsedNumber parsed = parseNumber(text);
        ASSERT_FALSE(parsed.rejected) << text;
        ASSERT_EQ(checkParsed(digits + "e" + std::to_string(t), parsed.value, reference), "") << text;
        const float stored = soft::toFloat(parsed.value);
        const float expected = mpfr_get_flt(reference.get(), MPFR_RNDN);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(stored), std::bit_cast<std::uint32_t>(expected)) << text;
        subnormal += expected != 0.0f && std::fpclassify(expected) == FP_SUBNORMAL;
        infinite += std::isinf(expected);
    }
    EXPECT_GT(subnormal, 500);
    EXPECT_GT(infinite, 500);
}

// A table's numbers: texts of any length, read as the exact decimal value
// rounded once to 64 bits (MPFR reads the same text at 64 bits), then stored
// as a single (MPFR's 64-bit value rounded to 24 bits).
std::string checkTableNumber(const std::string& text, Mpfr& reference) {
    const std::optional<soft::Extended> value = parseDecimalOfAnyLength(text);
    if (!value) return "not read";
    char* end = nullptr;
    mpfr_strtofr(reference.get(), text.c_str(), &end, 10, MPFR_RNDN);
    if (*end != '\0') return "not MPFR's number";
    const float stored = soft::toFloat(*value);
    const float expected = mpfr_get_flt(reference.get(), MPFR_RNDN);
    if (std::bit_cast<std::uint32_t>(stored) != std::bit_cast<std::uint32_t>(expected)) {
        return "stored " + std::to_string(stored) + ", MPFR " + std::to_string(expected);
    }
    // Where the value is rounded rather than standing for its side, it is
    // MPFR's 64-bit value itself.
    const double magnitude = std::fabs(mpfr_get_d(reference.get(), MPFR_RNDN));
    if (magnitude > 1e-46 && magnitude < 1e40) return checkParsed(text, *value, reference);
    return "";
}

// The texts pandas, R and numpy write: 17 significant digits after leading
// zeros, 19 digits of %.18e, and longer ones up to 40 digits, with the
// point anywhere and powers that cover every single, subnormals and the
// overflow included.
TEST(TableNumberOracle, LongTextsAreRoundedOnceThenStored) {
    std::mt19937_64 random(37);
    Mpfr reference(64);
    int subnormal = 0, infinite = 0;
    for (int i = 0; i < 30000; ++i) {
        const int count = 19 + static_cast<int>(random() % 22);
        std::string digits;
        for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + random() % 10);
        const int afterPoint = static_cast<int>(random() % (count + 1));
        const int leadingZeros = i % 3 == 0 ? static_cast<int>(random() % 8) : 0;
        // Appended piece by piece (GCC 12 at -O3 warns of the overlap a
        // chain of + could make).
        std::string text = i % 4 == 0 ? "-" : i % 4 == 1 ? "+" : "";
        text.append(static_cast<std::size_t>(leadingZeros), '0');
        text += digits.substr(0, digits.size() - afterPoint);
        text += '.';
        text += digits.substr(digits.size() - afterPoint);
        if (i % 5 != 0) {
            const int exponent = static_cast<int>(random() % 110) - 65 - (count - afterPoint);
            text += i % 2 ? 'e' : 'E';
            text += std::to_string(exponent);
        }
        ASSERT_EQ(checkTableNumber(text, reference), "") << text;
        const float stored = soft::toFloat(*parseDecimalOfAnyLength(text));
        subnormal += stored != 0.0f && std::fpclassify(stored) == FP_SUBNORMAL;
        infinite += std::isinf(stored);
    }
    EXPECT_GT(subnormal, 300);
    EXPECT_GT(infinite, 300);
}

// A text that parseNumber reads whole gives its value, bit for bit, where
// the value is rounded (digits that are all 0 give 0 in both).
TEST(TableNumberOracle, ShortTextsGiveParseNumbersValue) {
    std::mt19937_64 random(18);
    for (int i = 0; i < 20000; ++i) {
        const int count = 1 + static_cast<int>(random() % 18);
        std::string digits;
        for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + random() % 10);
        const int afterPoint = static_cast<int>(random() % (count + 1));
        // The first digit's power from -45 to 38, where the value is rounded.
        const int power = static_cast<int>(random() % 84) - 45;
        const std::string text = digits.substr(0, digits.size() - afterPoint) + "." +
                                 digits.substr(digits.size() - afterPoint) + "e" +
                                 std::to_string(power - (count - afterPoint - 1));
        const ParsedNumber parsed = parseNumber(text);
        ASSERT_FALSE(parsed.rejected || parsed.trailing) << text;
        const std::optional<soft::Extended> value = parseDecimalOfAnyLength(text);
        ASSERT_TRUE(value) << text;
        ASSERT_EQ(value->significand, parsed.value.significand) << text;
        ASSERT_EQ(value->signExponent, parsed.value.signExponent) << text;
    }
}

// Points halfway between two 64-bit significands, written out exactly, and
// a hair above and below them in texts of 600 digits (beyond the digits the
// reading keeps): ties go to the even significand, the others to their side.
TEST(TableNumberOracle, HalfwayPointsAndTheirNeighboursInLongTexts) {
    std::mt19937_64 random(66);
    Mpfr reference(64);
    Mpfr halfway(65);
    Mpfr near(1300);
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
        const int power = static_cast<int>(random() % 250) - 170;   // 2^-170 .. 2^79
        mpfr_set_uj_2exp(halfway.get(), significand, power, MPFR_RNDN);
        mpfr_nextabove(halfway.get());   // the odd 65-bit value: halfway at 64 bits
        ASSERT_EQ(mpfr_min_prec(halfway.get()), 65);
        for (int side = -1; side <= 1; ++side) {
            mpfr_set(near.get(), halfway.get(), MPFR_RNDN);
            // 2^-1300 of the value: about the 390th digit.
            if (side < 0) mpfr_nextbelow(near.get());
            if (side > 0) mpfr_nextabove(near.get());
            mpfr_exp_t e = 0;
            char* s = mpfr_get_str(nullptr, &e, 10, side == 0 ? 400 : 600, near.get(), MPFR_RNDN);
            const std::string text = std::string("0.") + s + "e" + std::to_string(e);
            mpfr_free_str(s);
            ASSERT_EQ(checkTableNumber(text, reference), "") << text;
        }
    }
}

// The syntax of a table's number: whole texts only, "," as the point when
// asked, any number of digits in the exponent.
TEST(TableNumberOracle, TheSyntax) {
    const struct {
        const char* text;
        char point;
        bool read;
        float stored;
    } cases[] = {
        {"0.024942130816387298", '.', true, 0.024942130816387298f},
        {"2.494213081638729800e-02", '.', true, 0.024942130816387298f},
        {"+.5", '.', true, 0.5f},
        {"5.", '.', true, 5.0f},
        {"-0", '.', true, -0.0f},
        {"000000000000000000000000000000012", '.', true, 12.0f},
        {"1e0000000000000000000000000005", '.', true, 100000.0f},
        {"1,5", ',', true, 1.5f},
        {"1e99999999999999999999", '.', true, INFINITY},
        {"-1e-99999999999999999999", '.', true, -0.0f},
        {"340282356779733661637539395458142568448", '.', true, INFINITY},   // halfway to 2^128, to even
        // A hair below it is that halfway point at 64 bits: rounded twice, it overflows too.
        {"340282356779733661637539395458142568447.9999999999999999999999", '.', true, INFINITY},
        {"340282356779733661600000000000000000000", '.', true, 3.40282347e38f},   // 2^65 below it
        {"1,5", '.', false, 0},
        {"1.5", ',', false, 0},
        {"", '.', false, 0},
        {".", '.', false, 0},
        {"-", '.', false, 0},
        {"1e", '.', false, 0},
        {"1e+", '.', false, 0},
        {"1d5", '.', false, 0},
        {"1.2.3", '.', false, 0},
        {" 1", '.', false, 0},
        {"1 ", '.', false, 0},
        {"inf", '.', false, 0},
        {"nan", '.', false, 0},
        {"&H1F", '.', false, 0},
        {"1.5kg", '.', false, 0},
        {"1958-03-29", '.', false, 0},
        {"++1", '.', false, 0},
    };
    for (const auto& c : cases) {
        const std::optional<soft::Extended> value = parseDecimalOfAnyLength(c.text, c.point);
        ASSERT_EQ(value.has_value(), c.read) << c.text;
        if (!c.read) continue;
        const float stored = soft::toFloat(*value);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(stored), std::bit_cast<std::uint32_t>(c.stored)) << c.text;
    }
}

}  // namespace
}  // namespace autocor
