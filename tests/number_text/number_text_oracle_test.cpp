// An exact reference for both conversions, built on big natural numbers and
// nothing else: no floating-point arithmetic and no C library conversion.
//
// formatNumber: the value m * 2^q is written as the integer m * 2^q, or as
// m * 5^-q times 10^q, whose decimal digits are exact; they are rounded to
// 16 digits on the digit string, ties to even. The text is decoded back to
// digits and exponent and compared, and its form checked against the
// exponent.
//
// parseNumber: the value L = M * 2^q given for a decimal text N * 10^t must
// lie within half a unit of the 64-bit significand of N * 10^t (ties to an
// even M), checked by exact comparison of cross-multiplied integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/soft_extended.h"
#include "number_text/number_text.h"
#include "tests/support/extended_values.h"

namespace autocor {
namespace {

// A natural number, 32-bit limbs, least significant first, no zero limb at
// the top (zero is the empty vector).
class BigNat {
public:
    explicit BigNat(std::uint64_t v = 0) {
        while (v != 0) {
            limbs_.push_back(static_cast<std::uint32_t>(v));
            v >>= 32;
        }
    }
    void multiply(std::uint32_t m) {
        std::uint64_t carry = 0;
        for (auto& limb : limbs_) {
            std::uint64_t t = std::uint64_t{limb} * m + carry;
            limb = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
        trim();
    }
    void add(std::uint32_t a) {
        std::uint64_t carry = a;
        for (auto& limb : limbs_) {
            if (carry == 0) return;
            std::uint64_t t = std::uint64_t{limb} + carry;
            limb = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    }
    void multiplyByPower(std::uint32_t base, int exponent) {
        // Chunks whose product stays below 2^32.
        std::uint32_t chunk = 1;
        int perChunk = 0;
        while (std::uint64_t{chunk} * base < (std::uint64_t{1} << 32)) {
            chunk *= base;
            ++perChunk;
        }
        for (; exponent >= perChunk; exponent -= perChunk) multiply(chunk);
        for (; exponent > 0; --exponent) multiply(base);
    }
    void shiftLeft(int bits) {
        if (limbs_.empty() || bits == 0) return;
        limbs_.insert(limbs_.begin(), static_cast<std::size_t>(bits / 32), 0u);
        int rest = bits % 32;
        if (rest == 0) return;
        std::uint32_t carry = 0;
        for (auto& limb : limbs_) {
            std::uint32_t next = limb >> (32 - rest);
            limb = (limb << rest) | carry;
            carry = next;
        }
        if (carry != 0) limbs_.push_back(carry);
    }
    std::uint32_t divide(std::uint32_t d) {  // returns the remainder
        std::uint64_t rem = 0;
        for (auto it = limbs_.rbegin(); it != limbs_.rend(); ++it) {
            std::uint64_t cur = (rem << 32) | *it;
            *it = static_cast<std::uint32_t>(cur / d);
            rem = cur % d;
        }
        trim();
        return static_cast<std::uint32_t>(rem);
    }
    std::string decimal() const {
        if (limbs_.empty()) return "0";
        BigNat n = *this;
        std::string out;
        while (!n.limbs_.empty()) {
            std::uint32_t chunk = n.divide(1000000000u);
            for (int i = 0; i < 9; ++i, chunk /= 10) out += static_cast<char>('0' + chunk % 10);
        }
        while (out.size() > 1 && out.back() == '0') out.pop_back();
        std::reverse(out.begin(), out.end());
        return out;
    }
    friend int compare(const BigNat& a, const BigNat& b) {
        if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
        for (std::size_t i = a.limbs_.size(); i-- > 0;) {
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }
    std::vector<std::uint32_t> limbs_;
};

// A positive finite value as m * 2^q, exactly.
struct Binary {
    std::uint64_t m;
    int q;
};

Binary binaryOfSingle(float f) {
    auto bits = std::bit_cast<std::uint32_t>(f) & 0x7FFFFFFFu;
    std::uint32_t field = bits >> 23, fraction = bits & 0x7FFFFFu;
    if (field == 0) return {fraction, -149};
    return {fraction | 0x800000u, static_cast<int>(field) - 150};
}

// The extended value taken apart.
Binary binaryOfExtended(soft::Extended x) {
    const int field = soft::exponentOf(x);
    return {x.significand, (field == 0 ? 1 : field) - 16383 - 63};
}

struct Rounded {
    std::string digits;  // 16 digits, the first non-zero
    int exponent;        // power of ten of the first digit
    bool wasTie;         // the exact value lay halfway
};

Rounded roundExactly(Binary b) {
    BigNat x(b.m);
    int scale = 0;  // value = x * 10^scale
    if (b.q >= 0) {
        x.shiftLeft(b.q);
    } else {
        x.multiplyByPower(5, -b.q);
        scale = b.q;
    }
    std::string d = x.decimal();
    Rounded r{d.substr(0, 16), static_cast<int>(d.size()) - 1 + scale, false};
    if (d.size() <= 16) {
        r.digits.append(16 - d.size(), '0');
        return r;
    }
    std::string rest = d.substr(16);
    bool restBeyondHalf = rest.find_first_not_of('0', 1) != std::string::npos;
    r.wasTie = rest[0] == '5' && !restBeyondHalf;
    bool up = rest[0] > '5' || (rest[0] == '5' && (restBeyondHalf || (r.digits[15] - '0') % 2 == 1));
    if (up) {
        int i = 15;
        for (; i >= 0 && r.digits[i] == '9'; --i) r.digits[i] = '0';
        if (i >= 0) {
            ++r.digits[i];
        } else {
            r.digits = "1000000000000000";
            ++r.exponent;
        }
    }
    return r;
}

std::string withoutEndZeros(std::string s) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
}

// Checks one text against the exact rounding; returns "" or what is wrong.
std::string checkText(soft::Extended value, const Rounded& exact) {
    auto text = formatNumber(value);
    const bool fitsThreeDigits = exact.exponent >= -999 && exact.exponent <= 999;
    if (!text) return fitsThreeDigits ? "no text" : "";
    if (!fitsThreeDigits) return "a text for an exponent of four digits";
    std::string t(text->view());
    if (t.size() < 3 || t.size() > 24) return std::string("length ") + std::to_string(t.size());
    if (t[0] != (soft::signOf(value) ? '-' : ' ') || t.back() != ' ') return "sign or end: " + t;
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
    bool wantExponentForm = exact.exponent < -1 || exact.exponent > 15;
    if (exponentForm != wantExponentForm) return "form: " + t;
    return "";
}

TEST(NumberFormatOracle, RandomSinglesAreRoundedExactly) {
    std::mt19937_64 random(20261222);
    int checked = 0, ties = 0;
    for (int i = 0; i < 300000; ++i) {
        auto bits = static_cast<std::uint32_t>(random());
        float f = std::bit_cast<float>(bits);
        if (!std::isfinite(f) || f == 0.0f) continue;
        Rounded exact = roundExactly(binaryOfSingle(f));
        ties += exact.wasTie;
        ASSERT_EQ(checkText(soft::fromFloat(f), exact), "") << std::hex << "bits 0x" << bits;
        ++checked;
    }
    EXPECT_GT(checked, 290000);
    RecordProperty("ties", ties);
}

// A single m * 2^-k (m odd) lies exactly halfway between two 16-digit
// results when m * 5^k has 17 digits; that happens for k from 13 to 23.
TEST(NumberFormatOracle, HalfwaySinglesGoToTheEvenDigit) {
    std::mt19937_64 random(7);
    std::vector<float> cases = {1.0000152587890625f, 1.0000457763671875f, 0x1p-23f};
    for (int k = 13; k <= 23; ++k) {
        BigNat five(1);
        five.multiplyByPower(5, k);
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
    int ties = 0, roundedUp = 0;
    for (float f : cases) {
        for (float v : {f, -f}) {
            Rounded exact = roundExactly(binaryOfSingle(v));
            if (!exact.wasTie) continue;
            ++ties;
            roundedUp += (exact.digits[15] - '0') % 2 == 0 && exact.digits.back() != '0';
            ASSERT_EQ(checkText(soft::fromFloat(v), exact), "") << v;
        }
    }
    EXPECT_GT(ties, 50000);  // the selection really is of halfway values
    EXPECT_GT(roundedUp, 1000);
}

// Extended values: 64-bit significands, whole numbers up to 2^64 and beyond, and
// exponents on both sides of the three-digit limit.
TEST(NumberFormatOracle, RandomExtendedValuesAreRoundedExactly) {
    std::mt19937_64 random(99);
    std::uniform_int_distribution<int> exponent(-4000, 4000);
    int withText = 0, withoutText = 0;
    for (int i = 0; i < 6000; ++i) {
        std::uint64_t m = random() | (std::uint64_t{1} << 63);
        if (i % 3 == 0) m &= ~std::uint64_t{0} << (random() % 64);  // short significands
        int e = i % 4 == 0 ? static_cast<int>(random() % 80) : exponent(random);
        const soft::Extended v = extendedFromParts(false, m, e - 63);
        Rounded exact = roundExactly(binaryOfExtended(v));
        ASSERT_EQ(checkText(v, exact), "") << v;
        ++(exact.exponent >= -999 && exact.exponent <= 999 ? withText : withoutText);
    }
    EXPECT_GT(withText, 2000);
    EXPECT_GT(withoutText, 500);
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

// parseNumber's value for N * 10^t: M * 2^q (M with its top bit set) must be
// the nearest 64-bit-significand value, an exact halfway case going to an
// even M.
std::string checkNearest(std::uint64_t n, int t, soft::Extended value) {
    if (n == 0) return soft::isZero(value) ? "" : "not zero";
    Binary b = binaryOfExtended(value);
    if ((b.m >> 63) == 0) return "not normal";
    // The neighbours' midpoints: (2M - 1) * 2^(q-1) below (a quarter unit at a
    // power of two, where the spacing below halves), (2M + 1) * 2^(q-1) above.
    const bool powerOfTwo = b.m == (std::uint64_t{1} << 63);
    const int shift = 2 - b.q > 0 ? 2 - b.q : 0;  // makes every power of two whole
    auto midpoint = [&](bool above) {
        // 2M + 1 = 2M + 1, 2M - 1 = 2(M - 1) + 1, 4M - 1 = 4(M - 1) + 3: no
        // intermediate beyond 64 bits.
        const bool quarter = !above && powerOfTwo;
        BigNat x(above ? b.m : b.m - 1);
        x.shiftLeft(quarter ? 2 : 1);
        x.add(quarter ? 3 : 1);
        x.shiftLeft(b.q - (quarter ? 2 : 1) + shift);
        if (t < 0) x.multiplyByPower(10, -t);
        return x;
    };
    BigNat exact(n);
    if (t > 0) exact.multiplyByPower(10, t);
    exact.shiftLeft(shift);
    int below = compare(midpoint(false), exact), above = compare(exact, midpoint(true));
    if (below > 0 || above > 0) return "not the nearest";
    if ((below == 0 || above == 0) && (b.m & 1) != 0) return "a tie not to even";
    return "";
}

TEST(NumberParseOracle, DecimalTextsAreRoundedToTheNearestExtended) {
    std::mt19937_64 random(314);
    for (int i = 0; i < 20000; ++i) {
        int count = 1 + static_cast<int>(random() % 18);
        std::string digits;
        for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + random() % 10);
        int afterPoint = static_cast<int>(random() % (count + 1));
        int t = static_cast<int>(random() % 613) - 306;
        int exponent = t + afterPoint;
        std::string text = digits.substr(0, digits.size() - afterPoint) + "." +
                           digits.substr(digits.size() - afterPoint) + "e" + std::to_string(exponent);
        ParsedNumber parsed = parseNumber(text);
        ASSERT_FALSE(parsed.rejected) << text;
        ASSERT_EQ(parsed.used, text.size()) << text;
        ASSERT_EQ(checkNearest(std::stoull(digits), t, parsed.value), "") << text;
    }
}

}  // namespace
}  // namespace autocor
