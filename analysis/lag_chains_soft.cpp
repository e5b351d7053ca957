// The chains in the software arithmetic, on every host.
//
// The general step (step()) is the software arithmetic's multiply, add and
// store, specialised: the deviations are unpacked once for all lags, and
// within the range a chain meets no step needs the general code's range
// checks. The product of two deviations is a 64 x 64 -> 128-bit multiply
// rounded to 64 bits; the deviations lie between 2^-150 and 2^129, so the
// product never leaves the normal extended range. The running sum is kept
// unpacked too (a single: 24 significant bits); the sum with the product
// adds the two aligned significands exactly in 128 bits, rounds to 64 bits
// and then to the single, as the statement does, and a sum that leaves the
// normal singles goes through the general store.
//
// Most steps need far less: the lag engine tries them first as near steps in
// IEEE double vectors (near_steps.h) and redoes here only the chains where a
// near step could not be proved.
#include "analysis/lag_chains.h"

#include <cmath>

#include "runtime/soft_extended.h"
#include "runtime/unsigned128.h"

namespace autocor {

namespace {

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
    const Unsigned128 product = wideProduct(later.significand, earlier.significand);
    std::uint64_t high = highHalf(product);
    std::uint64_t low = lowHalf(product);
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
    const std::uint32_t negative = soft::signOf(d) ? 1u : 0u;
    if (d.significand == 0) return {0, 0, negative, 0.0};
    // The difference of two singles is never subnormal in the extended format.
    const std::int32_t exponent = soft::exponentOf(d) - soft::exponentBias;
    // The nearest double (the conversion of a 64-bit integer rounds to
    // nearest; the scaling by a power of two is exact: 2^-150 < |d| < 2^129).
    const double magnitude = std::ldexp(static_cast<double>(d.significand), exponent - 63);
    return {d.significand, exponent, negative, negative != 0 ? -magnitude : magnitude};
}

float SoftChains::chainStep(const Deviation& later, const Deviation& earlier, float productSum) noexcept {
    Sum s = unpackSingle(productSum);
    step(later, earlier, s);
    return packSingle(s);
}

void SoftChains::advanceEightChains(const Deviation* earlier, const Deviation* later, float* sums,
                                    std::uint64_t passes) noexcept {
    for (std::uint32_t l = 0; l < lagsPerPass; ++l) {
        Sum s = unpackSingle(sums[l]);
        for (std::uint64_t j = 0; j < passes; ++j) step(later[j + l], earlier[j], s);
        sums[l] = packSingle(s);
    }
}

}  // namespace autocor
