// formatNumber: a value to its numeric text.
//
// The 16 significant digits are the exact value a = M * 2^e rounded to
// nearest, ties to even, computed on natural numbers: with the estimate E of
// the decimal exponent, q = a / 10^(E - 15) is divided out as M * 2^e *
// 10^(15 - E) over the powers left, and the remainder decides the rounding.
// No floating-point arithmetic and no C library conversion is involved, so
// the digits are the same on every host and in every rounding mode. The
// forms are then laid out from the exponent of the rounded value, so a
// rounding that carries into a new decade (9.99...95 to 10) takes the form of
// the new decade.
//
// A whole number below 10^16 has at most 16 digits, so its rounding to 16
// digits is exact and it keeps all of them: the whole form needs no path
// of its own.
#include <cfloat>
#include <cmath>

#include "textio/big_natural.h"
#include "textio/number_text.h"

namespace autocor {
namespace {

constexpr int significantDigits = 16;

struct RoundedDecimal {
    char digits[significantDigits];  // first digit non-zero
    int exponent;                    // power of ten of the first digit
};

// Far outside the three-digit exponent (2^3330 is about 1E+1002): such a
// value has no text, and is not converted.
constexpr int largestBinaryExponent = 3330;

constexpr std::uint64_t tenToThe15 = 1000000000000000ull;
constexpr std::uint64_t tenToThe16 = 10 * tenToThe15;

// floor(x * log10(2)), exact for |x| far beyond the exponents met here; the
// caller corrects an estimate that is one off anyway.
int floorLog10OfPowerOfTwo(int x) noexcept {
    return static_cast<int>((static_cast<std::int64_t>(x) * 1292913986) >> 32);
}

// The magnitude a = fraction * 2^binaryExponent (fraction in [1/2, 1), as
// frexp gives it), rounded to 16 significant digits.
void roundToSixteenDigits(long double fraction, int binaryExponent, RoundedDecimal& out) noexcept {
    // a = significand * 2^e exactly: the scaling by a power of two does not
    // round, and the scaled fraction is a whole number.
    const auto significand = static_cast<detail::Natural128>(std::ldexp(fraction, LDBL_MANT_DIG));
    const int e = binaryExponent - LDBL_MANT_DIG;

    // a lies in [2^(binaryExponent - 1), 2^binaryExponent).
    int exponent = floorLog10OfPowerOfTwo(binaryExponent - 1);
    for (;;) {
        const int scale = exponent - (significantDigits - 1);
        detail::BigNatural numerator(significand);
        detail::BigNatural denominator(1);
        if (e >= 0) numerator.shiftLeft(e); else denominator.shiftLeft(-e);
        if (scale >= 0) denominator.multiplyByPowerOfTen(scale); else numerator.multiplyByPowerOfTen(-scale);
        // q = floor(a / 10^scale) is below 10^17 < 2^57 for an estimate at
        // most one below the exponent.
        auto q = static_cast<std::uint64_t>(numerator.divideSmallQuotient(denominator, 58));
        if (q >= tenToThe16) { ++exponent; continue; }
        if (q < tenToThe15) { --exponent; continue; }
        numerator.shiftLeft(1);  // twice the remainder, against the divisor
        const int half = compare(numerator, denominator);
        if (half > 0 || (half == 0 && (q & 1) != 0)) ++q;
        if (q == tenToThe16) {
            q = tenToThe15;
            ++exponent;
        }
        for (int i = significantDigits - 1; i >= 0; --i) {
            out.digits[i] = static_cast<char>('0' + q % 10);
            q /= 10;
        }
        out.exponent = exponent;
        return;
    }
}

// The number of digits of `digits[from..to)` left once the zeros at its end
// are removed.
int withoutEndZeros(const char* digits, int from, int to) noexcept {
    while (to > from && digits[to - 1] == '0') --to;
    return to - from;
}

class TextBuilder {
public:
    explicit TextBuilder(NumberText& text) noexcept : text_(text) {}
    void put(char c) noexcept { text_.chars[text_.length++] = c; }
    void put(const char* s, int n) noexcept {
        for (int i = 0; i < n; ++i) put(s[i]);
    }

private:
    NumberText& text_;
};

// Digits after a point, zeros at their end removed, the point too when no
// digit remains.
void putFraction(TextBuilder& out, const char* digits, int from, int to) noexcept {
    int kept = withoutEndZeros(digits, from, to);
    if (kept == 0) return;
    out.put('.');
    out.put(digits + from, kept);
}

}  // namespace

std::optional<NumberText> formatNumber(long double value) noexcept {
    if (!std::isfinite(value)) return std::nullopt;
    NumberText text;
    TextBuilder out(text);
    if (value == 0.0L) {
        out.put(" 0 ", 3);
        return text;
    }
    int binaryExponent;
    const long double fraction = std::frexp(std::fabs(value), &binaryExponent);  // exact
    if (binaryExponent > largestBinaryExponent || binaryExponent < -largestBinaryExponent) return std::nullopt;
    RoundedDecimal rounded;
    roundToSixteenDigits(fraction, binaryExponent, rounded);
    const int e = rounded.exponent;
    // The exponent form has room for three exponent digits: the text of a
    // long double beyond 1E+999 or below 1E-999 would not fit in 24
    // characters. No single comes near; such a value has no text.
    if (e > 999 || e < -999) return std::nullopt;

    out.put(std::signbit(value) ? '-' : ' ');
    if (e == significantDigits - 1) {
        out.put(rounded.digits, significantDigits);                   // whole form
    } else if (e >= -1 && e < significantDigits - 1) {
        out.put(rounded.digits, e + 1);                               // fixed form
        putFraction(out, rounded.digits, e + 1, significantDigits);
    } else {
        out.put(rounded.digits[0]);                                   // exponent form
        putFraction(out, rounded.digits, 1, significantDigits);
        out.put('E');
        out.put(e < 0 ? '-' : '+');
        int magnitude = e < 0 ? -e : e;
        out.put(static_cast<char>('0' + magnitude / 100));
        out.put(static_cast<char>('0' + magnitude / 10 % 10));
        out.put(static_cast<char>('0' + magnitude % 10));
    }
    out.put(' ');
    return text;
}

}  // namespace autocor
