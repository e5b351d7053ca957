// The sequential loops' steps (series_near_steps.h). On x86 this file is
// compiled for SSE2 with its doubles and singles in the SSE registers (also
// on i386), as the portable kernel is; it is called only where that kernel
// may run, and holds no function that another file could take for its own.
#include "analysis/series_near_steps.h"

#include <cstdint>
#include <cstring>

#include "analysis/lag_chains.h"
#include "analysis/near_steps.h"

namespace autocor {

namespace {

// Infinite or NaN: the exponent bits all set.
bool notFinite(float x) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

double magnitude(double x) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7FFFFFFFFFFFFFFFu;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

double powerOfTwo(double x) noexcept {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7FF0000000000000u;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The deviation's nearest double, as the kernels take it (lag_chains.h).
#if AUTOCOR_SOFT_ARITHMETIC
double nearestOf(const SoftChains::Deviation& d) noexcept { return d.approximate; }
#else
double nearestOf(const X87Chains::Deviation& d) noexcept { return d.high; }
#endif

// The near step of near_steps.h with both deviations `a` (their nearest
// double) on the sum `s`: the step's single in `f`, and whether the test
// proves it the exact step's. The step numbers are the proof's.
bool nearStep(double a, float s, float& f) noexcept {
    const double sum = s;
    const double p = a * a;                                       // 2
    const double y = sum + p;                                     // 3
    f = static_cast<float>(y);                                    // 6
    const double single = f;
    const double distance = magnitude(y - single);
    const double size = magnitude(sum) + magnitude(p);
    const double power = powerOfTwo(single * nearBelowPower);     // 7
    const double test = distance * nearDistanceScale + size * nearMarginScale;
    return test < power;                                          // 9 (a NaN fails)
}

}  // namespace

std::size_t runningSumsNear(const float* samples, std::size_t count, float sum, float* sums) noexcept {
    std::size_t i = 0;
    for (; i < count; ++i) {
        const float next = samples[i] + sum;
        if (notFinite(next)) break;
        sums[i] = sum = next;
    }
    return i;
}

std::size_t deviationPassesNear(const float* samples, float* deviations, float* squares, std::size_t passes,
                                float mean, float& sumOfSquares) noexcept {
    float sum = sumOfSquares;
    std::size_t i = 0;
    for (; i < passes; ++i) {
        const float deviation = mean - samples[i];
        const double exactSquare = static_cast<double>(deviation) * deviation;
        const float square = static_cast<float>(exactSquare);
        const float next = square + sum;
        if (notFinite(deviation) || notFinite(square) || notFinite(next)) break;
        deviations[i] = deviation;
        squares[i] = square;
        sum = next;
    }
    sumOfSquares = sum;
    return i;
}

std::size_t variancePassesNear(const float* samples, std::size_t passes, float mean, float& varianceSum,
                               std::size_t* nearKept) noexcept {
    using Chains = ActiveChains;
    float sum = varianceSum;
    std::size_t kept = 0;
    std::size_t i = 0;
    for (; i < passes; ++i) {
        const Chains::Deviation deviation = Chains::deviationOf(samples[i], mean);
        float next;
        if (nearStep(nearestOf(deviation), sum, next)) {
            ++kept;
        } else {
            next = Chains::chainStep(deviation, deviation, sum);
            if (notFinite(next)) break;
        }
        sum = next;
    }
    varianceSum = sum;
    if (nearKept != nullptr) *nearKept = kept;
    return i;
}

}  // namespace autocor
