// formatNumber: a value to its numeric text.
//
// The 16 significant digits are the exact value a = M * 2^e rounded to
// nearest, ties to even, computed on integers: with the estimate E of the
// decimal exponent, q = a / 10^(E - 15) is divided out and the remainder
// decides the rounding. No floating-point arithmetic and no C library
// conversion is involved (the value is taken apart from its bits), so the
// digits are the same on every host and in every rounding mode. The forms
// are then laid out from the exponent of the rounded value, so a rounding
// that carries into a new decade (9.99...95 to 10) takes the form of the new
// decade.
//
// The fast path works on 128-bit integers: a * 10^s is M * 5^s * 2^(e + s),
// a product and a shift for s >= 0, a division by 5^-s for s < 0, each exact
// with its remainder. It covers every single and every whole number (the
// values this program formats) and most other 64-bit significands; the rest
// take the same steps on big natural numbers.
//
// A whole number below 10^16 has at most 16 digits, so its rounding to 16
// digits is exact and it keeps all of them: the whole form needs no path
// of its own.
//
// Fewer digits (a table's bands, a key's numbers) take the exact path
// alone, the same division with the scale of that many digits; a double is
// taken apart from its bits as an extended value is.
#include <bit>
#include <cassert>
#include <cstring>

#include "number_text/number_rounding.h"
#include "number_text/number_text.h"

namespace autocor {
namespace detail {
namespace {

constexpr std::uint64_t tenToThe8 = 100000000ull;
constexpr std::uint64_t tenToThe15 = 1000000000000000ull;
constexpr std::uint64_t tenToThe16 = 10 * tenToThe15;

// floor(x * log10(2)), with log10(2) taken as 1292913986 / 2^32: exact for
// |x| <= 70776 (x = 70777 is the first it misses, either sign), and the
// callers pass |x| <= largestBinaryExponent + 1. They correct an estimate
// that is one off anyway.
constexpr int largestExactPowerOfTwo = 70776;
int floorLog10OfPowerOfTwo(int x) noexcept {
    assert(x >= -largestExactPowerOfTwo && x <= largestExactPowerOfTwo);
    return static_cast<int>((static_cast<std::int64_t>(x) * 1292913986) >> 32);
}

// The first estimate of the decade of a = significand * 2^e: at most one
// below it.
int decadeEstimate(int bits, int e) noexcept { return floorLog10OfPowerOfTwo(bits + e - 1); }

// q (10^15 <= q < 10^16) as the 16 digits, two at a time.
void putDigits(std::uint64_t q, int exponent, RoundedDecimal& out) noexcept {
    assert(q >= tenToThe15 && q < tenToThe16);
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto eight = [&](std::uint32_t v, char* to) {
        for (int i = 6; i >= 0; i -= 2) {
            std::memcpy(to + i, pairs + 2 * (v % 100), 2);
            v /= 100;
        }
    };
    eight(static_cast<std::uint32_t>(q / tenToThe8), out.digits);
    eight(static_cast<std::uint32_t>(q % tenToThe8), out.digits + 8);
    out.exponent = exponent;
}

// q (10^15 <= q < 10^16) and the comparison of the remainder with half a
// unit of q (-1 below, 0 at, 1 above): rounded to nearest, ties to even, a
// carry into 10^16 taken into the next decade.
void finishRounding(std::uint64_t q, int half, int exponent, RoundedDecimal& out) noexcept {
    assert(half >= -1 && half <= 1);
    if (half > 0 || (half == 0 && (q & 1) != 0)) ++q;
    if (q == tenToThe16) {
        q = tenToThe15;
        ++exponent;
    }
    putDigits(q, exponent, out);
}

// significand * 5^s (s >= 0) as x * 2^cut + (bits below, of which only
// whether any is set is kept: sticky), x below 2^128; `drop` lowered by the
// cut. False when 5^s is beyond the table and the significand too wide to
// take the excess factor.
bool multiplyByPowerOfFive(std::uint64_t significand, int s, Natural128& x, bool& sticky, int& drop) noexcept {
    assert(s >= 0);
    if (s > largestPowerOfFive) {
        const int excess = s - largestPowerOfFive;
        if (excess > 27 ||
            __builtin_mul_overflow(significand, static_cast<std::uint64_t>(powersOfFive.value[excess]), &significand))
            return false;
        s = largestPowerOfFive;
    }
    const Natural128 five = powersOfFive.value[s];
    const Natural128 low = wideProduct(significand, lowHalf(five));
    const Natural128 high = wideProduct(significand, highHalf(five));
    // The product in three limbs: top (up to 64 bits), then `mid`, `bottom`.
    const auto bottom = lowHalf(low);
    const Natural128 upper = high + (low >> 64);  // the product >> 64, exact
    const auto top = highHalf(upper);
    if (top == 0) {
        x = (upper << 64) | bottom;
        sticky = false;
        return true;
    }
    const int cut = 64 - __builtin_clzll(top);
    if (cut == 64) {
        x = upper;
        sticky = bottom != 0;
    } else {
        x = (upper << (64 - cut)) | (bottom >> cut);
        sticky = (bottom << (64 - cut)) != 0;
    }
    drop -= cut;
    return true;
}

// The remainder (below the divisor) against half the divisor: -1, 0 or 1.
int compareHalf(Natural128 remainder, Natural128 divisor) noexcept {
    assert(remainder < divisor);  // so divisor - remainder does not wrap
    const Natural128 rest = divisor - remainder;
    return remainder < rest ? -1 : remainder == rest ? 0 : 1;
}

}  // namespace

bool roundToSixteenDigitsFast(std::uint64_t significand, int e, RoundedDecimal& out) noexcept {
    assert(significand != 0);
    const int bits = 64 - __builtin_clzll(significand);
    assert(bits + e <= largestBinaryExponent && bits + e >= -largestBinaryExponent);
    int exponent = decadeEstimate(bits, e);
    for (;;) {
        const int s = (significantDigits - 1) - exponent;  // q = a * 10^s
        const int shift = e + s;
        Natural128 q;
        int half;
        if (s >= 0) {
            // a * 10^s = significand * 5^s * 2^shift, the product x (to 192
            // bits) cut to its top 128 bits and a sticky bit.
            Natural128 x;
            bool sticky;
            int drop = -shift;
            if (!multiplyByPowerOfFive(significand, s, x, sticky, drop)) return false;
            if (drop <= 0) {
                if (sticky || bitLength(x) - drop > 64) return false;  // q far above 10^16
                q = x << -drop;
                half = -1;
            } else {
                if (drop >= 128) return false;
                q = x >> drop;
                const Natural128 rest = x & ((static_cast<Natural128>(1) << drop) - 1);
                const Natural128 halfUnit = static_cast<Natural128>(1) << (drop - 1);
                half = rest < halfUnit ? -1 : rest == halfUnit ? (sticky ? 1 : 0) : 1;
            }
        } else {
            // a * 10^s = significand * 2^shift / 5^-s.
            if (-s > largestPowerOfFive) return false;
            Natural128 divisor = powersOfFive.value[-s];
            Natural128 numerator = significand;
            if (shift >= 0) {
                if (bits + shift > 127) return false;
                numerator <<= shift;
            } else {
                if (bitLength(divisor) - shift > 127) return false;
                divisor <<= -shift;
            }
            q = numerator / divisor;
            half = compareHalf(numerator - q * divisor, divisor);  // the remainder
        }
        if (q >= tenToThe16) { ++exponent; continue; }
        if (q < tenToThe15) { --exponent; continue; }
        finishRounding(static_cast<std::uint64_t>(q), half, exponent, out);
        return true;
    }
}

void roundToSixteenDigitsExact(Natural128 significand, int e, RoundedDecimal& out) noexcept {
    assert(significand != 0);
    assert(bitLength(significand) + e <= largestBinaryExponent &&
           bitLength(significand) + e >= -largestBinaryExponent);
    int exponent = decadeEstimate(bitLength(significand), e);
    for (;;) {
        const int scale = exponent - (significantDigits - 1);
        BigNatural numerator(significand);
        BigNatural denominator(1);
        if (e >= 0) numerator.shiftLeft(e); else denominator.shiftLeft(-e);
        if (scale >= 0) denominator.multiplyByPowerOfTen(scale); else numerator.multiplyByPowerOfTen(-scale);
        // q = floor(a / 10^scale) is below 10^17 < 2^57 for an estimate at
        // most one below the exponent.
        auto q = static_cast<std::uint64_t>(numerator.divideSmallQuotient(denominator, 58));
        if (q >= tenToThe16) { ++exponent; continue; }
        if (q < tenToThe15) { --exponent; continue; }
        numerator.shiftLeft(1);  // twice the remainder, against the divisor
        finishRounding(q, compare(numerator, denominator), exponent, out);
        return;
    }
}

void roundToDigitsExact(Natural128 significand, int e, int digits, RoundedDecimal& out) noexcept {
    assert(digits >= 1 && digits <= significantDigits);
    assert(significand != 0);
    assert(bitLength(significand) + e <= largestBinaryExponent &&
           bitLength(significand) + e >= -largestBinaryExponent);
    std::uint64_t lowest = 1;   // 10^(digits - 1), the smallest q of `digits` digits
    for (int i = 1; i < digits; ++i) lowest *= 10;
    const std::uint64_t beyond = 10 * lowest;
    int exponent = decadeEstimate(bitLength(significand), e);
    for (;;) {
        const int scale = exponent - (digits - 1);
        BigNatural numerator(significand);
        BigNatural denominator(1);
        if (e >= 0) numerator.shiftLeft(e); else denominator.shiftLeft(-e);
        if (scale >= 0) denominator.multiplyByPowerOfTen(scale); else numerator.multiplyByPowerOfTen(-scale);
        // Below 10^(digits + 1) <= 10^17 < 2^57, as for sixteen digits.
        auto q = static_cast<std::uint64_t>(numerator.divideSmallQuotient(denominator, 58));
        if (q >= beyond) { ++exponent; continue; }
        if (q < lowest) { --exponent; continue; }
        numerator.shiftLeft(1);
        const int half = compare(numerator, denominator);
        if (half > 0 || (half == 0 && (q & 1) != 0)) ++q;
        if (q == beyond) {
            q = lowest;
            ++exponent;
        }
        for (int i = digits - 1; i >= 0; --i, q /= 10) out.digits[i] = static_cast<char>('0' + q % 10);
        out.exponent = exponent;
        return;
    }
}

}  // namespace detail

namespace {

using detail::RoundedDecimal;
using detail::significantDigits;

// A finite value taken apart: the magnitude is significand * 2^e.
struct Binary {
    bool finite;
    bool negative;
    detail::Natural128 significand;
    int e;
};

Binary takeApart(soft::Extended x) noexcept {
    const int biased = soft::exponentOf(x);
    return {biased != soft::maxExponent, soft::signOf(x), x.significand,
            (biased != 0 ? biased : 1) - soft::exponentBias - 63};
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
    void put(char c) noexcept {
        assert(text_.length < sizeof text_.chars);
        text_.chars[text_.length++] = c;
    }
    void put(const char* s, int n) noexcept {
        assert(n >= 0 && text_.length + n <= static_cast<int>(sizeof text_.chars));
        std::memcpy(text_.chars + text_.length, s, static_cast<std::size_t>(n));
        text_.length = static_cast<std::uint8_t>(text_.length + n);
    }

private:
    NumberText& text_;
};

// Digits after a point (digits[from..to), 0 <= from <= to), zeros at their
// end removed, the point too when no digit remains.
void putFraction(TextBuilder& out, const char* digits, int from, int to) noexcept {
    assert(from >= 0 && from <= to);
    int kept = withoutEndZeros(digits, from, to);
    if (kept == 0) return;
    out.put('.');
    out.put(digits + from, kept);
}

// The text of `rounded` (`digits` significant digits) for a value of the
// sign `negative`: the whole form for a whole number of `digits` digits,
// the fixed form from .1 up, else the exponent form.
std::optional<NumberText> layOut(bool negative, const RoundedDecimal& rounded, int digits) noexcept {
    const int e = rounded.exponent;
    // The exponent form has room for three exponent digits: the text of a
    // value beyond 1E+999 or below 1E-999 would not fit in 24
    // characters. No single comes near; such a value has no text.
    if (e > 999 || e < -999) return std::nullopt;
    NumberText text;
    TextBuilder out(text);
    out.put(negative ? '-' : ' ');
    if (e == digits - 1) {
        out.put(rounded.digits, digits);                              // whole form
    } else if (e >= -1 && e < digits - 1) {
        out.put(rounded.digits, e + 1);                               // fixed form
        putFraction(out, rounded.digits, e + 1, digits);
    } else {
        out.put(rounded.digits[0]);                                   // exponent form
        putFraction(out, rounded.digits, 1, digits);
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

constexpr NumberText zeroText() noexcept {
    NumberText text{};
    text.chars[0] = ' ';
    text.chars[1] = '0';
    text.chars[2] = ' ';
    text.length = 3;
    return text;
}

// A finite non-zero value with its zeros at the end of the significand
// removed; false when it lies beyond the roundings' range (no text).
bool withinRange(Binary& a) noexcept {
    const int zeros = lowHalf(a.significand) != 0 ? __builtin_ctzll(lowHalf(a.significand))
                                                  : 64 + __builtin_ctzll(highHalf(a.significand));
    a.significand >>= zeros;
    a.e += zeros;
    const int binaryExponent = detail::bitLength(a.significand) + a.e;
    return binaryExponent <= detail::largestBinaryExponent && binaryExponent >= -detail::largestBinaryExponent;
}

std::optional<NumberText> formatDigits(Binary a, int digits) noexcept {
    assert(digits >= 1 && digits <= significantDigits);
    if (!a.finite) return std::nullopt;
    if (a.significand == 0) return zeroText();
    if (!withinRange(a)) return std::nullopt;
    RoundedDecimal rounded;
    if (digits != significantDigits) {
        detail::roundToDigitsExact(a.significand, a.e, digits, rounded);
    } else if (highHalf(a.significand) != 0 ||
               !detail::roundToSixteenDigitsFast(lowHalf(a.significand), a.e, rounded)) {
        // Without the zeros at its end the significand of a single or of a
        // whole number below 2^64 fits in 64 bits: the fast path takes it.
        detail::roundToSixteenDigitsExact(a.significand, a.e, rounded);
    }
    return layOut(a.negative, rounded, digits);
}

// A double taken apart: the magnitude is significand * 2^e.
Binary takeApart(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t significand = biased != 0 ? fraction | (std::uint64_t{1} << 52) : fraction;
    return {biased != 0x7FF, (bits >> 63) != 0, significand, (biased != 0 ? biased : 1) - 1075};
}

}  // namespace

std::optional<NumberText> formatNumber(soft::Extended value) noexcept {
    return formatDigits(takeApart(value), significantDigits);
}

std::optional<NumberText> formatNumber(soft::Extended value, int digits) noexcept {
    return formatDigits(takeApart(value), digits);
}

std::optional<NumberText> formatNumber(double value, int digits) noexcept {
    return formatDigits(takeApart(value), digits);
}

}  // namespace autocor
