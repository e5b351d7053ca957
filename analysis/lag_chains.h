// The lag engine's chains of lagProductSum, one step
//   lagProductSum = (samples[lag + index] - mean) * (samples[index] - mean) + lagProductSum
// at a time, from the two deviations: the product and the sum rounded to 64
// bits, the sum stored as a single. Two implementations with the same bits:
// the x87 unit's, and the software arithmetic's, which runs on every host
// and is the one in use where the software arithmetic is (ActiveChains).
#pragma once

#include <cstdint>

namespace autocor {

// Lags whose chains advance together in one pass over the samples.
inline constexpr std::uint32_t lagsPerPass = 8;
// Lags that the lag engine computes as one block: the chains of a near-step
// kernel (near_steps.h), four passes of eight chains for the exact steps.
inline constexpr std::uint32_t lagsPerBlock = 32;

struct SoftChains {
    // sample - mean, the extended difference, unpacked: value = significand *
    // 2^(exponent - 63), the significand normalised (0 for a zero deviation).
    struct Deviation {
        std::uint64_t significand;
        std::int32_t exponent;
        std::uint32_t negative;  // 0 or 1
        double approximate;      // the nearest double, for the common case of a step
    };

    static Deviation deviationOf(float sample, float mean) noexcept;
    // The nearest double, for the near steps.
    static double nearest(const Deviation& d) noexcept { return d.approximate; }
    static float chainStep(const Deviation& later, const Deviation& earlier, float productSum) noexcept;
    // `passes` steps of the eight chains of the lags lag .. lag + 7: for j
    // from 0 to passes - 1 and each l, sums[l] = chainStep(later[j + l],
    // earlier[j], sums[l]), with later = deviations + lag and earlier =
    // deviations. A chain whose sum overflows ends with an infinity.
    static void advanceEightChains(const Deviation* earlier, const Deviation* later, float* sums,
                                   std::uint64_t passes) noexcept;
};

#if !AUTOCOR_SOFT_ARITHMETIC
struct X87Chains {
    // The extended difference held as two doubles whose sum is that value
    // exactly: an extended value loads from memory several times more slowly
    // than two doubles and an add.
    struct Deviation {
        double high;
        double low;
    };

    static Deviation deviationOf(float sample, float mean) noexcept;
    // The nearest double, for the near steps.
    static double nearest(const Deviation& d) noexcept { return d.high; }
    static float chainStep(const Deviation& later, const Deviation& earlier, float productSum) noexcept;
    static void advanceEightChains(const Deviation* earlier, const Deviation* later, float* sums,
                                   std::uint64_t passes) noexcept;
};
using ActiveChains = X87Chains;
#else
using ActiveChains = SoftChains;
#endif

}  // namespace autocor
