// The quantile of the standard normal distribution, by Wichura's algorithm
// AS 241 ("The percentage points of the normal distribution", Applied
// Statistics 37, 1988), PPND16: rational functions of degree 7 in three
// ranges, good to about 1 part in 10^16 over the whole range of a double.
// Pure; no state, no locale.
#pragma once

namespace autocor::plot {

// The z with P(Z <= z) = p, for 0 < p < 1 (asserted). Near p = 1 the
// distance 1 - p is what fixes z, and a double p holds only about 16
// digits of it there: upperQuantile takes it apart.
double normalQuantile(double p) noexcept;

// The z >= 0 with P(Z <= z) = 1/2 + above, given both above = p - 1/2 (0 <=
// above <= 1/2) and tail = 1 - p (0 < tail <= 1/2) as exactly as the caller
// has them: the central range uses `above`, the tails use `tail`, so that
// neither is the difference of two nearly equal doubles.
//   upperQuantile(0.475, 0.025) == 1.959963984540054 (the 95 % band's z)
double upperQuantile(double above, double tail) noexcept;

}  // namespace autocor::plot
