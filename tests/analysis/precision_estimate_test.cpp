// The precision estimate of a run against the errors the run made: its
// coefficients beside the same estimator computed in long double on the
// stored singles (the run's error) and on the values before they were
// stored (the reading's too), on AR(1) series near 0 and far from it.
#include "analysis/precision_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "analysis/run_order.h"
#include "tests/analysis/memory_run.h"

namespace autocor {
namespace {

// An AR(1) series x[t] = offset + y[t], y[t] = phi y[t-1] + e[t], the e[t]
// sums of three uniform numbers (no library function, the same values on
// every host), their spread about 1; `decimals` < 0 keeps them whole.
std::vector<long double> ar1(std::size_t n, double phi, double offset, std::uint64_t seed,
                             int decimals = -1) {
    std::uint64_t state = seed;
    const auto uniform = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<long double> series;
    double y = 0;
    for (std::size_t t = 0; t < n + 100; ++t) {
        y = phi * y + 2 * (uniform() + uniform() + uniform() - 1.5);
        if (t < 100) continue;
        const long double value = offset + y;
        series.push_back(
            decimals < 0 ? value : std::round(value * std::pow(10.0L, decimals)) / std::pow(10.0L, decimals));
    }
    return series;
}

// The run's coefficient of each lag beside the estimator's exact value.
std::vector<long double> coefficientsOf(const std::vector<long double>& x) {
    const std::size_t n = x.size();
    long double mean = 0;
    for (long double v : x) mean += v;
    mean /= n;
    long double c0 = 0;
    for (long double v : x) c0 += (v - mean) * (v - mean);
    c0 /= n;
    std::vector<long double> r;
    for (std::size_t k = 0; k <= n / 4; ++k) {
        long double c = 0;
        for (std::size_t t = 0; t + k < n; ++t) c += (x[t + k] - mean) * (x[t] - mean);
        r.push_back(c / (n - k) / c0);
    }
    return r;
}

long double largestDifference(const std::vector<float>& run, const std::vector<long double>& exact) {
    long double largest = 0;
    for (std::size_t k = 1; k < exact.size(); ++k) largest = std::max(largest, std::fabs(run[k] - exact[k]));
    return largest;
}

long double largestDifference(const std::vector<long double>& a, const std::vector<long double>& b) {
    long double largest = 0;
    for (std::size_t k = 1; k < a.size(); ++k) largest = std::max(largest, std::fabs(a[k] - b[k]));
    return largest;
}

struct MeasuredRun {
    ArrayPool pool;
    SeriesAnalysis series;
    std::vector<float> coefficients;
    PrecisionEstimate estimate;
    std::vector<long double> stored;  // the samples as the run stored them
};

// The whole run in memory, then the estimate.
void analyse(MeasuredRun& run, const std::vector<long double>& series) {
    pendingArithmeticError = 0;
    run.series.reset();
    MemorySteps steps(static_cast<long double>(series.size()), series);
    try {
        runInOrder(run.series, run.pool, steps);
    } catch (const RunFailure& failure) {
        ADD_FAILURE() << "error " << failure.code << " at " << failure.location;
    }
    run.coefficients = steps.coefficients;
    run.estimate = estimatePrecision(run.series.state(), run.series.arrays());
    const ArrayView samples = run.series.arrays().samples;
    run.stored.assign(samples.data, samples.data + series.size());
}

TEST(PrecisionEstimate, SeriesNearZeroKeepTheirDigits) {
    const struct {
        const char* what;
        std::vector<long double> series;
    } cases[] = {
        {"AR(1) 0.5 at 0, 100 points", ar1(100, 0.5, 0, 1)},
        {"AR(1) 0.5 at 0, 16382 points", ar1(16382, 0.5, 0, 2)},
        {"AR(1) 0.9 at 100, 4000 points", ar1(4000, 0.9, 100, 3)},
        {"AR(1) -0.5 at -100, 4000 points, three decimals", ar1(4000, -0.5, -100, 4, 3)},
        {"AR(1) 0.5 at 1000, 1000 points", ar1(1000, 0.5, 1000, 5)},
        {"AR(1) 0.5 scaled to 10^-20",
         [] {
             std::vector<long double> s = ar1(1000, 0.5, 0, 6);
             for (long double& v : s) v *= 1e-20L;
             return s;
         }()},
        {"AR(1) 0.5 scaled to 10^15",
         [] {
             std::vector<long double> s = ar1(1000, 0.5, 0, 7);
             for (long double& v : s) v *= 1e15L;
             return s;
         }()},
        {"digits 0 to 9",
         [] {
             std::vector<long double> s;
             for (int t = 0; t < 4000; ++t) s.push_back((t * 7919) % 10);
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeasuredRun run;
        analyse(run, c.series);
        EXPECT_FALSE(precisionLost(run.estimate));
        EXPECT_LT(run.estimate.expectedError, 1e-4);
        EXPECT_LT(largestDifference(run.coefficients, coefficientsOf(c.series)), 1e-4L);
    }
}

// The run's own error, taken back to the stored samples, is the one it
// made, from the least that matters to none left.
TEST(PrecisionEstimate, TheRunsErrorIsTheOneItMade) {
    const struct {
        double phi;
        double offset;
        std::size_t n;
        std::uint64_t seed;
    } cases[] = {
        {0.5, 1e3, 1000, 11},  {0.5, 1e4, 1000, 12}, {0.9, 1e4, 4000, 13},
        {-0.5, 1e4, 4000, 14}, {0.5, 1e5, 1000, 15}, {0.9, 1e5, 4000, 16},
        {0.5, 1e6, 100, 17},   {0.5, 1e6, 4000, 18}, {0.0, 1e7, 1000, 19},
    };
    std::vector<std::pair<std::string, std::vector<long double>>> series;
    for (const auto& c : cases) {
        series.emplace_back(testing::PrintToString(c.phi) + " at " + testing::PrintToString(c.offset) + ", " +
                                std::to_string(c.n) + " points",
                            ar1(c.n, c.phi, c.offset, c.seed));
    }
    // A period of 97 whole numbers: the coefficient of lag 97 is beyond 1.
    series.emplace_back("a period of 97 near 10^5", std::vector<long double>());
    for (int t = 0; t < 400; ++t) series.back().second.push_back(100000 + 10 * t % 97);
    for (const auto& [what, values] : series) {
        SCOPED_TRACE(what);
        MeasuredRun run;
        analyse(run, values);
        const long double made = largestDifference(run.coefficients, coefficientsOf(run.stored));
        EXPECT_NEAR(run.estimate.computationError, made, 0.05L * made + 3e-6L);
        EXPECT_GE(run.estimate.expectedError, run.estimate.computationError);
        EXPECT_EQ(precisionLost(run.estimate), run.estimate.expectedError > tolerableCoefficientError);
    }
}

// The figure: 4000 points of an AR(1) with phi 0.5 at 10^6 give a
// first coefficient near 1; the estimate says no digit is left.
TEST(PrecisionEstimate, FarSeriesLoseTheirDigits) {
    MeasuredRun run;
    const std::vector<long double> series = ar1(4000, 0.5, 1e6, 21);
    analyse(run, series);
    const std::vector<long double> exact = coefficientsOf(run.stored);
    EXPECT_GT(run.coefficients[1], 0.99f);
    EXPECT_NEAR(exact[1], 0.5L, 0.05L);
    EXPECT_TRUE(precisionLost(run.estimate));
    EXPECT_EQ(correctDigits(run.estimate.expectedError), 0);
    EXPECT_NEAR(run.estimate.mean, 1e6, 1);
    EXPECT_NEAR(run.estimate.spread, 1.15, 0.1);
    EXPECT_GT(std::fabs(run.estimate.meanError), 10 * run.estimate.spread);
}

// The reading's error: values with more digits than a single holds are
// rounded to its spacing near the offset, a noise that moves the
// coefficients from those of the values themselves; whole numbers on a
// grid coarser than the singles' are read as they are.
TEST(PrecisionEstimate, TheReadingRoundsOnlyValuesWithMoreDigits) {
    const struct {
        const char* what;
        std::vector<long double> series;
        bool rounded;
    } cases[] = {
        {"whole numbers near 10^5", ar1(1000, 0.5, 1e5, 31, 0), false},
        {"whole numbers near 2^22", ar1(1000, 0.5, 4194304 + 1000, 32, 0), false},
        {"halves near 10^6",
         [] {
             std::vector<long double> s = ar1(1000, 0.5, 2e6, 33, 0);
             for (long double& v : s) v /= 2;
             return s;
         }(),
         false},
        {"twelve digits near 10^5", ar1(1000, 0.5, 1e5, 34, 7), true},
        {"twelve digits near 10^6", ar1(1000, 0.9, 1e6, 35, 6), true},
        {"twelve digits near 10^6, 100 points", ar1(100, 0.5, 1e6, 36, 6), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeasuredRun run;
        analyse(run, c.series);
        EXPECT_EQ(run.estimate.roundedInReading, c.rounded);
        const long double read = largestDifference(coefficientsOf(run.stored), coefficientsOf(c.series));
        if (!c.rounded) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(run.estimate.readingError, 0);
        } else {
            // An expected largest change: within a factor of what it was.
            EXPECT_GT(run.estimate.readingError, 0.7L * read);
            EXPECT_LT(run.estimate.readingError, 2.5L * read);
        }
    }
}

// A series of one value far from 0 whose mean in single precision is not
// that value: the run has a variance, its coefficients are all near 1, and
// the series has none.
TEST(PrecisionEstimate, OneValueWhoseMeanIsNotIt) {
    MeasuredRun run;
    analyse(run, std::vector<long double>(1000, 1000000.1L));
    ASSERT_NE(run.series.state().variance, 0.0f);
    EXPECT_EQ(run.estimate.spread, 0);
    EXPECT_EQ(run.estimate.mean, 1000000.125);
    EXPECT_EQ(run.estimate.expectedError, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(precisionLost(run.estimate));
    EXPECT_EQ(correctDigits(run.estimate.expectedError), 0);
}

TEST(PrecisionEstimate, NoWarningForAMeanWithinTheSpread) {
    PrecisionEstimate estimate;
    estimate.expectedError = 0.5;
    for (const double mean : {0.0, 0.5, -1.0}) {
        estimate.mean = mean;
        estimate.spread = 1;
        EXPECT_FALSE(precisionLost(estimate)) << mean;
    }
    estimate.mean = 1.5;
    EXPECT_TRUE(precisionLost(estimate));
    estimate.expectedError = tolerableCoefficientError;
    EXPECT_FALSE(precisionLost(estimate));
}

TEST(PrecisionEstimate, CorrectDigits) {
    const struct {
        double error;
        int digits;
    } cases[] = {
        {1.5, 0},
        {0.5, 0},
        {0.11, 0},
        {0.1, 1},
        {0.05, 1},
        {0.011, 1},
        {0.0099, 2},
        {0.0011, 2},
        {1e-3, 3},
        {4e-7, 6},
        {0, 17},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(correctDigits(c.error), c.digits) << c.error;
}

}  // namespace
}  // namespace autocor
