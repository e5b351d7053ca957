// The lag chains' steps in IEEE double vectors, many chains at once, each
// step kept only where it is proved to give the exact step's bits.
//
// An exact step (lag_chains.h) multiplies two extended deviations and adds
// the stored lagProductSum, both rounded to 64 bits, then stores the sum as
// a single. Its near step takes the deviations' nearest doubles a and b and
// the sum s as a double:
//   y = fl(s + fl(a * b)),  f = the single nearest y.
// y lies within 4.2 * 2^-53 * (|s| + |a * b|) of the exact 64-bit sum R: the
// double product is off the 64-bit product by at most 3.1 * 2^-53 of it, the
// double sum rounds by 2^-53, R by 2^-64. For a normal single f in
// [2^e, 2^(e + 1)), every real number closer to f than 2^(e - 24) rounds to
// f, except just below f = 2^e, where the singles are twice as close and the
// bound is 2^(e - 25). With P the power of two of f * (1 - 2^-30) (2^e, or
// 2^(e - 1) when f is 2^e itself), every real closer to f than P * 2^-24
// rounds to f, and this holds of subnormal singles too (there P * 2^-24 is
// below 2^-150, half their spacing). So when
//   |y - f| + 2^-49 * (|s| + |a * b|) < P * 2^-24,
// which the kernels test as |y - f| * 2^24 + (|s| + |a * b|) * 2^-25 < P
// (exact scalings, y - f exact; the one rounded sum is covered by the margin
// of 2^-49 over 4.2 * 2^-53), R rounds to f and the step's single is f. A
// zero f (P is 0), an infinite one or a NaN fail the test: zeros (whose sign
// the step decides), overflows and the steps of a sum that has overflowed
// are the exact step's. A y near a halfway point between two singles fails
// too, as it must: that is where rounding twice (to 64 bits, then to a
// single) and rounding once part.
//
// A kernel runs the near steps of a block of chains for a stretch of passes
// without looking back, and reports the chains where some step failed the
// test; those chains are then redone by the exact steps (the engine does it
// from the sums it saved), and the others are exact as they stand.
//
// The doubles must be IEEE doubles rounded to nearest, with no flush to zero
// and no fused multiply-add (the build keeps -ffp-contract=off); where a
// thread's mode is otherwise, or where doubles are evaluated wider (i386
// without SSE2), there is no kernel and every step is exact.
#pragma once

#include <cstdint>

namespace autocor {

// The chains a kernel advances together: the lags lag .. lag + 31.
inline constexpr std::uint32_t nearLanes = 32;

// `passes` near steps of the 32 chains of the lags lag .. lag + 31: for j
// from 0 to passes - 1 and each l, sums[l] = near step (later[j + l],
// earlier[j], sums[l]), with later = nearest + lag and earlier = nearest,
// the deviations' nearest doubles. Returns the chains (bit l for lag
// lag + l) in which some step failed the test: their sums are not to be
// used. The other chains' sums are the exact steps'.
using NearStepKernel = std::uint32_t (*)(const double* earlier, const double* later, float* sums,
                                         std::uint64_t passes) noexcept;

// The kernels this build has, by the vectors they use.
enum class NearStepPath : std::uint8_t {
    best,       // the widest this processor offers
    none,       // every step exact
    portable,   // the compiler's vectors of two doubles (NEON, VSX, SSE2, or scalar code)
    avx2,       // four doubles (x86, where the processor has AVX2)
    avx512,     // eight doubles (x86, where the processor has AVX-512F)
};

// The kernel of `path` for this processor, or nullptr where the processor
// or the build has none (`none`, a path the processor lacks, a build whose
// doubles are evaluated wider). Checks this thread's
// floating-point mode: rounding to nearest, and on x86 no flush to zero and
// no denormals taken as zero; otherwise nullptr.
NearStepKernel nearStepKernel(NearStepPath path) noexcept;

// The name of a path, for the benchmark's reports and the tests' names.
const char* nearStepPathName(NearStepPath path) noexcept;

}  // namespace autocor
