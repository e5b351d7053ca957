// The series analysis, statement by statement: the worked example bit for
// bit, and where each kind of point count ends.
#include "analysis/series_analysis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/locations.h"
#include "runtime/statement.h"
#include "tests/analysis/memory_run.h"
#include "tests/support/bits.h"
#include "tests/support/extended_values.h"

namespace autocor {
namespace {

struct Outcome {
    ArrayPool pool;  // holds the arrays' memory
    std::optional<RunFailure> failure;
    SeriesAnalysis series;
    std::vector<float> sums;
    std::vector<float> coefficients;
    int samplesRead = 0;
};

// The computations of a run in the run's order, the lag loop statement by
// statement, with the samples in memory instead of a file (running out of
// them raises 62, as the file does).
void analyse(Outcome& out, long double pointCount, const std::vector<long double>& samples) {
    pendingArithmeticError = 0;
    out.series.reset();
    MemorySteps steps(pointCount, samples);
    try {
        runInOrder(out.series, out.pool, steps, {LagLoopBy::statements, {}});
    } catch (const RunFailure& failure) {
        out.failure = failure;
    }
    out.sums = steps.sums;
    out.coefficients = steps.coefficients;
    out.samplesRead = static_cast<int>(steps.samplesRead);
}

TEST(SeriesAnalysis, WorkedExampleBitForBit) {
    Outcome out;
    analyse(out, 4, {1, 2, 3, 4});
    ASSERT_FALSE(out.failure.has_value());
    const SeriesState& s = out.series.state();
    EXPECT_EQ(out.sums, (std::vector<float>{1, 3, 6, 10}));
    EXPECT_EQ(bitsOf(s.pointCount), 0x40800000u);
    EXPECT_EQ(bitsOf(s.lastIndex), 0x40400000u);
    EXPECT_EQ(bitsOf(s.mean), 0x40200000u);          // 2.5
    EXPECT_EQ(bitsOf(s.sumOfSquares), 0x40A00000u);  // 5
    EXPECT_EQ(bitsOf(s.sigma), 0x3F253F4Eu);         // .64549720287323, sqrt(5/12)
    EXPECT_EQ(bitsOf(s.varianceSum), 0x40A00000u);
    EXPECT_EQ(bitsOf(s.variance), 0x3FA00000u);      // 1.25
    EXPECT_EQ(bitsOf(s.lagLimit), 0x3F800000u);      // (1 + 3) / 4
    ASSERT_EQ(out.coefficients.size(), 2u);
    EXPECT_EQ(bitsOf(out.coefficients[0]), 0x3F800000u);  // exactly 1
    // 1.25 / 3 is stored as the single .4166666567325592 before it is divided
    // by 1.25, which gives .3333333134651184, not the single nearest 1/3.
    EXPECT_EQ(bitsOf(s.lagCovariance), 0x3ED55555u);
    EXPECT_EQ(bitsOf(out.coefficients[1]), 0x3EAAAAAAu);
    // The lag counter keeps the value that ended the loop.
    EXPECT_EQ(s.lag, 2.0f);
    const SeriesArraysView a = out.series.arrays();
    const float deviations[] = {1.5f, 0.5f, -0.5f, -1.5f};  // mean - sample
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.deviations.data[i], deviations[i]);
        EXPECT_EQ(a.squaredDeviations.data[i], deviations[i] * deviations[i]);
    }
}

TEST(SeriesAnalysis, WhereEachPointCountEnds) {
    const struct {
        const char* name;
        long double pointCount;
        std::vector<long double> samples;
        std::optional<ErrorCode> code;
        Location location;
        int samplesRead;
        std::size_t lags;
    } rows[] = {
        {"2.5: two samples, lag 0 only", 2.5L, {1, 2, 3}, std::nullopt, 0, 2, 1},
        {"-1: no sample, no lag, no error", -1, {}, std::nullopt, 0, 0, 0},
        {"-0.5: one element, no sample, no lag", -0.5L, {}, std::nullopt, 0, 0, 0},
        {"more numbers than asked", 2, {1, 2, 3, 4}, std::nullopt, 0, 2, 1},
        // Every location the statements can reach, as the report shows it.
        {"a point count beyond a single", 1e39L, {}, code::overflow, 301, 0, 0},
        {"16383: no room for the first array", 16383, {}, code::outOfMemory, 401, 0, 0},
        {"16382.6 rounds to 16383", 16382.6L, {}, code::outOfMemory, 401, 0, 0},
        {"-1.5 rounds to -2", -1.5L, {}, code::outOfMemory, 401, 0, 0},
        {"-32768.5 rounds to -32768", -32768.5L, {}, code::outOfMemory, 401, 0, 0},
        {"32767.5 cannot be converted, though the creation fails first", 32767.5L, {}, code::overflow, 405, 0,
         0},
        {"-32769 cannot be converted", -32769, {}, code::overflow, 405, 0, 0},
        {"three points, two numbers: 62", 3, {1, 2}, code::inputPastEnd, 703, 2, 0},
        {"a sample beyond a single", 2, {1, 3.5e38L}, code::overflow, 704, 2, 0},
        {"a sum beyond a single", 2, {3e38L, 3e38L}, code::overflow, 705, 2, 0},
        {"0: error 11 at the mean", 0, {7}, code::divisionByZero, 801, 0, 0},
        // Counts from -2^-24 to 2^-25 store lastIndex as exactly -1 (the ends
        // are ties, stored as the even -1): 1 + lastIndex is 0, and the mean
        // divides 0 by it, as for a count of 0. Just outside them the divisor
        // is no longer 0: variance 0 at lag 0 above, no lag and no error below.
        {"1E-10: lastIndex -1, error 11 at the mean", 1e-10L, {7}, code::divisionByZero, 801, 0, 0},
        {"2^-25: lastIndex -1 by the tie", 0x1p-25L, {7}, code::divisionByZero, 801, 0, 0},
        {"the smallest subnormal", 0x1p-149L, {7}, code::divisionByZero, 801, 0, 0},
        {"-1E-30", -1e-30L, {7}, code::divisionByZero, 801, 0, 0},
        {"-2^-24: lastIndex -1 by the tie", -0x1p-24L, {7}, code::divisionByZero, 801, 0, 0},
        {"the single above 2^-25: variance 0 at lag 0", 0x1p-25L + 0x1p-48L, {7}, code::divisionByZero, 1209,
         0, 0},
        {"the single below -2^-24: no lag, no error", -0x1p-24L - 0x1p-47L, {7}, std::nullopt, 0, 0, 0},
        {"a deviation beyond a single", 3, {-3e38L, 3e38L, 3e38L}, code::overflow, 804, 3, 0},
        {"a squared deviation beyond a single", 2, {1e20L, -1e20L}, code::overflow, 805, 2, 0},
        {"a sum of squares beyond a single", 2, {1.5e19L, -1.5e19L}, code::overflow, 806, 2, 0},
        {"1: error 11 at sigma", 1, {7}, code::divisionByZero, 808, 1, 0},
        {"0.5: variance 0 at lag 0", 0.5L, {}, code::divisionByZero, 1209, 0, 0},
        {"a constant series: variance 0 at lag 0", 4, {5, 5, 5, 5}, code::divisionByZero, 1209, 4, 0},
    };
    for (const auto& r : rows) {
        Outcome out;
        analyse(out, r.pointCount, r.samples);
        EXPECT_EQ(out.failure.has_value(), r.code.has_value()) << r.name;
        if (out.failure && r.code) {
            EXPECT_EQ(out.failure->code, *r.code) << r.name;
            EXPECT_EQ(out.failure->location, r.location) << r.name;
        }
        EXPECT_EQ(out.samplesRead, r.samplesRead) << r.name;
        EXPECT_EQ(out.coefficients.size(), r.lags) << r.name;
    }
}

TEST(SeriesAnalysis, FractionalPointCountKeepsItsFractionInTheDivisors) {
    Outcome out;
    analyse(out, 2.5L, {1, 2});
    ASSERT_FALSE(out.failure.has_value());
    const SeriesState& s = out.series.state();
    EXPECT_EQ(out.series.arrays().samples.elementCount, 3);   // upper bound 2
    EXPECT_EQ(s.lastIndex, 1.5f);
    EXPECT_EQ(s.mean, store(Ext(3.0f) / 2.5f));               // (1 + 2) / 2.5
    EXPECT_EQ(bitsOf(out.coefficients.at(0)), 0x3F800000u);
}

TEST(SeriesAnalysis, NegativeDivisorsGiveNegativeZeros) {
    Outcome out;
    analyse(out, -0.5L, {});
    ASSERT_FALSE(out.failure.has_value());
    const SeriesState& s = out.series.state();
    EXPECT_EQ(out.series.arrays().samples.elementCount, 1);   // -0.5 rounds to 0
    EXPECT_EQ(bitsOf(s.mean), 0x80000000u);                    // 0 / -0.5
    EXPECT_EQ(bitsOf(s.variance), 0x80000000u);
    EXPECT_EQ(bitsOf(s.sigma), 0x00000000u);                   // sqrt(0 / 0.75)

    Outcome half;
    analyse(half, 0.5L, {});
    EXPECT_EQ(bitsOf(half.series.state().sigma), 0x80000000u); // sqrt(0 / -0.25) = -0
}

// The variance keeps the extended difference sample - mean while sigma
// squares the stored deviation. On series where some sample - mean is not
// exact in a single, the two sums differ in their last bits, and so does a
// variance that rounded its difference to a single; lag 0 still gives
// exactly 1.
TEST(SeriesAnalysis, VarianceSquaresTheExtendedDifference) {
    const struct {
        const char* name;
        std::vector<long double> samples;
    } rows[] = {
        {"close samples", {0.1L, 0.7L, 1.3L}},
        {"a large sample among small ones", {1e6L, 0.3L, -7.1L, 2.9L}},
        {"magnitudes far apart", {3.0L, 1e-5L, -2.5e7L, 0.7L, 11.0L}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Outcome out;
        analyse(out, static_cast<long double>(r.samples.size()), r.samples);
        ASSERT_FALSE(out.failure.has_value());
        const SeriesState& s = out.series.state();
        float varianceSum = 0, roundedFirst = 0, sumOfSquares = 0;
        bool everyDifferenceExact = true;
        for (std::size_t i = 0; i < r.samples.size(); ++i) {
            const float sample = out.series.arrays().samples.data[i];
            const Ext difference = Ext(sample) - s.mean;
            const float deviation = store(Ext(s.mean) - sample);
            everyDifferenceExact = everyDifferenceExact && difference.bits() == soft::fromFloat(store(difference));
            sumOfSquares = store(Ext(deviation) * deviation + sumOfSquares);
            varianceSum = store(difference * difference + varianceSum);
            roundedFirst = store(Ext(store(difference)) * store(difference) + roundedFirst);
        }
        EXPECT_FALSE(everyDifferenceExact);
        EXPECT_EQ(bitsOf(s.sumOfSquares), bitsOf(sumOfSquares));
        EXPECT_EQ(bitsOf(s.varianceSum), bitsOf(varianceSum));
        EXPECT_NE(bitsOf(s.sumOfSquares), bitsOf(s.varianceSum));
        EXPECT_NE(bitsOf(s.varianceSum), bitsOf(roundedFirst));
        EXPECT_EQ(bitsOf(out.coefficients.at(0)), 0x3F800000u);
    }
}

TEST(CountedLoop, PassesFollowTheRoundedLimit) {
    const struct { float limit; int passes; } rows[] = {
        {-0.5f, 0}, {-1.0f, 0}, {0.0f, 1}, {0.125f, 1}, {1.5f, 2}, {3.0f, 4}, {4095.75f, 4096},
    };
    for (const auto& r : rows) {
        float counter = -7, limit = 0, step = 0;
        int passes = 0;
        for (bool more = counted_loop::start(counter, limit, step, r.limit, 1, 2); more;
             more = counted_loop::next(counter, limit, step, 3, 2)) {
            ++passes;
        }
        EXPECT_EQ(passes, r.passes) << r.limit;
        EXPECT_EQ(counter, static_cast<float>(r.passes)) << r.limit;  // the last value stays
    }
}

TEST(CountedLoop, ANegativeStepCountsDown) {
    EXPECT_TRUE(counted_loop::test(-3.0f, 0.0f, -1.0f, 2));
    EXPECT_FALSE(counted_loop::test(1.0f, 0.0f, -1.0f, 2));
    EXPECT_FALSE(counted_loop::test(1.0f, 0.0f, -0.0f, 2));  // the sign bit decides
    EXPECT_TRUE(counted_loop::test(1.0f, 0.0f, 0.0f, 2));
}

}  // namespace
}  // namespace autocor
