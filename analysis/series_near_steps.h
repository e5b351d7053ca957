// The sequential loops of the series analysis in IEEE arithmetic, each step
// kept only where it is proved to give the statement's single, the rest
// left to the statements.
//
// The reading loop's running sum and computeMeanAndSigma's loop, for each
// sample x (mean, x and every stored value a single):
//   sum = fl24(fl64(x + sum)),
//   deviation = fl24(fl64(mean - x)),  square = fl24(fl64(deviation^2)),
//   sumOfSquares = fl24(fl64(square + sumOfSquares)).
// Each is one IEEE operation of single precision, exactly:
//  - A sum or difference of two singles a and b, |a| >= |b|, 2^e the power
//    of two of a normal a: when |b| >= 2^(e - 39), a + b is a multiple of
//    b's last place, at least 2^(e - 62) (2^-149 for a subnormal b, when
//    e < -87), and below 2^(e + 2), so it is exact at 64 bits. Otherwise
//    a + b lies within 2^(e - 39) of a, a single, and its rounding to 64
//    bits within 2^(e - 64) more, while the nearest halfway point between
//    two singles is at least 2^(e - 25) from a: both round to a. A
//    subnormal a makes an exact sum. So fl24(fl64(a + b)) = fl24(a + b),
//    the singles' own sum, its overflow included.
//  - The square of a single has at most 48 significant bits and lies from
//    2^-298 to 2^256: it is exact at 64 bits and in a double, and
//    fl24(fl64(d^2)) is the double d * d rounded to a single.
// A step whose single overflows (infinite) is the first the statements
// fail on; the loop stops before it and the statements take it from there.
//
// computeVariance's loop is the lag loop's chain at lag 0 (the same
// operations):
//   varianceSum = fl24(fl64(fl64(x - mean) * fl64(x - mean)) + varianceSum),
// and takes the near step of analysis/near_steps.h with both deviations the
// same (its proof holds for any two deviations), kept where the test
// passes and otherwise taken exactly by the chains (lag_chains.h), as the
// lag engine redoes a chain. A step whose exact single overflows ends the
// loop before it, as above.
//
// Only where the near-step kernels' doubles are IEEE doubles rounded to
// nearest with no flush to zero (nearStepRow(NearStepPath::portable)); the
// file is compiled as the portable kernel is (its doubles and singles in
// the SSE registers on x86, also on i386, where it runs only with SSE2).
#pragma once

#include <cstddef>

namespace autocor {

// The running sums of the reading loop, sum = fl24(fl64(sample + sum)) for
// each of `samples` in turn from `sum`, each the singles' own sum (above):
// sums[i] the sum after samples[i], up to the first that overflows.
// Returns the sums made. The statements still form the sums; these are
// their values beforehand (for texts made ahead of the lines that show them).
std::size_t runningSumsNear(const float* samples, std::size_t count, float sum, float* sums) noexcept;

// Passes 0 .. passes - 1 of computeMeanAndSigma's loop over `samples`:
// deviations[i] and squares[i] stored and `sumOfSquares` advanced, up to
// the first pass whose statements would fail. Returns the passes done.
std::size_t deviationPassesNear(const float* samples, float* deviations, float* squares, std::size_t passes,
                                float mean, float& sumOfSquares) noexcept;

// Passes 0 .. passes - 1 of computeVariance's loop over `samples`,
// `varianceSum` advanced, up to the first pass whose statement would fail.
// Returns the passes done; `nearKept` counts the steps the near steps kept.
std::size_t variancePassesNear(const float* samples, std::size_t passes, float mean, float& varianceSum,
                               std::size_t* nearKept = nullptr) noexcept;

}  // namespace autocor
