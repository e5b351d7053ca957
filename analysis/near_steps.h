// The lag chains' steps in IEEE double vectors, many chains at once, each
// step kept only where it is proved to give the exact step's bits.
//
// An exact step (lag_chains.h) takes the two extended deviations d1 (the
// later sample's) and d2 and the stored lagProductSum s, a single:
//   q = fl64(d1 * d2),  R = fl64(s + q),  the step's single: fl24(R).
// Its near step takes the deviations' nearest doubles:
//   a = fl(d1),  b = fl(d2),  p = fl(a * b),  y = fl(s + p),  f = fl24(y).
// Here fl is rounding to the nearest double, fl64 to 64 significant bits,
// fl24 to the nearest single (its subnormals included, infinite from
// FLT_MAX + 2^103 up), all ties to even; u = 2^-53, v = 2^-64. The
// deviations are 0 or lie between 2^-150 and 2^129 (differences of two
// singles).
//
// The proof, one rounding a step (tests/analysis/near_steps_test.cpp checks
// every step in exact rationals, at powers of two and subnormal sums among
// other cases, that the margin covers E, and that steps whose error comes
// near E beside a halfway point are declined):
//  1. a = d1 (1 + r1), b = d2 (1 + r2), |r1|, |r2| <= u (the r's are the
//     relative roundings): the deviations lie among the normal doubles.
//  2. p = a b (1 + r3), |r3| <= u: |a b| lies between 2^-300 and 2^258, among
//     the normal doubles. With step 1, |p - d1 d2| <= ((1 + u)^3 - 1) |d1 d2|
//     and |d1 d2| <= |p| / (1 - u)^3.
//  3. y = (s + p)(1 + r4), |r4| <= u (a sum of doubles that falls among their
//     subnormals is exact; none overflows, |s| <= FLT_MAX unless s is
//     infinite, and then step 9 fails).
//  4. q = d1 d2 (1 + r5), R = (s + q)(1 + r6), |r5|, |r6| <= v: all of it
//     lies within the extended range.
//  5. y - R = (p - q) + r4 (s + p) - r6 (s + q), so by steps 1 to 4
//       |y - R| <= ((1 + u)^3 - 1 + v) |d1 d2| + u (|s| + |p|) + v (|s| + (1 + v) |d1 d2|)
//               <= E (|s| + |p|),
//       E = u + ((1 + u)^3 - 1 + 2v + v^2) / (1 - u)^3 < 4.001 * 2^-53,
//     in the p that the kernels have, |fl(a * b)| (|s| has u + v <= E).
//  6. The test's terms. f (a single, so a double) is exact; y - f is exact
//     (Sterbenz's lemma where f is normal, as |y - f| <= 2^-24 |f|; where f
//     is subnormal or 0, |y| < 2^-126, y's last place divides 2^-149 and so
//     f, and |y - f| <= |y|, 0 being a single); |y - f| * 2^24 is exact (a
//     power of two, far from overflow); S = fl(|s| + |p|) >= (1 - u)(|s| +
//     |p|) (one rounding of a sum of magnitudes); S * 2^-25 is exact (S is 0
//     or above 2^-300); the test is t = fl(|y - f| * 2^24 + S * 2^-25).
//  7. The bound: P = the power of two of fl(f * (1 - 2^-30)) (its exponent
//     bits). For f in [2^e, 2^(e + 1)), e >= -149 (subnormal singles too):
//     f = 2^e gives 2^e - 2^(e - 30), exactly, and P = 2^(e - 1); a larger f
//     is at least 2^e (1 + 2^-23), so f (1 - 2^-30) and its rounding are
//     at least 2^e, and P = 2^e. f = 0 gives P = 0, an infinite f P = inf.
//  8. Every real x with |x - f| < P * 2^-24 has fl24(x) = f: a normal f's
//     neighbours are 2^(e - 23) away, half of it P * 2^-24, except below
//     f = 2^e, where the neighbour is at least 2^(e - 24) away and P * 2^-24
//     = 2^(e - 25); a subnormal f's neighbours are 2^-149 away and P * 2^-24 <=
//     2^-151; above FLT_MAX (e = 127) the overflow comes at FLT_MAX + 2^103,
//     P * 2^-24 away.
//  9. The test passes where t < P. P is a power of two and rounding is
//     monotone, so then the exact sum is below P too:
//       |y - f| * 2^24 + S * 2^-25 < P,  i.e.  |y - f| + 2^-49 S < P * 2^-24.
//     A NaN t fails, and so do f = 0 (P = 0) and an infinite f (|y - f| is
//     infinite or NaN).
// 10. Then |R - f| <= |R - y| + |y - f| < E (|s| + |p|) + P * 2^-24 - 2^-49
//     (1 - u)(|s| + |p|) <= P * 2^-24, as E < 4.001 * 2^-53 <= 2^-49 (1 - u):
//     by step 8, R rounds to f, and the step's single is f.
// So zeros (whose sign the step decides), overflows and the steps of a sum
// that has overflowed are the exact step's. A y near a halfway point between
// two singles fails too, as it must: that is where rounding twice (to 64
// bits, then to a single) and rounding once part.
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
#include <span>

namespace autocor {

// The chains a kernel advances together: the lags lag .. lag + 31.
inline constexpr std::uint32_t nearLanes = 32;

// The test's constants (steps 6, 7 and 9): |y - f| scaled by 2^24 and |s| +
// |p| by 2^-25, so that the margin is 2^-49 of |s| + |p|; f scaled below its
// power of two where it is one.
inline constexpr double nearDistanceScale = 0x1p24;
inline constexpr double nearMarginScale = 0x1p-25;
inline constexpr double nearBelowPower = 1 - 0x1p-30;

// `passes` near steps of the 32 chains of the lags lag .. lag + 31: for j
// from 0 to passes - 1 and each l, sums[l] = near step (later[j + l],
// earlier[j], sums[l]), with later = nearest + lag and earlier = nearest,
// the deviations' nearest doubles. Returns the chains (bit l for lag
// lag + l) in which some step failed the test: their sums are not to be
// used. The other chains' sums are the exact steps'.
using NearStepKernel = std::uint32_t (*)(const double* earlier, const double* later, float* sums,
                                         std::uint64_t passes) noexcept;

// The paths to a kernel: the kernels of every build, by the vectors they use.
enum class NearStepPath : std::uint8_t {
    best,      // the first of nearStepKernels() that this processor runs
    none,      // every step exact
    portable,  // the compiler's vectors of two doubles (NEON, VSX, SSE2, or scalar code)
    avx2,      // four doubles (x86, where the processor has AVX2)
    avx512,    // eight doubles (x86, where the processor has AVX-512F)
};

// What the kernels' checks read of a processor: on x86 its features as
// CPUID reports them (the operating system's support of their registers
// included); elsewhere nothing, and all of them false.
struct ProcessorFeatures {
    bool sse2 = false;
    bool avx2 = false;
    bool avx512f = false;
};

// This processor's features.
ProcessorFeatures processorFeatures() noexcept;

// A kernel of this build: one row of near_steps.cpp's table.
struct NearStepKernelRow {
    NearStepPath path;
    const char* name;  // for the benchmarks' reports and the tests' names
    // Whether a processor of these features has the kernel's vectors, and
    // the build's doubles round as the proof needs (compiled for any
    // processor of the target).
    bool (*detect)(const ProcessorFeatures& features) noexcept;
    NearStepKernel kernel;
};

// The kernels this build has, the widest first: the one list that `best`,
// the tests, the fuzz target and the benchmarks go through.
std::span<const NearStepKernelRow> nearStepKernels() noexcept;

// The row of `path` (best: the first that serves) that a processor of
// these features runs, whatever the thread's mode; nullptr for none, and
// for `none`. The choice itself, for a processor that the tests describe.
const NearStepKernelRow* nearStepRowFor(NearStepPath path, const ProcessorFeatures& features) noexcept;

// The row of `path` (best: the first that serves) where this processor runs
// it and this thread's floating-point mode is the proof's: rounding to
// nearest, and on x86 no flush to zero and no denormals taken as zero.
// nullptr otherwise, and for `none`.
const NearStepKernelRow* nearStepRow(NearStepPath path) noexcept;

// The kernel of nearStepRow(path), or nullptr.
NearStepKernel nearStepKernel(NearStepPath path) noexcept;

// The name of a path: its row's, "best", "none", or "?" for a kernel this
// build does not have.
const char* nearStepPathName(NearStepPath path) noexcept;

}  // namespace autocor
