#include "analysis/precision_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace autocor {

namespace {

// A sum of doubles with the rounding error of each addition carried
// (Neumaier): the sum of up to 16,382 singles near one offset to the last
// bit that matters beside their spread.
class CarefulSum {
public:
    void add(double value) noexcept {
        const double next = sum_ + value;
        carried_ += std::fabs(sum_) >= std::fabs(value) ? (sum_ - next) + value : (value - next) + sum_;
        sum_ = next;
    }
    double value() const noexcept { return sum_ + carried_; }

private:
    double sum_ = 0;
    double carried_ = 0;
};

// The spacing of the singles at `value` (the subnormals' below 2^-126), and
// whether `value` is an odd multiple of it: on the finest spacing there is,
// where a value with more digits would have been rounded to.
struct Spacing {
    double step;
    bool odd;
};
Spacing spacingOf(float value) noexcept {
    if (value == 0) return {0, false};
    int exponent = 0;
    std::frexp(static_cast<double>(value), &exponent);  // value = f 2^exponent, 0.5 <= |f| < 1
    exponent = std::max(exponent, -125);
    const double steps = std::ldexp(std::fabs(static_cast<double>(value)), 24 - exponent);
    return {std::ldexp(1.0, exponent - 24), (static_cast<std::uint32_t>(steps) & 1u) != 0};
}

}  // namespace

PrecisionEstimate estimatePrecision(const SeriesState& state, const SeriesArraysView& arrays) noexcept {
    PrecisionEstimate estimate;
    const double lastIndex = state.lastIndex;
    if (!(lastIndex >= 0) || arrays.samples.data == nullptr || arrays.correlation.data == nullptr)
        return estimate;
    // The points read (the reading loop's passes) and the divisor of the
    // mean and the variance, which keeps a fraction of the point count.
    const auto points = std::min<std::size_t>(static_cast<std::size_t>(std::floor(lastIndex)) + 1,
                                              arrays.samples.elementCount);
    const double count = lastIndex + 1;
    const float* samples = arrays.samples.data;

    CarefulSum total;
    double spacingSquares = 0;
    for (std::size_t t = 0; t < points; ++t) {
        total.add(samples[t]);
        const Spacing spacing = spacingOf(samples[t]);
        spacingSquares += spacing.step * spacing.step;
        estimate.roundedInReading = estimate.roundedInReading || spacing.odd;
    }
    const double mean = total.value() / count;
    double deviationSum = 0;
    double squares = 0;
    for (std::size_t t = 0; t < points; ++t) {
        const double deviation = samples[t] - mean;
        deviationSum += deviation;
        squares += deviation * deviation;
    }
    estimate.mean = mean;
    estimate.spread = std::sqrt(squares / count);
    estimate.meanError = state.mean - mean;

    // The lags written after lag 0 (whose coefficient is 1 either way).
    const double lagLimit = state.lagLimit;
    if (!(lagLimit >= 1)) return estimate;
    const std::size_t lastLag = std::min({static_cast<std::size_t>(std::floor(lagLimit)), points - 1,
                                          std::size_t{arrays.correlation.elementCount} - 1});
    if (squares == 0) {
        estimate.computationError = estimate.expectedError = std::numeric_limits<double>::infinity();
        return estimate;
    }

    // Each coefficient taken back to the stored samples': the run's product
    // sum of lag k, sum (d[t+k] - b)(d[t] - b) over its `terms` products, is
    // r'_k (n - k) variance; it is the exact sum of d[t+k] d[t] less
    // b (A + B) and plus terms b^2, A and B the sums of the deviations its
    // products take first and second (all but the last k, all but the first k).
    const double b = estimate.meanError;
    const double variance = state.variance;
    const double rho =
        estimate.roundedInReading ? spacingSquares / 12 / static_cast<double>(points) / (squares / count) : 0;
    const double largestOfNoise = std::sqrt(2 * std::log(static_cast<double>(lastLag) + 1));
    double head = 0;  // d[0] + ... + d[k - 1]
    double tail = 0;  // d[points - k] + ... + d[points - 1]
    for (std::size_t k = 1; k <= lastLag; ++k) {
        head += samples[k - 1] - mean;
        tail += samples[points - k] - mean;
        const double written = arrays.correlation.data[k];
        const double terms = static_cast<double>(points - k);
        const double divisor = count - static_cast<double>(k);
        const double productSum = written * divisor * variance;
        const double exactSum =
            productSum + b * ((deviationSum - tail) + (deviationSum - head)) - terms * b * b;
        // Held within the estimator's bound, n / (n - k) (Cauchy-Schwarz): where
        // b is so large that the rounding of the written coefficient is all
        // that is left of the series in it, the value taken back is noise.
        const double bound = count / divisor;
        const double exact = std::clamp(exactSum * count / (divisor * squares), -bound, bound);
        const double computation = std::fabs(written - exact);
        const double reading =
            rho * std::fabs(exact) +
            largestOfNoise * std::sqrt(2 * rho * std::max(0.0, 1 - exact * exact) / divisor);
        estimate.computationError = std::max(estimate.computationError, computation);
        estimate.readingError = std::max(estimate.readingError, reading);
        estimate.expectedError = std::max(estimate.expectedError, computation + reading);
    }
    return estimate;
}

bool precisionLost(const PrecisionEstimate& estimate) noexcept {
    return estimate.expectedError > tolerableCoefficientError && std::fabs(estimate.mean) > estimate.spread;
}

int correctDigits(double error) noexcept {
    // Compared with the powers themselves, not with error scaled by 10
    // again and again: a product can round either way (on i386 it is kept
    // with more bits than a double, and 0.1 * 10 is not 1 there).
    static constexpr double powers[] = {1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8, 1e-9,
                                        1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17};
    int digits = 0;
    for (const double power : powers) {
        if (!(error <= power)) break;
        ++digits;
    }
    return digits;
}

}  // namespace autocor
