// How far single precision carries the coefficients of a run that ended
// without a failure, told from the run's own stored values: the samples,
// the stored mean and variance, and the coefficients written.
//
// Two errors part a coefficient from the same estimator computed exactly
// on the values of the input:
//
// - The run's: the lag products use sample - mean at 64 bits, but the mean
//   is a single, and `sum`, a single stored after every point, can drift far
//   for a series far from 0 (its rounding errors all go one way when the
//   points lie near one offset). The mean's error b shifts every deviation,
//   and a coefficient becomes about (c_k + b^2) / (c_0 + b^2). With b, the
//   exact sums of the deviations and the stored variance, each coefficient
//   written is taken back to the one the stored samples have; what is left
//   out is the rounding of the running product sums, some 10^-6 at most.
// - The reading's: a value with more digits than a single holds is rounded
//   to the single's spacing there, u, a noise of variance u^2 / 12 that
//   grows with the distance from 0. Relative to the series' variance it is
//   rho; it moves a coefficient r_k by about rho |r_k|, and by a random
//   sqrt(2 rho (1 - r_k^2) / (n - k)), of which the largest over L lags is
//   about sqrt(2 ln(L + 1)) times as much. A series whose samples all lie
//   on a grid coarser than their singles (whole numbers, halves) was read
//   without rounding and has none of it.
//
// Pure: it reads the state and the arrays and computes in double, apart
// from the run; it changes nothing of it.
#pragma once

#include "analysis/series_analysis.h"

namespace autocor {

// The error of a coefficient beyond which a batch run warns: three
// decimals, the precision a correlogram is read with.
inline constexpr double tolerableCoefficientError = 1e-3;

struct PrecisionEstimate {
    double mean = 0;                // the exact mean of the stored samples (their sum / (1 + lastIndex))
    double spread = 0;              // the root of their mean squared deviation from it
    double meanError = 0;           // the stored mean less the exact one
    double computationError = 0;    // the largest error of a coefficient of lag 1 up, the run's
    double readingError = 0;        // the largest expected, the reading's
    double expectedError = 0;       // the largest over the lags of the two together
    bool roundedInReading = false;  // a sample lies on its single's finest spacing
};

// The estimate for `state` and `arrays` as a run that ended without a
// failure leaves them (every coefficient written). A series of one value
// whose mean in single precision is not that value (spread 0, a variance
// that is not) has every coefficient wrong: an infinite error.
PrecisionEstimate estimatePrecision(const SeriesState& state, const SeriesArraysView& arrays) noexcept;

// Whether the coefficients have lost their digits: the expected error passes
// the tolerable one, for a series whose mean lies farther from 0 than its
// spread (a series near 0 has nothing to subtract, and keeps its digits).
bool precisionLost(const PrecisionEstimate& estimate) noexcept;

// The correct decimal digits a coefficient with this error keeps: the
// largest d with error <= 10^-d, at least 0.
int correctDigits(double error) noexcept;

}  // namespace autocor
