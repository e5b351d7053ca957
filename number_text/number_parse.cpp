// parseNumber: a text to a value.
//
// A scanner of our own checks the syntax and the limits and collects the
// mantissa digits N and the decimal exponent t. The value N * 10^t is then
// rounded to a 64-bit significand (nearest, ties to even) on natural numbers:
// N * 10^t itself, or N * 2^k / 10^-t with enough quotient bits and the
// remainder as the sticky bit, through the software arithmetic's one rounding
// step; on 128-bit integers where 5^|t| allows (t from -26 to 27 always, more for
// a short N), on big natural numbers otherwise. No floating-point arithmetic and no C library conversion is involved,
// so no locale or rounding mode changes the result, and it is the same on
// every host (a conversion to a wider format first would round twice). The
// limits keep N * 10^t between 1E-306 and 1E+324, far inside the extended
// range.
//
// Every character is read through the bounds of the given view; nothing
// past text.size() is touched.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <optional>

#include "runtime/ascii.h"
#include "runtime/soft_extended.h"
#include "number_text/number_rounding.h"
#include "number_text/number_text.h"

namespace autocor {
namespace {

constexpr std::size_t maxMantissaDigits = 18;  // N < 10^18 < 2^63: exact
constexpr int maxExponentMagnitude = 324;
constexpr int maxPowerMagnitude = detail::largestPowerOfTen;  // |t|
constexpr unsigned maxRadixValue = 65535;      // 16 bits without sign

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// 0..35 for "0".."9", "A".."Z" in either case; -1 for any other character.
int radixDigitValue(char c) noexcept {
    if (isDigit(c)) return c - '0';
    c = upperCaseLetter(c);
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// `used` after a rejection is how far the scanner read before it gave up
// (no caller reads it); the value is always +0.
ParsedNumber finish(std::string_view text, std::size_t used, Rejection rejection,
                    soft::Extended value) noexcept {
    ParsedNumber result;
    result.rejected = rejection != Rejection::none;
    result.value = result.rejected ? soft::zero(false) : value;
    result.used = used;
    result.trailing = used < text.size();
    result.rejection = rejection;
    return result;
}

// N * 10^t, N the digits (1 to 18 of them, not all zeros) and -306 <= t <= 306.
soft::Extended scaledValue(const char* digits, std::size_t count, int t) noexcept {
    assert(count >= 1 && count <= maxMantissaDigits);
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        assert(isDigit(digits[i]));
        n = n * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    }
    soft::Extended rounded;
    if (!detail::scaleToExtendedFast(n, t, rounded)) rounded = detail::scaleToExtendedExact(n, t);
    return rounded;
}

}  // namespace

namespace detail {
namespace {

// top * 2^(length - 128) with a sticky bit folded into the lowest bit of top
// (top normalised to bit 127), rounded once.
soft::Extended roundTop(Natural128 top, bool sticky, int length) noexcept {
    assert(highHalf(top) >> 63 == 1);
    return soft::roundPack(false, length - 1 + soft::exponentBias, highHalf(top), lowHalf(top) | (sticky ? 1u : 0u));
}

}  // namespace

// N * 10^t = N * 5^t * 2^t: for t >= 0 the product N * 5^t exact in 128
// bits; for t < 0 the quotient N * 2^k / 5^-t with 66 or 67 bits (64, the
// round bit and one more) and the remainder as the sticky bit.
bool scaleToExtendedFast(std::uint64_t n, int t, soft::Extended& out) noexcept {
    assert(n >= 1 && n <= largestMantissa && t >= -largestPowerOfTen && t <= largestPowerOfTen);
    const int bits = 64 - __builtin_clzll(n);
    if (t >= 0) {
        if (t > largestPowerOfFive) return false;
        const Natural128 five = powersOfFive.value[t];
        if (bits + bitLength(five) > 128) return false;
        const Natural128 x = n * five;
        const int length = bitLength(x);
        out = roundTop(x << (128 - length), false, length + t);
        return true;
    }
    if (-t > largestPowerOfFive) return false;
    const Natural128 divisor = powersOfFive.value[-t];
    const int k = bitLength(divisor) - bits + 66;
    if (bits + k > 128) return false;
    const Natural128 numerator = static_cast<Natural128>(n) << k;
    const Natural128 q = numerator / divisor;
    const int length = bitLength(q);
    out = roundTop(q << (128 - length), numerator - q * divisor != 0, length - k + t);  // the remainder
    return true;
}

soft::Extended scaleToExtendedExact(std::uint64_t n, int t) noexcept {
    assert(n >= 1 && n <= largestMantissa && t >= -largestPowerOfTen && t <= largestPowerOfTen);
    return scaleToExtendedExact(BigNatural(n), t);
}

soft::Extended scaleToExtendedExact(BigNatural x, int t) noexcept {
    assert(!x.isZero());
    Natural128 top;   // the leading bits, normalised to bit 127
    bool sticky;      // a bit below them is set
    int length;       // the value is top * 2^(length - 128)
    if (t >= 0) {
        x.multiplyByPowerOfTen(t);
        length = x.bitLength();
        if (length <= 128) {
            top = x.bitsFrom(0) << (128 - length);
            sticky = false;
        } else {
            top = x.bitsFrom(length - 128);
            sticky = x.anyBelow(length - 128);
        }
    } else {
        BigNatural divisor(1);
        divisor.multiplyByPowerOfTen(-t);
        // N * 2^k / 10^-t has 66 or 67 bits: 64, the round bit and one more.
        // A long N makes k negative: the divisor is scaled up instead.
        const int k = divisor.bitLength() - x.bitLength() + 66;
        if (k >= 0) x.shiftLeft(k);
        else divisor.shiftLeft(-k);
        const Natural128 q = x.divideSmallQuotient(divisor, 68);
        const int bits = bitLength(q);
        top = q << (128 - bits);
        sticky = !x.isZero();
        length = bits - k;
    }
    return roundTop(top, sticky, length);
}

}  // namespace detail

namespace {

ParsedNumber parseDecimal(std::string_view text) noexcept {
    const std::size_t size = text.size();
    std::size_t i = 0;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    char digits[maxMantissaDigits];
    std::size_t count = 0;        // every mantissa digit, leading zeros included
    std::size_t afterPoint = 0;   // m: the digits after the point
    bool allZero = true;
    auto takeDigit = [&](char c) {
        if (count < maxMantissaDigits) digits[count] = c;
        ++count;
        if (c != '0') allZero = false;
    };
    while (i < size && isDigit(text[i])) takeDigit(text[i++]);
    if (i < size && text[i] == '.') {
        ++i;
        while (i < size && isDigit(text[i])) {
            takeDigit(text[i++]);
            ++afterPoint;
        }
    }
    if (count == 0) return finish(text, i, Rejection::notANumber, soft::zero(false));
    Rejection rejection = count > maxMantissaDigits ? Rejection::tooManyDigits : Rejection::none;

    int exponent = 0;
    if (i < size && (upperCaseLetter(text[i]) == 'E' || upperCaseLetter(text[i]) == 'D')) {
        ++i;
        bool negativeExponent = false;
        if (i < size && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        std::size_t exponentDigits = 0;
        for (; i < size && isDigit(text[i]); ++i, ++exponentDigits) {
            // Once above the limit the text is rejected; the rest of the
            // digits still belong to it.
            if (exponent <= maxExponentMagnitude) exponent = exponent * 10 + (text[i] - '0');
        }
        if (rejection == Rejection::none) {
            if (exponentDigits == 0) rejection = Rejection::notANumber;
            else if (exponent > maxExponentMagnitude) rejection = Rejection::exponentOutOfRange;
        }
        if (negativeExponent) exponent = -exponent;
    }
    if (rejection != Rejection::none) return finish(text, i, rejection, soft::zero(false));

    const long t = static_cast<long>(exponent) - static_cast<long>(afterPoint);
    if (t < -maxPowerMagnitude || t > maxPowerMagnitude) {
        return finish(text, i, Rejection::exponentOutOfRange, soft::zero(false));
    }

    const soft::Extended magnitude = allZero ? soft::zero(false) : scaledValue(digits, count, static_cast<int>(t));
    return finish(text, i, Rejection::none, negative ? soft::negate(magnitude) : magnitude);
}

ParsedNumber parseRadix(std::string_view text) noexcept {
    const std::size_t size = text.size();
    std::size_t i = 1;  // past "&"
    unsigned radix = 8;
    if (i < size) {
        switch (upperCaseLetter(text[i])) {
            case 'H': radix = 16; ++i; break;
            case 'O':
            case 'Q': radix = 8; ++i; break;
            case 'B': radix = 2; ++i; break;
            default: break;
        }
    }
    unsigned value = 0;
    std::size_t count = 0;
    bool tooBig = false;
    for (; i < size; ++i, ++count) {
        int digit = radixDigitValue(text[i]);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) break;
        if (!tooBig) {
            value = value * radix + static_cast<unsigned>(digit);
            tooBig = value > maxRadixValue;
        }
    }
    if (count == 0) return finish(text, i, Rejection::notANumber, soft::zero(false));
    if (tooBig) return finish(text, i, Rejection::beyond16Bits, soft::zero(false));
    // The 16-bit pattern read as a signed number.
    const std::int32_t signedValue = value > 32767 ? static_cast<std::int32_t>(value) - 65536 : static_cast<std::int32_t>(value);
    return finish(text, i, Rejection::none, soft::fromInteger(signedValue));
}

}  // namespace

namespace {

// Significant digits kept of a longer text, the rest standing for a sticky
// digit 1 after them. Enough for exact rounding wherever a single can come
// of the value: a point halfway between two 64-bit significands from 1E-47
// (below 2^-151) up has at most about 240 significant digits, so no digits
// beyond 250 can move the value across one.
constexpr std::size_t keptDigits = 250;
// The powers of ten of the first significant digit within which the value
// is rounded; beyond them it stands for its side (number_text.h).
constexpr long highestLeadingPower = 40;
constexpr long lowestLeadingPower = -47;
constexpr long exponentCap = 100000;   // larger exponents saturate here

}  // namespace

std::optional<soft::Extended> parseDecimalOfAnyLength(std::string_view text, char decimalPoint) noexcept {
    const std::size_t size = text.size();
    std::size_t i = 0;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    // The significant digits (from the first that is not 0), up to
    // keptDigits of them and a sticky 1; `scale` is the power of ten of the
    // digit after the last one kept, counted from the decimal point.
    char digits[keptDigits + 1];
    std::size_t kept = 0;
    std::size_t significant = 0;   // significant digits seen
    std::size_t mantissaDigits = 0;
    long scale = 0;                // the value is 0.<digits kept> scaled so: digits * 10^(scale - kept)
    bool dropped = false;          // a digit beyond the kept ones is not 0
    bool afterPoint = false;
    for (; i < size; ++i) {
        const char c = text[i];
        if (c == decimalPoint && !afterPoint) {
            afterPoint = true;
            continue;
        }
        if (!isDigit(c)) break;
        ++mantissaDigits;
        if (c != '0' || significant != 0) ++significant;
        if (significant == 0) {
            if (afterPoint) --scale;   // a leading zero after the point
            continue;
        }
        if (!afterPoint) ++scale;
        if (kept < keptDigits) digits[kept++] = c;
        else if (c != '0') dropped = true;
    }
    if (mantissaDigits == 0) return std::nullopt;

    long exponent = 0;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < size && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        std::size_t exponentDigits = 0;
        for (; i < size && isDigit(text[i]); ++i, ++exponentDigits) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), exponentCap);
        }
        if (exponentDigits == 0) return std::nullopt;
        if (negativeExponent) exponent = -exponent;
    }
    if (i != size) return std::nullopt;
    if (significant == 0) return soft::zero(negative);

    // Trailing zeros of the kept digits go into the power.
    while (kept > 1 && digits[kept - 1] == '0' && !dropped) --kept;
    if (dropped) digits[kept++] = '1';
    // digits * 10^t; the first digit has the power scale + exponent - 1.
    const long leadingPower = scale + exponent - 1;
    const auto side = [negative](int power) {
        const soft::Extended v = soft::roundPack(false, power + soft::exponentBias, std::uint64_t{1} << 63, 0);
        return negative ? soft::negate(v) : v;
    };
    if (leadingPower > highestLeadingPower) return side(200);
    if (leadingPower < lowestLeadingPower) return side(-200);
    const int t = static_cast<int>(leadingPower + 1 - static_cast<long>(kept));

    soft::Extended magnitude;
    if (kept <= maxMantissaDigits && !dropped) {
        magnitude = scaledValue(digits, kept, t);   // as parseNumber reads it
    } else {
        detail::BigNatural n(0);
        for (std::size_t d = 0; d < kept; ++d) {
            n.multiplySmall(10);
            n.addSmall(static_cast<std::uint32_t>(digits[d] - '0'));
        }
        magnitude = detail::scaleToExtendedExact(n, t);
    }
    return negative ? soft::negate(magnitude) : magnitude;
}

ParsedNumber parseNumber(std::string_view text) noexcept {
    if (!text.empty() && text[0] == '&') return parseRadix(text);
    return parseDecimal(text);
}

}  // namespace autocor
