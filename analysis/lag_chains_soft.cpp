// The chains in the software arithmetic, on every host.
//
// A step is the software arithmetic's multiply, add and store, specialised:
// the deviations are unpacked once for all lags, and within the range a
// chain meets no step needs the general code's range checks. The product of
// two deviations is a 64 x 64 -> 128-bit multiply rounded to 64 bits; the
// deviations lie between 2^-150 and 2^129, so the product never leaves the
// normal extended range. The running sum is kept unpacked too (a single: 24
// significant bits). The general step (step()) adds the two aligned
// significands exactly in 128 bits, rounds to 64 bits and then to the
// single, as the statement does; a sum that leaves the normal singles goes
// through the general store. The eight chains of a pass advance in lock step
// through the common case (commonStep()), without a branch, and fall back
// to the general step for the few steps outside it.
#include "analysis/lag_chains.h"

#include "runtime/soft_extended.h"

namespace autocor {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t halfway = std::uint64_t{1} << 63;
// The exponent of a zero sum: far below anything it meets, so that the
// alignment shifts it out entirely.
constexpr std::int32_t zeroExponent = -(1 << 20);

// A chain's lagProductSum, unpacked like a deviation; `dead` once it has
// overflowed (the engine then replays the lag by its statements).
struct Sum {
    std::uint64_t significand;
    std::int32_t exponent;
    std::uint32_t negative;
    bool dead;
};

Sum unpackSingle(float value) noexcept {
    const soft::Extended x = soft::fromFloat(value);
    if (!soft::isFinite(x)) return {0, zeroExponent, 0, true};
    if (x.significand == 0) return {0, zeroExponent, soft::signOf(x) ? 1u : 0u, false};
    return {x.significand, soft::exponentOf(x) - soft::exponentBias, soft::signOf(x) ? 1u : 0u, false};
}

float packSingle(const Sum& s) noexcept {
    if (s.dead) return soft::toFloat(soft::infinity(false));
    if (s.significand == 0) return soft::toFloat(soft::zero(s.negative != 0));
    return soft::toFloat({s.significand, static_cast<std::uint16_t>((s.negative << 15) |
                                                                     static_cast<std::uint32_t>(s.exponent + soft::exponentBias))});
}

inline std::uint64_t roundIncrement(std::uint64_t kept, std::uint64_t rest) noexcept {
    return static_cast<std::uint64_t>(rest > halfway) | (static_cast<std::uint64_t>(rest == halfway) & kept);
}

// mask (all ones or 0) ? a : b, without a branch.
inline std::uint64_t select(std::uint64_t mask, std::uint64_t a, std::uint64_t b) noexcept {
    return b ^ ((a ^ b) & mask);
}

// The store of a sum that leaves the normal single range, by the general code.
void storeOutOfRange(Sum& s, std::uint64_t significand, std::int32_t exponent, std::uint32_t negative) noexcept {
    const std::int32_t biased = exponent + soft::exponentBias;
    const float single = soft::toFloat({significand, static_cast<std::uint16_t>((negative << 15) | static_cast<std::uint32_t>(biased))});
    s = unpackSingle(single);
}

using Deviation = SoftChains::Deviation;

[[gnu::always_inline]] inline void step(const Deviation& later, const Deviation& earlier, Sum& s) noexcept {
    const u128 product = static_cast<u128>(later.significand) * earlier.significand;
    std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
    std::uint64_t low = static_cast<std::uint64_t>(product);
    const std::uint32_t productNegative = later.negative ^ earlier.negative;
    if (__builtin_expect(high == 0, 0)) {
        // A zero deviation: x + 0 is x; only a zero sum changes: -0 + -0
        // stays -0, else +0.
        if (s.significand == 0) s.negative &= productNegative;
        return;
    }
    // The product rounded to 64 bits: normalised by one bit if need be, then
    // rounded on the low half.
    const auto top = static_cast<std::uint32_t>(high >> 63);
    const unsigned normalise = top ^ 1u;
    high = (high << normalise) | ((low >> 63) & normalise);
    low <<= normalise;
    std::int32_t pExponent = later.exponent + earlier.exponent + static_cast<std::int32_t>(top);
    high += roundIncrement(high & 1, low);
    if (__builtin_expect(high == 0, 0)) {
        high = halfway;
        ++pExponent;
    }

    // The exact sum as a 128-bit number in two halves: the operand of the
    // larger exponent at bit 125, the other shifted right to its place with
    // the bits it loses kept as a sticky 1, added or subtracted; then
    // normalised and rounded to 64 bits.
    // Selections by masks, not branches: which operand is the larger and
    // the signs of the products follow no pattern a branch could learn.
    const std::int32_t difference = pExponent - s.exponent;
    const std::uint64_t productLarger = 0 - static_cast<std::uint64_t>(difference >= 0);
    const std::uint64_t large = select(productLarger, high, s.significand);
    const std::uint64_t small = select(productLarger, s.significand, high);
    const auto largeExponent = static_cast<std::int32_t>(
        select(productLarger, static_cast<std::uint32_t>(pExponent), static_cast<std::uint32_t>(s.exponent)));
    const auto largeNegative = static_cast<std::uint32_t>(select(productLarger, productNegative, s.negative));
    const auto shift = static_cast<std::uint32_t>(difference >= 0 ? difference : -difference);
    const std::uint64_t largeHigh = large >> 2;
    const std::uint64_t largeLow = large << 62;
    std::uint64_t smallHigh;
    std::uint64_t smallLow;
    if (__builtin_expect(shift <= 62, 1)) {  // nothing is lost
        smallHigh = (small >> 1) >> (1 + shift);
        smallLow = small << (62 - shift);
    } else {
        const std::uint32_t t = shift - 62;
        smallHigh = 0;
        smallLow = t < 64 ? (small >> t) | static_cast<std::uint64_t>((small << (64 - t)) != 0)
                          : static_cast<std::uint64_t>(small != 0);
    }
    // Both the sum and the difference, one taken.
    const std::uint64_t sumLow = largeLow + smallLow;
    const std::uint64_t sumHigh = largeHigh + smallHigh + static_cast<std::uint64_t>(sumLow < largeLow);
    const std::uint64_t differenceLow = largeLow - smallLow;
    const std::uint64_t differenceHigh = largeHigh - smallHigh - static_cast<std::uint64_t>(largeLow < smallLow);
    const std::uint64_t subtracting = 0 - static_cast<std::uint64_t>(productNegative ^ s.negative);
    std::uint64_t totalLow = select(subtracting, differenceLow, sumLow);
    std::uint64_t totalHigh = select(subtracting, differenceHigh, sumHigh);
    std::uint32_t negative = largeNegative;
    if (__builtin_expect((totalHigh >> 63) != 0, 0)) {
        // Equal exponents, the other significand the larger: negate.
        totalLow = 0 - totalLow;
        totalHigh = 0 - totalHigh - static_cast<std::uint64_t>(totalLow != 0);
        negative ^= 1u;
    }
    std::int32_t exponent = largeExponent + 2;
    if (__builtin_expect(totalHigh == 0, 0)) {  // deep cancellation
        if (totalLow == 0) {  // exact: +0
            s = {0, zeroExponent, 0, s.dead};
            return;
        }
        totalHigh = totalLow;
        totalLow = 0;
        exponent -= 64;
    }
    const int lz = __builtin_clzll(totalHigh);
    std::uint64_t r = (totalHigh << lz) | ((totalLow >> 1) >> (63 - lz));
    const std::uint64_t rest = totalLow << lz;
    exponent -= lz;
    r += roundIncrement(r & 1, rest);
    if (__builtin_expect(r == 0, 0)) {
        r = halfway;
        ++exponent;
    }

    // The store to a single.
    if (__builtin_expect(static_cast<std::uint32_t>(exponent + 126) > 253u, 0)) {  // outside -126 .. 127
        const bool dead = s.dead;
        storeOutOfRange(s, r, exponent, negative);
        s.dead |= dead;
        return;
    }
    std::uint64_t m = r >> 40;
    m += roundIncrement(m & 1, r << 24);
    const auto carry = static_cast<std::uint32_t>(m >> 24);
    m >>= carry;
    exponent += static_cast<std::int32_t>(carry);
    if (__builtin_expect(exponent > 127, 0)) {
        s = {0, zeroExponent, 0, true};
        return;
    }
    s.significand = m << 40;
    s.exponent = exponent;
    s.negative = negative;
}

}  // namespace

SoftChains::Deviation SoftChains::deviationOf(float sample, float mean) noexcept {
    const soft::Extended d = soft::subtract(soft::fromFloat(sample), soft::fromFloat(mean));
    if (d.significand == 0) return {0, 0, soft::signOf(d) ? 1u : 0u};
    // The difference of two singles is never subnormal in the extended format.
    return {d.significand, soft::exponentOf(d) - soft::exponentBias, soft::signOf(d) ? 1u : 0u};
}

float SoftChains::chainStep(const Deviation& later, const Deviation& earlier, float productSum) noexcept {
    Sum s = unpackSingle(productSum);
    step(later, earlier, s);
    return packSingle(s);
}

// One pass of the eight chains in lock step, without a branch, in 64-bit
// arithmetic. The common case of a step, once a chain has run for a while:
// the sum lies two or more binades above the product and keeps its binade.
// Counted in units of the last bit of the sum's 64-bit significand A, the
// product is q + f, q its whole units and f the fraction of a unit (64 bits);
// the result rounded to 64 bits is A + q rounded by f, a difference being the
// sum with -(q + f) in two's complement. A zero product leaves the sum as it
// is. A step outside this case (the product as large or larger, a product
// 2^64 times smaller, a carry into another binade, a sum leaving the normal
// singles, a zero product on a zero sum) is flagged and then taken by the
// general step from the chain's old state.
struct Lanes {
    std::uint64_t significand[lagsPerPass];
    std::int32_t exponent[lagsPerPass];
    std::uint32_t negative[lagsPerPass];
};

// The increment that rounds `kept` to nearest, ties to even, by the rest: the
// carry out of rest + 2^63 - 1 + (kept & 1).
inline std::uint64_t roundCarry(std::uint64_t kept, std::uint64_t rest) noexcept {
    std::uint64_t ignored;
    return static_cast<std::uint64_t>(__builtin_add_overflow(rest, (halfway - 1) + (kept & 1), &ignored));
}

[[gnu::always_inline]] inline std::uint32_t commonStep(const Deviation& later, const Deviation& earlier,
                                                        const Lanes& from, Lanes& to, std::uint32_t l) noexcept {
    const u128 product = static_cast<u128>(later.significand) * earlier.significand;
    const auto top = static_cast<std::uint32_t>(product >> 127);
    // The product's 64 bits and the bits below them.
    const u128 normalised = product << (top ^ 1u);
    std::uint64_t p = static_cast<std::uint64_t>(normalised >> 64);
    const auto below = static_cast<std::uint64_t>(normalised);
    const std::int32_t pExponent = later.exponent + earlier.exponent + static_cast<std::int32_t>(top);
    const bool zeroProduct = p == 0;
    p += roundCarry(p, below);
    const std::uint32_t productNegative = later.negative ^ earlier.negative;

    const std::uint64_t a = from.significand[l];
    const std::int32_t sExponent = from.exponent[l];
    const std::uint32_t sNegative = from.negative[l];
    const auto shift = static_cast<std::uint32_t>(sExponent - pExponent);
    // Not 2 to 63 binades below the sum, or a carry out of the product's rounding.
    std::uint32_t special = static_cast<std::uint32_t>(shift - 2 > 61) | static_cast<std::uint32_t>(p == 0);
    const std::uint32_t count = shift & 63;
    std::uint64_t whole = p >> count;
    std::uint64_t fraction = (p << (63 - count)) << 1;
    const std::uint64_t subtracting = 0 - static_cast<std::uint64_t>(productNegative ^ sNegative);
    whole = (whole ^ subtracting) + (subtracting & static_cast<std::uint64_t>(fraction == 0));
    fraction = (fraction ^ subtracting) + (subtracting & 1);
    std::uint64_t t;
    const bool carry = __builtin_add_overflow(a, whole, &t);
    // A sum must not carry, a difference must (no borrow); both must stay in
    // the sum's binade.
    special |= static_cast<std::uint32_t>(carry != (subtracting != 0)) | static_cast<std::uint32_t>((t >> 63) ^ 1);
    const std::uint64_t r = t + roundCarry(t, fraction);
    special |= static_cast<std::uint32_t>(r == 0);

    // The store to a single; a carry into the next binade is not the common case.
    std::uint64_t rounded;
    special |= static_cast<std::uint32_t>(__builtin_add_overflow(r, (std::uint64_t{1} << 39) - 1 + ((r >> 40) & 1), &rounded));
    const std::uint64_t single = rounded & ~((std::uint64_t{1} << 40) - 1);
    special |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(sExponent + 126) > 253u);

    // A zero product keeps the sum; on a zero sum it is not the common case.
    const std::uint64_t keep = 0 - static_cast<std::uint64_t>(zeroProduct);
    to.significand[l] = select(keep, a, single);
    to.exponent[l] = sExponent;
    to.negative[l] = sNegative;
    special = select(keep, static_cast<std::uint32_t>(a == 0), special);
    return special << l;
}

void SoftChains::advanceEightChains(const Deviation* earlier, const Deviation* later, float* sums,
                                    std::uint64_t passes) noexcept {
    Lanes lanes[2];
    std::uint32_t dead = 0;
    for (std::uint32_t l = 0; l < lagsPerPass; ++l) {
        const Sum s = unpackSingle(sums[l]);
        lanes[0].significand[l] = s.significand;
        lanes[0].exponent[l] = s.exponent;
        lanes[0].negative[l] = s.negative;
        dead |= static_cast<std::uint32_t>(s.dead) << l;
    }
    std::uint32_t current = 0;
    for (std::uint64_t j = 0; j < passes; ++j) {
        const Lanes& from = lanes[current];
        Lanes& to = lanes[current ^ 1];
        std::uint32_t special = 0;
#pragma GCC unroll 8
        for (std::uint32_t l = 0; l < lagsPerPass; ++l) special |= commonStep(later[j + l], earlier[j], from, to, l);
        if (__builtin_expect(special != 0, 0)) {
            for (std::uint32_t l = 0; l < lagsPerPass; ++l) {
                if ((special >> l & 1) == 0) continue;
                Sum s{from.significand[l], from.exponent[l], from.negative[l], false};
                step(later[j + l], earlier[j], s);
                to.significand[l] = s.significand;
                to.exponent[l] = s.exponent;
                to.negative[l] = s.negative;
                dead |= static_cast<std::uint32_t>(s.dead) << l;
            }
        }
        current ^= 1;
    }
    for (std::uint32_t l = 0; l < lagsPerPass; ++l) {
        const Sum s{lanes[current].significand[l], lanes[current].exponent[l], lanes[current].negative[l],
                    (dead >> l & 1) != 0};
        sums[l] = packSingle(s);
    }
}

}  // namespace autocor
