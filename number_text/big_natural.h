// Internal to the number text conversions: natural numbers of up to 4,160
// bits, exact, in fixed storage (the conversions allocate nothing). Enough
// for every value the conversions meet: N * 10^t of a text, and the scaled
// values of formatNumber (at most about 3,500 bits). Every operation asserts
// that its result fits: a value beyond the capacity is a fault of the caller,
// never a result.
#pragma once

#include <cassert>
#include <cstdint>

#include "runtime/unsigned128.h"

namespace autocor::detail {

using Natural128 = Unsigned128;

class BigNatural {
public:
    static constexpr int capacity = 130;  // 32-bit limbs, the most a value has

    explicit BigNatural(Natural128 v) noexcept {
        while (v != 0) {
            limbs_[size_++] = static_cast<std::uint32_t>(v);
            v >>= 32;
        }
    }

    bool isZero() const noexcept { return size_ == 0; }

    int bitLength() const noexcept {
        return size_ == 0 ? 0 : 32 * (size_ - 1) + 32 - __builtin_clz(limbs_[size_ - 1]);
    }

    // Bit i (0 is the least significant, i >= 0).
    bool bit(int i) const noexcept {
        assert(i >= 0);
        const int limb = i / 32;
        return limb < size_ && ((limbs_[limb] >> (i % 32)) & 1u) != 0;
    }

    // True when any bit below bit i is set (i >= 0).
    bool anyBelow(int i) const noexcept {
        assert(i >= 0);
        const int whole = i / 32 < size_ ? i / 32 : size_;
        for (int k = 0; k < whole; ++k) {
            if (limbs_[k] != 0) return true;
        }
        return whole < size_ && i % 32 != 0 && (limbs_[whole] & ((1u << (i % 32)) - 1)) != 0;
    }

    void multiplySmall(std::uint32_t m) noexcept {
        std::uint64_t carry = 0;
        for (int k = 0; k < size_; ++k) {
            const std::uint64_t t = std::uint64_t{limbs_[k]} * m + carry;
            limbs_[k] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) {
            assert(size_ < capacity);
            limbs_[size_++] = static_cast<std::uint32_t>(carry);
        }
    }

    // *this + a.
    void addSmall(std::uint32_t a) noexcept {
        std::uint64_t carry = a;
        for (int k = 0; k < size_ && carry != 0; ++k) {
            const std::uint64_t t = std::uint64_t{limbs_[k]} + carry;
            limbs_[k] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) {
            assert(size_ < capacity);
            limbs_[size_++] = static_cast<std::uint32_t>(carry);
        }
    }

    // *this * 10^n, n >= 0.
    void multiplyByPowerOfTen(int n) noexcept {
        assert(n >= 0);
        for (; n >= 9; n -= 9) multiplySmall(1000000000u);
        static constexpr std::uint32_t small[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        if (n > 0) multiplySmall(small[n]);
    }

    // *this * 2^n, n >= 0.
    void shiftLeft(int n) noexcept {
        assert(n >= 0);
        if (size_ == 0 || n == 0) return;
        const int limbs = n / 32;
        const int bits = n % 32;
        // The top limb written is size_ + limbs - 1, or, for a shift by a
        // part of a limb, one more: the storage's spare limb, trimmed again
        // when nothing is carried into it.
        assert(size_ + limbs <= capacity);
        if (bits == 0) {
            for (int k = size_ - 1; k >= 0; --k) limbs_[k + limbs] = limbs_[k];
        } else {
            limbs_[size_ + limbs] = 0;
            for (int k = size_ - 1; k >= 0; --k) {
                limbs_[k + limbs + 1] |= limbs_[k] >> (32 - bits);
                limbs_[k + limbs] = limbs_[k] << bits;
            }
            ++size_;
        }
        for (int k = 0; k < limbs; ++k) limbs_[k] = 0;
        size_ += limbs;
        trim();
        assert(size_ <= capacity);
    }

    // The bits from `from` (inclusive, from >= 0) up to `from + 128`, as a
    // number.
    Natural128 bitsFrom(int from) const noexcept {
        assert(from >= 0);
        Natural128 v = 0;
        for (int i = 127; i >= 0; --i) v = (v << 1) | Natural128(bit(from + i) ? 1u : 0u);
        return v;
    }

    friend int compare(const BigNatural& a, const BigNatural& b) noexcept {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (int k = a.size_ - 1; k >= 0; --k) {
            if (a.limbs_[k] != b.limbs_[k]) return a.limbs_[k] < b.limbs_[k] ? -1 : 1;
        }
        return 0;
    }

    // *this -= b, b <= *this.
    void subtract(const BigNatural& b) noexcept {
        assert(b.size_ <= size_);
        std::int64_t borrow = 0;
        for (int k = 0; k < size_; ++k) {
            std::int64_t t = std::int64_t{limbs_[k]} - (k < b.size_ ? std::int64_t{b.limbs_[k]} : 0) - borrow;
            borrow = t < 0;
            limbs_[k] = static_cast<std::uint32_t>(t + (borrow << 32));
        }
        assert(borrow == 0);  // b was not above *this
        trim();
    }

    // *this / divisor for a quotient below 2^bits (1 <= bits <= 127, divisor
    // non-zero): returns the quotient and leaves the remainder in *this.
    Natural128 divideSmallQuotient(const BigNatural& divisor, int bits) noexcept {
        assert(bits >= 1 && bits <= 127 && !divisor.isZero());
        BigNatural shifted = divisor;
        shifted.shiftLeft(bits - 1);
        Natural128 quotient = 0;
        for (int i = bits - 1; i >= 0; --i) {
            if (compare(*this, shifted) >= 0) {
                subtract(shifted);
                quotient |= static_cast<Natural128>(1) << i;
            }
            shifted.shiftRightOne();
        }
        assert(compare(*this, divisor) < 0);  // the quotient was below 2^bits
        return quotient;
    }

private:
    void shiftRightOne() noexcept {
        for (int k = 0; k < size_; ++k) {
            limbs_[k] = (limbs_[k] >> 1) | (k + 1 < size_ ? limbs_[k + 1] << 31 : 0u);
        }
        trim();
    }

    void trim() noexcept {
        while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    }

    std::uint32_t limbs_[capacity + 1] = {};
    int size_ = 0;
};

}  // namespace autocor::detail
