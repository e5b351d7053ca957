// 128-bit unsigned integers: the compiler's unsigned __int128 where it has
// one, else Portable128, two 64-bit halves with the same operations and the
// same results (arithmetic modulo 2^128). Unsigned128 is the one the code
// uses; AUTOCOR_PORTABLE_128 takes Portable128 on a host that has both (to
// test and measure it). The tests compare the two operation by operation.
//
// Portable128 converts implicitly from any integer (modulo 2^128) and
// explicitly to the narrower ones (the low bits), as the built-in type does.
// Shift counts lie in 0..127; a divisor is non-zero. Portable128 asserts
// both, as the built-in type cannot.
#pragma once

#include <bit>
#include <cassert>
#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace autocor {

class Portable128 {
public:
    constexpr Portable128() noexcept = default;
    template <std::integral T>
    constexpr Portable128(T v) noexcept  // NOLINT: as the built-in type converts
        : high_(signFill(v)), low_(static_cast<std::uint64_t>(v)) {}
    static constexpr Portable128 fromHalves(std::uint64_t high, std::uint64_t low) noexcept {
        Portable128 x;
        x.high_ = high;
        x.low_ = low;
        return x;
    }

    constexpr std::uint64_t high() const noexcept { return high_; }
    constexpr std::uint64_t low() const noexcept { return low_; }
    template <std::integral T>
    explicit constexpr operator T() const noexcept { return static_cast<T>(low_); }
    explicit constexpr operator bool() const noexcept { return (high_ | low_) != 0; }

    // 64 x 64 -> 128 bits, on 32-bit halves.
    static constexpr Portable128 product(std::uint64_t a, std::uint64_t b) noexcept {
        const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
        const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        // Below 2^64: (2^32 - 1) + (2^32 - 1) + (2^32 - 1)^2.
        const std::uint64_t middle = (p00 >> 32) + (p10 & 0xFFFFFFFFu) + p01;
        return fromHalves(p11 + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu));
    }

    friend constexpr Portable128 operator+(Portable128 a, Portable128 b) noexcept {
        const std::uint64_t low = a.low_ + b.low_;
        return fromHalves(a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low);
    }
    friend constexpr Portable128 operator-(Portable128 a, Portable128 b) noexcept {
        return fromHalves(a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_);
    }
    friend constexpr Portable128 operator*(Portable128 a, Portable128 b) noexcept {
        const Portable128 p = product(a.low_, b.low_);
        return fromHalves(p.high_ + a.high_ * b.low_ + a.low_ * b.high_, p.low_);
    }
    friend constexpr Portable128 operator<<(Portable128 a, int n) noexcept {
        assert(n >= 0 && n < 128);
        if (n == 0) return a;
        if (n >= 64) return fromHalves(a.low_ << (n - 64), 0);
        return fromHalves((a.high_ << n) | (a.low_ >> (64 - n)), a.low_ << n);
    }
    friend constexpr Portable128 operator>>(Portable128 a, int n) noexcept {
        assert(n >= 0 && n < 128);
        if (n == 0) return a;
        if (n >= 64) return fromHalves(0, a.high_ >> (n - 64));
        return fromHalves(a.high_ >> n, (a.low_ >> n) | (a.high_ << (64 - n)));
    }
    template <std::integral T>
    friend constexpr Portable128 operator<<(Portable128 a, T n) noexcept { return a << static_cast<int>(n); }
    template <std::integral T>
    friend constexpr Portable128 operator>>(Portable128 a, T n) noexcept { return a >> static_cast<int>(n); }
    friend constexpr Portable128 operator&(Portable128 a, Portable128 b) noexcept {
        return fromHalves(a.high_ & b.high_, a.low_ & b.low_);
    }
    friend constexpr Portable128 operator|(Portable128 a, Portable128 b) noexcept {
        return fromHalves(a.high_ | b.high_, a.low_ | b.low_);
    }
    friend constexpr Portable128 operator^(Portable128 a, Portable128 b) noexcept {
        return fromHalves(a.high_ ^ b.high_, a.low_ ^ b.low_);
    }
    friend constexpr Portable128 operator~(Portable128 a) noexcept { return fromHalves(~a.high_, ~a.low_); }
    friend constexpr Portable128 operator/(Portable128 a, Portable128 b) noexcept {
        Portable128 remainder;
        return divide(a, b, remainder);
    }
    friend constexpr Portable128 operator%(Portable128 a, Portable128 b) noexcept {
        Portable128 remainder;
        divide(a, b, remainder);
        return remainder;
    }
    friend constexpr bool operator==(Portable128 a, Portable128 b) noexcept = default;
    friend constexpr auto operator<=>(Portable128 a, Portable128 b) noexcept {
        return a.high_ != b.high_ ? a.high_ <=> b.high_ : a.low_ <=> b.low_;
    }

    constexpr Portable128& operator+=(Portable128 b) noexcept { return *this = *this + b; }
    constexpr Portable128& operator-=(Portable128 b) noexcept { return *this = *this - b; }
    constexpr Portable128& operator*=(Portable128 b) noexcept { return *this = *this * b; }
    constexpr Portable128& operator|=(Portable128 b) noexcept { return *this = *this | b; }
    constexpr Portable128& operator&=(Portable128 b) noexcept { return *this = *this & b; }
    constexpr Portable128& operator<<=(int n) noexcept { return *this = *this << n; }
    constexpr Portable128& operator>>=(int n) noexcept { return *this = *this >> n; }

    // The quotient a / b and the remainder, b non-zero.
    static constexpr Portable128 divide(Portable128 a, Portable128 b, Portable128& remainder) noexcept {
        assert((b.high_ | b.low_) != 0);
        if ((a.high_ | b.high_) == 0) {
            remainder = a.low_ % b.low_;
            return a.low_ / b.low_;
        }
        if (b.high_ == 0) {
            // Two steps of a 128 / 64 division, each with a quotient of 64 bits.
            const bool narrow = a.high_ < b.low_;  // a quotient of 64 bits
            const std::uint64_t quotientHigh = narrow ? 0 : a.high_ / b.low_;
            std::uint64_t rest;
            const std::uint64_t quotientLow = divideWide(narrow ? a.high_ : a.high_ % b.low_, a.low_, b.low_, rest);
            remainder = rest;
            return fromHalves(quotientHigh, quotientLow);
        }
        if (a < b) {
            remainder = a;
            return 0;
        }
        // The quotient has at most 64 bits. With b normalised to its top
        // 64 bits, the quotient of (a >> 1) by them, shifted back, is the
        // quotient or one above it (the divisor's dropped bits only lower it).
        const int n = countLeadingZeros(b.high_);
        const std::uint64_t top = (b << n).high_;
        const Portable128 half = a >> 1;
        std::uint64_t unused;
        std::uint64_t q = divideWide(half.high_, half.low_, top, unused);
        q >>= 63 - n;
        if (q != 0) --q;
        Portable128 rest = a - b * Portable128(q);
        if (rest >= b) {
            ++q;
            rest -= b;
        }
        remainder = rest;
        return q;
    }

private:
    template <std::integral T>
    static constexpr std::uint64_t signFill(T v) noexcept {
        if constexpr (std::is_signed_v<T>) {
            return v < 0 ? ~std::uint64_t{0} : 0;
        } else {
            return 0;
        }
    }

    static constexpr int countLeadingZeros(std::uint64_t x) noexcept { return std::countl_zero(x); }

    // (high * 2^64 + low) / divisor for high < divisor: the quotient fits in
    // 64 bits. The long division of the normalised numbers in two 32-bit
    // digits, each estimated from the divisor's top digit and corrected.
    static constexpr std::uint64_t divideWide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                                              std::uint64_t& remainder) noexcept {
        assert(high < divisor);
        constexpr std::uint64_t base = std::uint64_t{1} << 32;
        const int s = countLeadingZeros(divisor);
        divisor <<= s;
        const std::uint64_t d1 = divisor >> 32, d0 = divisor & 0xFFFFFFFFu;
        const std::uint64_t numerator = s == 0 ? high : (high << s) | (low >> (64 - s));
        const std::uint64_t lowShifted = low << s;
        const std::uint64_t n1 = lowShifted >> 32, n0 = lowShifted & 0xFFFFFFFFu;

        std::uint64_t q1 = numerator / d1;
        std::uint64_t r = numerator - q1 * d1;
        while (q1 >= base || q1 * d0 > base * r + n1) {
            --q1;
            r += d1;
            if (r >= base) break;
        }
        const std::uint64_t middle = numerator * base + n1 - q1 * divisor;

        std::uint64_t q0 = middle / d1;
        r = middle - q0 * d1;
        while (q0 >= base || q0 * d0 > base * r + n0) {
            --q0;
            r += d1;
            if (r >= base) break;
        }
        remainder = (middle * base + n0 - q0 * divisor) >> s;
        return q1 * base + q0;
    }

    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
};

#if defined(__SIZEOF_INT128__) && !AUTOCOR_PORTABLE_128
__extension__ typedef unsigned __int128 Unsigned128;
#else
using Unsigned128 = Portable128;
#endif

// The top and bottom 64 bits, and the leading zeros (128 for 0), of either type.
constexpr std::uint64_t highHalf(Unsigned128 x) noexcept { return static_cast<std::uint64_t>(x >> 64); }
constexpr std::uint64_t lowHalf(Unsigned128 x) noexcept { return static_cast<std::uint64_t>(x); }
constexpr Unsigned128 fromHalves(std::uint64_t high, std::uint64_t low) noexcept {
    return (static_cast<Unsigned128>(high) << 64) | low;
}
// a * b in full.
constexpr Unsigned128 wideProduct(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__) && !AUTOCOR_PORTABLE_128
    return static_cast<Unsigned128>(a) * b;
#else
    return Portable128::product(a, b);
#endif
}
inline int leadingZeros(Unsigned128 x) noexcept {
    const std::uint64_t high = highHalf(x);
    if (high != 0) return __builtin_clzll(high);
    const std::uint64_t low = lowHalf(x);
    return low == 0 ? 128 : 64 + __builtin_clzll(low);
}

}  // namespace autocor
