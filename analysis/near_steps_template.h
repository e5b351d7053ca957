// The near-step kernel of near_steps.h, written once: the step, its test and
// the stretch of passes, over a trait `Vectors` that says how one kind of
// vector does each operation. Each kernel is a file of its own that defines
// its trait in an unnamed namespace and instantiates nearStepsOf once
// (near_steps_portable.cpp, near_steps_avx2.cpp, near_steps_avx512.cpp),
// compiled for its vectors. Everything here is static (internal linkage), so
// no function compiled for AVX2 or AVX-512 can stand in for a plain one; GCC
// inlines all of it into the kernel's one function.
//
// The trait: `Doubles`, a vector of `width` doubles; `Failures`, a lane set;
// and, lane by lane, with each double operation rounded once to nearest:
//   load(p), splat(x)               p[0 .. width - 1]; x in every lane
//   fromSingles(p), toSingles(p, x) from / to width singles (exact both ways
//                                   on singles)
//   add, subtract, multiply         the double operation
//   magnitude(x)                    |x| (the sign bit cleared)
//   powerOfTwo(x)                   x's exponent bits alone: 2^e for |x| in
//                                   [2^e, 2^(e + 1)), 0 for 0, inf for inf
//   throughSingle(x)                the single nearest x, as a double
//   noFailures()                    no lane
//   orNotLess(failed, test, bound)  failed, and the lanes where test < bound
//                                   does not hold (NaN too)
//   bits(failed)                    the lanes as bits from bit 0
#pragma once

#include <cstdint>

#include "analysis/near_steps.h"

namespace autocor {

// The steps of the chains of Vectors::width * Group lanes over all passes, the
// group's sums in registers from the first pass to the last; the lanes whose
// steps failed the test, as bits from bit 0. The names and the step numbers
// are those of the proof in near_steps.h.
template <class Vectors, int Group>
static inline std::uint32_t nearGroup(const double* earlier, const double* later, float* sums,
                                      std::uint64_t passes) noexcept {
    using Doubles = typename Vectors::Doubles;
    using Failures = typename Vectors::Failures;
    constexpr int width = Vectors::width;
    Doubles s[Group];
    Failures failed[Group];
    for (int g = 0; g < Group; ++g) {
        s[g] = Vectors::fromSingles(sums + g * width);
        failed[g] = Vectors::noFailures();
    }
    const Doubles scaleDistance = Vectors::splat(nearDistanceScale);
    const Doubles scaleMargin = Vectors::splat(nearMarginScale);
    const Doubles belowPower = Vectors::splat(nearBelowPower);
    for (std::uint64_t j = 0; j < passes; ++j) {
        const Doubles b = Vectors::splat(earlier[j]);
#pragma GCC unroll 8
        for (int g = 0; g < Group; ++g) {
            const Doubles p = Vectors::multiply(Vectors::load(later + j + g * width), b);  // 2
            const Doubles y = Vectors::add(s[g], p);                                       // 3
            const Doubles f = Vectors::throughSingle(y);                                   // 6
            const Doubles distance = Vectors::magnitude(Vectors::subtract(y, f));
            const Doubles size = Vectors::add(Vectors::magnitude(s[g]), Vectors::magnitude(p));
            const Doubles power = Vectors::powerOfTwo(Vectors::multiply(f, belowPower));  // 7
            const Doubles test = Vectors::add(Vectors::multiply(distance, scaleDistance),
                                              Vectors::multiply(size, scaleMargin));
            failed[g] = Vectors::orNotLess(failed[g], test, power);  // 9
            s[g] = f;
        }
    }
    std::uint32_t lanes = 0;
    for (int g = 0; g < Group; ++g) {
        Vectors::toSingles(sums + g * width, s[g]);
        lanes |= Vectors::bits(failed[g]) << (g * width);
    }
    return lanes;
}

// The kernel (near_steps.h's NearStepKernel): all 32 chains, a group of
// `Group` vectors at a time (as many as the registers hold with the
// temporaries, enough to cover a step's latency: four, for every kernel so
// far; eight vectors of two doubles spilled on x86-64, i386 and arm64).
template <class Vectors, int Group>
static inline std::uint32_t nearStepsOf(const double* earlier, const double* later, float* sums,
                                        std::uint64_t passes) noexcept {
    constexpr int lanes = Vectors::width * Group;
    static_assert(nearLanes % lanes == 0);
    std::uint32_t failed = 0;
    for (std::uint32_t first = 0; first < nearLanes; first += lanes) {
        failed |= nearGroup<Vectors, Group>(earlier, later + first, sums + first, passes) << first;
    }
    return failed;
}

}  // namespace autocor
