// Steps of a lag chain whose near step (analysis/near_steps.h) ends within
// its proved error bound of a halfway point between two singles, on the
// other side from the exact step's 64-bit sum: the double sum y rounds to
// one single and the step's sum R to its neighbour. A near step must decline
// every one of them; with a margin of 3 * 2^-53 of |s| + |p| or less (the
// kernels' is 2^-49, the bound about 2^-51) it would keep the wrong single.
//
// The operands are deviations of singles from one mean, so that a series can
// hold them. For the scale [1, 2) of the deviations, the product and the sum
// (u = 2^-53; D = +1 for roundings away from zero, -1 towards it):
//  - the mean is (m * 2^11 + D * 1023) * 2^-63 with m odd in [4097, 6143]; a
//    sample x in [1, 2) has the deviation x - mean, exact at 64 bits, whose
//    nearest double is x - m * 2^-52, (2^-53 - 2^-63) away in the direction
//    D: nearly half a double's spacing;
//  - the samples X_a * 2^-23 and X_b * 2^-23, with m (X_a + X_b) = 2^22 - D
//    delta (mod 2^23), 1 <= delta <= 7: the doubles' product times 2^52 is
//    64 X_a X_b - m (X_a + X_b) 2^-23 + m^2 2^-52, which lies (1/2 - delta
//    2^-23) of a spacing from the double it rounds to, P * 2^-52, again in
//    the direction D;
//  - the sum s = (2 sigma + 1) * 2^-53 makes s + p a tie, P + sigma + 1/2
//    spacings, which rounds to even; sigma is chosen so that it rounds in
//    the direction D, to Y = H + 2D with H * 2^-52 a halfway point between
//    two singles (H = 2^28 modulo 2^29).
// The four roundings add up to about (a + b + 2) u in the direction D, more
// than the two spacings (4u) between y and the halfway point once a + b > 2
// by more than what is lost to the 2^-63 of the deviations: both samples are
// at least 1 + 2^-7. So R lies on the other side of H, and with a b < 4/3
// the two spacings are more than 3u (|s| + |p|).
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace autocor {

struct NearBoundStep {
    float mean;
    float later;     // the samples whose deviations the step multiplies
    float earlier;
    float sum;       // the step's lagProductSum before it
    float nearSum;   // the single of the near step's double sum
    float exactSum;  // the step's own single, the neighbour of nearSum
    // Samples of this mean whose product is `sum` in a chain's first step
    // (from a sum of 0): deviations of 2^-41 and of sum * 2^41.
    float sumEarlier;
    float sumLater;
};

// A step for the odd meanHigh in [4097, 6143] and delta in [1, 7], the later
// sample from laterFrom * 2^-23 (at least 2^23 + 2^16) up to the earlier
// one; none where no later sample of this mean and delta gives one.
inline std::optional<NearBoundStep> nearBoundStep(std::uint32_t meanHigh, std::uint32_t delta, bool awayFromZero,
                                                  std::uint32_t laterFrom) {
    const std::uint64_t one = std::uint64_t{1} << 23;  // 1 in units of 2^-23
    const std::uint64_t lowest = one + (one >> 7);     // 1 + 2^-7
    const std::uint64_t m = meanHigh;
    const std::uint64_t mask23 = one - 1;
    const std::uint64_t mask29 = (std::uint64_t{1} << 29) - 1;
    // m's inverse modulo 2^23, by Newton's iteration (each step doubles the
    // bits that are right; m is its own inverse modulo 8).
    std::uint64_t inverse = m;
    for (int i = 0; i < 5; ++i) inverse = inverse * (2 - m * inverse) & 0xFFFFFFFFu;
    const std::uint64_t residue = awayFromZero ? (one >> 1) - delta : (one >> 1) + delta;
    const std::uint64_t sumOfBoth = 2 * one + (residue * inverse & mask23);   // X_a + X_b
    const std::uint64_t carried = m * sumOfBoth >> 23;
    const std::uint64_t halfway28 = std::uint64_t{1} << 28;
    for (std::uint64_t xa = laterFrom; xa < sumOfBoth - lowest; ++xa) {
        const std::uint64_t xb = sumOfBoth - xa;
        if (xb >= 2 * one) continue;
        if (3 * xa * xb >= (std::uint64_t{1} << 48)) break;   // a b grows with xa up to xa = xb
        const std::uint64_t p = 64 * xa * xb - carried - (awayFromZero ? 0 : 1);
        const std::uint64_t target = awayFromZero ? halfway28 + 1 : halfway28 - 2;
        const std::uint64_t sigma = (target - p) & mask29;
        if (sigma < (std::uint64_t{1} << 10) || sigma >= (one - 1)) continue;
        const std::uint64_t y = p + sigma + (awayFromZero ? 1 : 0);
        const std::uint64_t h = awayFromZero ? y - 2 : y + 2;
        const std::uint64_t above = (h + halfway28) >> 29;  // the singles on either side, in units of 2^-23
        const std::uint64_t below = (h - halfway28) >> 29;
        if (below <= one || above >= 2 * one) continue;
        const auto meanBits = static_cast<std::int64_t>(m << 11) + (awayFromZero ? 1023 : -1023);
        NearBoundStep step;
        step.mean = std::ldexp(static_cast<float>(meanBits), -63);
        step.later = std::ldexp(static_cast<float>(xa), -23);
        step.earlier = std::ldexp(static_cast<float>(xb), -23);
        step.sum = std::ldexp(static_cast<float>(2 * sigma + 1), -53);
        step.nearSum = std::ldexp(static_cast<float>(awayFromZero ? above : below), -23);
        step.exactSum = std::ldexp(static_cast<float>(awayFromZero ? below : above), -23);
        step.sumEarlier = std::ldexp(static_cast<float>((std::int64_t{1} << 22) + meanBits), -63);
        step.sumLater = std::ldexp(static_cast<float>(2 * sigma + 1), -12);
        return step;
    }
    return std::nullopt;
}

}  // namespace autocor
