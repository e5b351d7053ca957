#include "runtime/soft_extended.h"

#include "runtime/unsigned128.h"

#include <cassert>
#include <cstring>

namespace autocor::soft {

namespace {

using u128 = Unsigned128;

constexpr std::uint64_t halfway = std::uint64_t{1} << 63;

// A finite non-zero value as sign, exponent and normalised significand:
// value = significand * 2^(exponent - 16383 - 63), the exponent below 1 for
// a subnormal.
struct Unpacked {
    bool negative;
    std::int32_t exponent;
    std::uint64_t significand;
};

Unpacked unpack(Extended x) noexcept {
    assert(x.significand != 0);  // no pseudo-zero
    std::int32_t exponent = exponentOf(x);
    std::uint64_t significand = x.significand;
    if (exponent == 0) exponent = 1;  // a subnormal has the smallest normal scale
    const int shift = __builtin_clzll(significand);
    return {signOf(x), exponent - shift, significand << shift};
}

constexpr std::uint16_t signField(bool negative) noexcept { return negative ? 0x8000u : 0u; }

bool roundsUp(std::uint64_t significand, std::uint64_t extra) noexcept {
    return extra > halfway || (extra == halfway && (significand & 1) != 0);
}

Extended quieted(Extended x) noexcept { return {x.significand | quietBit, x.signExponent}; }

// The NaN result of an operation with a NaN operand: the operand quieted. Of
// two NaNs a quiet one before a signalling one, else the one with the larger
// significand, the positive one of two with the same significand.
Extended propagateNaN(Extended a, Extended b) noexcept {
    if (!isNaN(a)) return quieted(b);
    if (!isNaN(b)) return quieted(a);
    const bool quietA = (a.significand & quietBit) != 0;
    const bool quietB = (b.significand & quietBit) != 0;
    if (quietA != quietB) return quietA ? a : b;
    if (a.significand != b.significand) return quieted(a.significand > b.significand ? a : b);
    return quieted(signOf(a) ? b : a);
}

std::uint64_t high(u128 x) noexcept { return highHalf(x); }
std::uint64_t low(u128 x) noexcept { return lowHalf(x); }

// x >> count, with the bits shifted out kept as a sticky 1 in bit 0.
u128 shiftRightJam(u128 x, std::uint32_t count) noexcept {
    if (count == 0) return x;
    if (count >= 128) return x != 0;
    return (x >> count) | u128((x << (128 - count)) != 0);
}

// A normalised 128-bit significand (top bit set) of value
// x * 2^(exponent - 16383 - 127), rounded.
Extended roundWide(bool negative, std::int32_t exponent, u128 x) noexcept {
    return roundPack(negative, exponent, high(x), low(x));
}

// The sum of two finite non-zero magnitudes with the sign of `a` (b's sign
// given separately): the larger is aligned at bit 126, the smaller shifted
// right with its lost bits kept sticky, and the exact sum or difference
// rounded once.
Extended addFinite(Unpacked a, Unpacked b) noexcept {
    if (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand)) {
        const Unpacked t = a;
        a = b;
        b = t;
    }
    const u128 larger = static_cast<u128>(a.significand) << 63;
    const u128 smaller = shiftRightJam(static_cast<u128>(b.significand) << 63,
                                       static_cast<std::uint32_t>(a.exponent - b.exponent));
    u128 sum;
    if (a.negative == b.negative) {
        sum = larger + smaller;
    } else {
        sum = larger - smaller;
        if (sum == 0) return zero(false);  // x - x is +0 when rounding to nearest
    }
    const int lz = leadingZeros(sum);
    return roundWide(a.negative, a.exponent + 1 - lz, sum << lz);
}

}  // namespace

Extended roundPack(bool negative, std::int32_t exponent, std::uint64_t significand,
                   std::uint64_t extra) noexcept {
    assert((significand & integerBit) != 0 || (significand | extra) == 0);
    const std::uint16_t sign = signField(negative);
    if (exponent <= 0) {
        const u128 x = shiftRightJam(fromHalves(significand, extra),
                                     static_cast<std::uint32_t>(1 - static_cast<std::int64_t>(exponent)));
        significand = high(x);
        if (roundsUp(significand, low(x))) ++significand;  // below 2^63: no carry out
        // A carry into the integer bit makes it the smallest normal.
        return {significand, static_cast<std::uint16_t>(sign | ((significand & integerBit) != 0 ? 1u : 0u))};
    }
    if (roundsUp(significand, extra)) {
        if (++significand == 0) {
            significand = integerBit;
            ++exponent;
        }
    }
    if (significand == 0) return zero(negative);
    if (exponent >= maxExponent) return infinity(negative);
    return {significand, static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(exponent))};
}

Extended add(Extended a, Extended b) noexcept {
    if (isNaN(a) || isNaN(b)) return propagateNaN(a, b);
    if (isInfinite(a)) {
        if (isInfinite(b) && signOf(a) != signOf(b)) return indefinite();
        return a;
    }
    if (isInfinite(b)) return b;
    if (isZero(a)) {
        if (isZero(b)) return signOf(a) == signOf(b) ? a : zero(false);
        return b;
    }
    if (isZero(b)) return a;
    return addFinite(unpack(a), unpack(b));
}

Extended subtract(Extended a, Extended b) noexcept {
    if (isNaN(a) || isNaN(b)) return propagateNaN(a, b);
    return add(a, negate(b));
}

Extended multiply(Extended a, Extended b) noexcept {
    if (isNaN(a) || isNaN(b)) return propagateNaN(a, b);
    const bool negative = signOf(a) != signOf(b);
    if (isInfinite(a) || isInfinite(b)) {
        if (isZero(a) || isZero(b)) return indefinite();
        return infinity(negative);
    }
    if (isZero(a) || isZero(b)) return zero(negative);
    const Unpacked ua = unpack(a);
    const Unpacked ub = unpack(b);
    u128 product = wideProduct(ua.significand, ub.significand);  // in [2^126, 2^128)
    std::int32_t exponent = ua.exponent + ub.exponent - exponentBias + 1;
    if ((high(product) & integerBit) == 0) {
        product <<= 1;
        --exponent;
    }
    return roundWide(negative, exponent, product);
}

Extended divide(Extended a, Extended b) noexcept {
    if (isNaN(a) || isNaN(b)) return propagateNaN(a, b);
    const bool negative = signOf(a) != signOf(b);
    if (isInfinite(a)) return isInfinite(b) ? indefinite() : infinity(negative);
    if (isInfinite(b)) return zero(negative);
    if (isZero(b)) return isZero(a) ? indefinite() : infinity(negative);
    if (isZero(a)) return zero(negative);
    const Unpacked ua = unpack(a);
    const Unpacked ub = unpack(b);
    // q = a * 2^64 / b lies in (2^63, 2^65): 64 or 65 significant bits.
    const u128 numerator = fromHalves(ua.significand, 0);
    const u128 quotient = numerator / ub.significand;
    const u128 remainder = numerator - quotient * ub.significand;
    std::int32_t exponent = ua.exponent - ub.exponent + exponentBias;
    std::uint64_t significand;
    std::uint64_t extra;
    if (high(quotient) != 0) {
        significand = low(quotient >> 1);
        extra = ((low(quotient) & 1) != 0 ? halfway : 0) | (remainder != 0 ? 1 : 0);
    } else {
        --exponent;
        significand = low(quotient);
        const u128 twice = remainder << 1;
        const bool roundBit = twice >= ub.significand;
        const u128 rest = roundBit ? twice - ub.significand : twice;
        extra = (roundBit ? halfway : 0) | (rest != 0 ? 1 : 0);
    }
    return roundPack(negative, exponent, significand, extra);
}

Extended squareRoot(Extended a) noexcept {
    if (isNaN(a)) return quieted(a);
    if (isZero(a)) return a;
    if (signOf(a)) return indefinite();
    if (isInfinite(a)) return a;
    const Unpacked u = unpack(a);
    // value = significand * 2^k; an even power of two is split off so that
    // the root of the remaining 128-bit integer has 64 bits.
    const std::int32_t k = u.exponent - exponentBias - 63;
    const bool even = (k & 1) == 0;
    const u128 radicand = static_cast<u128>(u.significand) << (even ? 64 : 63);
    const std::int32_t half = (even ? k - 64 : k - 63) / 2;
    // Bit by bit: root = floor(sqrt(radicand)), rest = radicand - root^2.
    u128 rest = radicand;
    u128 root = 0;
    u128 bit = static_cast<u128>(1) << 126;
    while (bit > rest) bit >>= 2;
    while (bit != 0) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    // A root is never exactly halfway: (r + 1/2)^2 is no integer. It lies
    // above the half when rest > r.
    const std::uint64_t extra = rest == 0 ? 0 : (rest > root ? halfway | 1 : 1);
    return roundPack(false, half + exponentBias + 63, low(root), extra);
}

bool less(Extended a, Extended b) noexcept {
    if (isNaN(a) || isNaN(b)) return false;
    if (isZero(a) && isZero(b)) return false;
    if (signOf(a) != signOf(b)) return signOf(a);
    const u128 ka = fromHalves(static_cast<std::uint64_t>(exponentOf(a)), a.significand);
    const u128 kb = fromHalves(static_cast<std::uint64_t>(exponentOf(b)), b.significand);
    return signOf(a) ? kb < ka : ka < kb;
}

Extended fromFloat(float value) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t exponent = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    const std::uint16_t sign = signField(negative);
    if (exponent == 0xFF) {
        if (fraction == 0) return infinity(negative);
        return {integerBit | quietBit | (static_cast<std::uint64_t>(fraction) << 40),
                static_cast<std::uint16_t>(sign | maxExponent)};
    }
    if (exponent == 0) {
        if (fraction == 0) return zero(negative);
        const int shift = __builtin_clzll(fraction);
        return {static_cast<std::uint64_t>(fraction) << shift,
                static_cast<std::uint16_t>(sign | (exponentBias - 86 - shift))};
    }
    return {static_cast<std::uint64_t>(fraction | 0x800000u) << 40,
            static_cast<std::uint16_t>(sign | (exponent - 127 + exponentBias))};
}

Extended fromInteger(std::int32_t value) noexcept {
    if (value == 0) return zero(false);
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                                             : static_cast<std::uint64_t>(value);
    const int shift = __builtin_clzll(magnitude);
    return {magnitude << shift, static_cast<std::uint16_t>(signField(negative) | (exponentBias + 63 - shift))};
}

Extended fromUnsigned(std::uint64_t value) noexcept {
    if (value == 0) return zero(false);
    const int shift = __builtin_clzll(value);
    return {value << shift, static_cast<std::uint16_t>(exponentBias + 63 - shift)};
}

float toFloat(Extended value) noexcept {
    const std::uint32_t sign = signOf(value) ? 0x80000000u : 0u;
    std::uint32_t bits;
    if (isNaN(value)) {
        bits = sign | 0x7FC00000u | static_cast<std::uint32_t>((value.significand >> 40) & 0x3FFFFF);
    } else if (isInfinite(value)) {
        bits = sign | 0x7F800000u;
    } else if (isZero(value)) {
        bits = sign;
    } else {
        const Unpacked u = unpack(value);
        const std::int32_t exponent = u.exponent - exponentBias + 127;  // of the single
        if (exponent > 254) {
            bits = sign | 0x7F800000u;
        } else if (exponent >= 1) {
            std::uint64_t m = u.significand >> 40;
            if (roundsUp(m, u.significand << 24)) ++m;
            // m holds the integer bit: it adds 1 to the exponent field, and a
            // carry out of the significand one more.
            const std::uint64_t magnitude = (static_cast<std::uint64_t>(exponent - 1) << 23) + m;
            bits = sign | (magnitude >= 0x7F800000u ? 0x7F800000u : static_cast<std::uint32_t>(magnitude));
        } else {
            // Subnormal single: value = m * 2^-149.
            const std::int32_t shift = 41 - exponent;
            std::uint64_t m = 0;
            std::uint64_t rest = 0;
            if (shift < 64) {
                m = u.significand >> shift;
                rest = u.significand << (64 - shift);
            } else if (shift == 64) {
                rest = u.significand;
            } else {
                rest = 1;  // below half the smallest subnormal
            }
            if (roundsUp(m, rest)) ++m;
            bits = sign | static_cast<std::uint32_t>(m);  // 2^23 is the smallest normal
        }
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::int32_t toInteger32(Extended value) noexcept {
    if (!isFinite(value)) return INT32_MIN;
    if (isZero(value)) return 0;
    const Unpacked u = unpack(value);
    const std::int32_t e = u.exponent - exponentBias;  // value in [2^e, 2^(e+1))
    if (e >= 31) return INT32_MIN;
    std::uint64_t magnitude;
    if (e < -1) {
        magnitude = 0;
    } else if (e == -1) {
        magnitude = u.significand > halfway ? 1 : 0;
    } else {
        magnitude = u.significand >> (63 - e);
        if (roundsUp(magnitude, u.significand << (e + 1))) ++magnitude;
    }
    if (u.negative) {
        return magnitude > 0x80000000u ? INT32_MIN : static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    return magnitude > 0x7FFFFFFFu ? INT32_MIN : static_cast<std::int32_t>(magnitude);
}

#if LDBL_MANT_DIG == 64

Extended fromLongDouble(long double value) noexcept {
    Extended x;
    std::memcpy(&x.significand, &value, 8);
    std::memcpy(&x.signExponent, reinterpret_cast<const char*>(&value) + 8, 2);
    // Every result of the x87 unit is canonical; the other encodings
    // (unnormals, pseudo-denormals, pseudo-infinities and pseudo-NaNs) are
    // passed on as they are, and the operations take them without harm, as
    // the number text's fuzz target checks.
    return x;
}

long double toLongDouble(Extended value) noexcept {
    long double x = 0.0L;
    std::memcpy(&x, &value.significand, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &value.signExponent, 2);
    return x;
}

#endif

}  // namespace autocor::soft
