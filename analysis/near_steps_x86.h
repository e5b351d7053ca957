// The near-step kernel of near_steps.h in x86 intrinsics, for the vectors of
// `Isa` (near_steps_avx2.cpp, near_steps_avx512.cpp). Included only by files
// compiled for those vectors; everything here is static (internal linkage),
// so no function compiled for AVX2 or AVX-512 can stand in for a plain one.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "analysis/near_steps.h"

namespace autocor {

// The steps of the chains of Isa::width * Group lanes over all passes, the
// group's sums in registers from the first pass to the last; the lanes
// whose steps failed the test, as bits from bit 0.
template <class Isa, int Group>
static inline std::uint32_t nearGroup(const double* earlier, const double* later, float* sums, std::uint64_t passes) noexcept {
    using Doubles = typename Isa::Doubles;
    using Failures = typename Isa::Failures;
    constexpr int width = Isa::width;
    Doubles s[Group];
    Failures failed[Group];
    for (int g = 0; g < Group; ++g) {
        s[g] = Isa::fromSingles(sums + g * width);
        failed[g] = Isa::noFailures();
    }
    const Doubles scaleDistance = Isa::splat(0x1p24);
    const Doubles scaleMargin = Isa::splat(0x1p-25);
    const Doubles belowPower = Isa::splat(1 - 0x1p-30);
    for (std::uint64_t j = 0; j < passes; ++j) {
        const Doubles b = Isa::splat(earlier[j]);
#pragma GCC unroll 8
        for (int g = 0; g < Group; ++g) {
            const Doubles product = Isa::multiply(Isa::load(later + j + g * width), b);
            const Doubles y = Isa::add(s[g], product);
            const Doubles candidate = Isa::throughSingle(y);
            const Doubles size = Isa::add(Isa::magnitude(s[g]), Isa::magnitude(product));
            const Doubles test = Isa::add(Isa::multiply(Isa::magnitude(Isa::subtract(y, candidate)), scaleDistance),
                                          Isa::multiply(size, scaleMargin));
            const Doubles power = Isa::powerOfTwo(Isa::multiply(candidate, belowPower));
            failed[g] = Isa::orNotLess(failed[g], test, power);
            s[g] = candidate;
        }
    }
    std::uint32_t lanes = 0;
    for (int g = 0; g < Group; ++g) {
        Isa::toSingles(sums + g * width, s[g]);
        lanes |= Isa::bits(failed[g]) << (g * width);
    }
    return lanes;
}

template <class Isa, int Group>
static inline std::uint32_t nearStepsX86(const double* earlier, const double* later, float* sums,
                                  std::uint64_t passes) noexcept {
    constexpr int lanes = Isa::width * Group;
    static_assert(nearLanes % lanes == 0);
    std::uint32_t failed = 0;
    for (std::uint32_t first = 0; first < nearLanes; first += lanes) {
        failed |= nearGroup<Isa, Group>(earlier, later + first, sums + first, passes) << first;
    }
    return failed;
}

}  // namespace autocor
