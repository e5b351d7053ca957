// errorLocation: every point of the analysis run that can detect an error has
// its own number, the same in every run. The number is the step of the run
// times 100 plus the point within the step; the manual page lists them for
// users (DIAGNOSTICS in man/autocor.1.in), and location_words.h holds what
// each computes in the words after an error report.
#pragma once

#include "runtime/errors.h"

namespace autocor::loc {

// Outside every check point of the run: memory the host could not give the
// dialogue's start or end, and with --count the result lines gathered for a
// file when they are written after the run.
inline constexpr Location outsideTheRun = 0;

// Step 3: the point count.
inline constexpr Location setPointCount = 301;
// Step 4: the statement creating the four arrays.
inline constexpr Location createSamples = 401;
inline constexpr Location createDeviations = 402;
inline constexpr Location createSquaredDeviations = 403;
inline constexpr Location createCorrelation = 404;
inline constexpr Location createArrays = 405;          // its end-of-statement check
// Step 5.
inline constexpr Location setLastIndex = 501;
// Step 6.
inline constexpr Location openInput = 601;
// Step 7: the reading loop.
inline constexpr Location readingLoopStart = 701;
inline constexpr Location readingLoopTest = 702;
inline constexpr Location readNumber = 703;
inline constexpr Location storeSample = 704;
inline constexpr Location addToSum = 705;
inline constexpr Location showSum = 706;
inline constexpr Location readingLoopNext = 707;
// Step 8: mean and sigma.
inline constexpr Location mean = 801;
inline constexpr Location deviationLoopStart = 802;
inline constexpr Location deviationLoopTest = 803;
inline constexpr Location deviation = 804;
inline constexpr Location squaredDeviation = 805;
inline constexpr Location sumOfSquares = 806;
inline constexpr Location deviationLoopNext = 807;
inline constexpr Location sigma = 808;
// Step 9.
inline constexpr Location showMean = 901;
inline constexpr Location showSigma = 902;
// Step 10: the variance.
inline constexpr Location varianceLoopStart = 1001;
inline constexpr Location varianceLoopTest = 1002;
inline constexpr Location varianceSum = 1003;
inline constexpr Location varianceLoopNext = 1004;
inline constexpr Location variance = 1005;
// Step 11.
inline constexpr Location openOutput = 1101;
// Step 12: the lag loop.
inline constexpr Location lagLoopStart = 1201;
inline constexpr Location lagLoopTest = 1202;
inline constexpr Location lagProductSumReset = 1203;
inline constexpr Location productLoopStart = 1204;
inline constexpr Location productLoopTest = 1205;
inline constexpr Location lagProductSum = 1206;
inline constexpr Location productLoopNext = 1207;
inline constexpr Location lagCovariance = 1208;
inline constexpr Location correlation = 1209;
inline constexpr Location writeLag = 1210;
inline constexpr Location writeZone = 1211;
inline constexpr Location writeCorrelation = 1212;
inline constexpr Location endLine = 1213;
inline constexpr Location lagLoopNext = 1214;

}  // namespace autocor::loc
