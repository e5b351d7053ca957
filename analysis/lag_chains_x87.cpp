// The chains on the x87 unit, in the calling thread's control word.
#include <cmath>
#include <cstdint>

#include "analysis/lag_chains.h"
#include "runtime/arithmetic.h"

namespace autocor {

// `high` is the difference rounded to 53 bits, `low` the rest (at most 11
// significant bits, and no smaller than 2^-212 since the difference of two
// singles is a multiple of 2^-149 when it is not 0): high + low is exact at
// 64 bits.
X87Chains::Deviation X87Chains::deviationOf(float sample, float mean) noexcept {
    const long double difference = static_cast<long double>(sample) - mean;
    const double high = roundToDouble(difference);
    const long double rest = difference - high;  // exact: high is within a factor 2
    // A zero rest keeps the sign of high, so that -0 comes back as -0.
    const double low = rest == 0 ? std::copysign(0.0, high) : roundToDouble(rest);
    return {high, low};
}

namespace {

inline long double extended(const X87Chains::Deviation& d) {
    return static_cast<long double>(d.high) + d.low;
}

}  // namespace

// An overflow of the single gives an infinity, and it stays one for the rest
// of the chain, since every product is finite (the deviations are below
// 2^129, their products below 2^258). A chain step is a load of the stored
// sum, an add, a store to a single and the reload of the next step: about 19
// cycles of latency on current cores, where the eight independent steps of a
// pass issue in about 24 cycles.
float X87Chains::chainStep(const Deviation& later, const Deviation& earlier, float productSum) noexcept {
    const long double product = extended(later) * extended(earlier);
    return roundToSingle(product + productSum);
}

// `passes` steps of the eight chains of the lags lag .. lag + 7: for j from 0
// to passes - 1 and each l, sums[l] = chainStep(later[j + l], earlier[j],
// sums[l]), with later = deviations + lag and earlier = deviations. Each
// chain's steps stay in order; the order among the chains is free. Written in
// assembly so that no compiler keeps a sum in a register (a single must go
// through memory to be rounded) or carries deviations from one pass to the
// next through spilled registers, as both optimisers tried.
void X87Chains::advanceEightChains(const Deviation* earlier, const Deviation* later, float* sums,
                                   std::uint64_t passes) noexcept {
    static_assert(lagsPerPass == 8 && sizeof(Deviation) == 16);
    if (passes == 0) return;
    // The count in a register of the target's width (32 bits on i386).
    auto count = static_cast<std::uintptr_t>(passes);
    __asm__ volatile(
        "1:\n\t"
        "fldl (%[earlier])\n\t"           // st0 = earlier[j]
        "faddl 8(%[earlier])\n\t"
        ".set .Lautocor_lag, 0\n\t"
        ".rept 8\n\t"
        "fldl 16*.Lautocor_lag(%[later])\n\t"     // st0 = later[j + l], st1 = earlier[j]
        "faddl 16*.Lautocor_lag+8(%[later])\n\t"
        "fmul %%st(1), %%st\n\t"                  // the product, rounded to 64 bits
        "fadds 4*.Lautocor_lag(%[sums])\n\t"      // + lagProductSum, rounded to 64 bits
        "fstps 4*.Lautocor_lag(%[sums])\n\t"      // stored as a single
        ".set .Lautocor_lag, .Lautocor_lag+1\n\t"
        ".endr\n\t"
        "fstp %%st(0)\n\t"
        "add $16, %[earlier]\n\t"
        "add $16, %[later]\n\t"
        "dec %[count]\n\t"
        "jnz 1b\n\t"
        : [earlier] "+r"(earlier), [later] "+r"(later), [count] "+r"(count)
        : [sums] "r"(sums)
        : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

}  // namespace autocor
