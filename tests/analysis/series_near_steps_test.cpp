// The sequential loops' near steps (analysis/series_near_steps.h): the
// series analysis with them gives every bit the statements give, the
// failures at their pass with their code and location included, and a
// variance step near a halfway point is taken exactly.
#include "analysis/series_near_steps.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/lag_chains.h"
#include "analysis/near_steps.h"
#include "analysis/run_order.h"
#include "analysis/series_analysis.h"
#include "tests/analysis/chain_samples.h"
#include "tests/analysis/memory_run.h"
#include "tests/support/bits.h"

namespace autocor {
namespace {

// The series analysis up to the lag loop, as the run drives it.
struct Analysed {
    ArrayPool pool;
    SeriesAnalysis series;
    std::optional<RunFailure> failure;
};

void analyse(Analysed& out, long double pointCount, const std::vector<float>& samples) {
    pendingArithmeticError = 0;
    out.series.reset();
    MemorySteps steps(pointCount, std::vector<long double>(samples.begin(), samples.end()));
    try {
        runToLagLoop(out.series, out.pool, steps);
    } catch (const RunFailure& failure) {
        out.failure = failure;
    }
}

// While it lives, the thread's doubles and singles are not the proof's, so
// that no near step runs; the statements' arithmetic keeps its own mode. On
// x86 subnormal results are flushed to zero (the SSE unit's mode, which the
// x87 unit does not read); elsewhere, where the statements compute in
// software, the doubles round upwards.
class WithoutNearSteps {
public:
    WithoutNearSteps() {
        setArithmeticMode();
#if defined(__x86_64__) || defined(__i386__)
        flushToZero(true);
        held_ = true;
#else
        held_ = std::fesetround(FE_UPWARD) == 0 && std::fegetround() == FE_UPWARD;
#endif
        held_ = held_ && nearStepRow(NearStepPath::portable) == nullptr;
    }
    ~WithoutNearSteps() {
#if defined(__x86_64__) || defined(__i386__)
        flushToZero(false);
#else
        std::fesetround(FE_TONEAREST);
#endif
        setArithmeticMode();
    }
    bool held() const noexcept { return held_; }

private:
#if defined(__x86_64__) || defined(__i386__)
    static void flushToZero(bool on) noexcept {
        unsigned mxcsr;
        __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
        mxcsr = on ? mxcsr | 0x8000u : mxcsr & ~0x8000u;
        __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
    }
#endif
    bool held_ = false;
};

void expectSameAnalysis(const Analysed& near, const Analysed& exact, const std::string& label) {
    ASSERT_EQ(near.failure.has_value(), exact.failure.has_value()) << label;
    if (exact.failure) {
        EXPECT_EQ(near.failure->code, exact.failure->code) << label;
        EXPECT_EQ(near.failure->location, exact.failure->location) << label;
    }
    const SeriesState& a = near.series.state();
    const SeriesState& b = exact.series.state();
    const struct {
        const char* name;
        float near, exact;
    } fields[] = {
        {"sum", a.sum, b.sum},
        {"mean", a.mean, b.mean},
        {"sumOfSquares", a.sumOfSquares, b.sumOfSquares},
        {"sigma", a.sigma, b.sigma},
        {"varianceSum", a.varianceSum, b.varianceSum},
        {"variance", a.variance, b.variance},
        {"index", a.index, b.index},
        {"indexLimit", a.indexLimit, b.indexLimit},
        {"indexStep", a.indexStep, b.indexStep},
    };
    for (const auto& field : fields) EXPECT_EQ(bitsOf(field.near), bitsOf(field.exact)) << label << " " << field.name;
    const SeriesArraysView x = near.series.arrays();
    const SeriesArraysView y = exact.series.arrays();
    ASSERT_EQ(x.deviations.elementCount, y.deviations.elementCount) << label;
    for (int i = 0; i < x.deviations.elementCount; ++i) {
        ASSERT_EQ(bitsOf(x.deviations.data[i]), bitsOf(y.deviations.data[i])) << label << " deviation " << i;
        ASSERT_EQ(bitsOf(x.squaredDeviations.data[i]), bitsOf(y.squaredDeviations.data[i]))
            << label << " square " << i;
    }
}

// The same series with the near steps and with every step a statement.
void expectNearStepsChangeNothing(long double pointCount, const std::vector<float>& samples,
                                  const std::string& label) {
    ASSERT_NE(nearStepRow(NearStepPath::portable), nullptr) << "this build's near steps do not run here";
    Analysed near;
    analyse(near, pointCount, samples);
    const WithoutNearSteps statements;
    if (!statements.held()) GTEST_SKIP() << "the rounding mode set does not hold here";
    Analysed exact;
    analyse(exact, pointCount, samples);
    expectSameAnalysis(near, exact, label);
}

TEST(SeriesNearSteps, RandomSeriesOfEveryKindGiveTheStatementsBits) {
    std::mt19937_64 random(2027);
    for (const std::size_t n : {2u, 3u, 5u, 64u, 257u, 3000u, 16382u}) {
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<float> samples(n);
            for (float& x : samples) {
                switch (kind) {
                    case 0:   // any single (not so large that the sum overflows), ties, shared exponents
                        x = chainSample(random);
                        if (std::fabs(x) > 0x1p100f) x = std::ldexp(x, -100);
                        break;
                    case 1: x = static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 8; break;
                    case 2: x = std::ldexp(1.0f + static_cast<float>(random() % 1024) / 1024,
                                           static_cast<int>(random() % 81) - 40) * (random() % 2 ? 1 : -1); break;
                    default: x = std::ldexp(static_cast<float>(random() % 16), -149 + static_cast<int>(random() % 4));
                }
            }
            expectNearStepsChangeNothing(static_cast<long double>(n), samples,
                                         "kind " + std::to_string(kind) + " n=" + std::to_string(n));
        }
    }
}

// The roads where a pass fails, and counts whose loops end at a fraction.
TEST(SeriesNearSteps, FailuresAndOddCountsAsTheStatementsHaveThem) {
    const float big = std::numeric_limits<float>::max();
    const struct {
        const char* name;
        long double pointCount;
        std::vector<float> samples;
    } cases[] = {
        {"a deviation beyond a single", 3, {big, -big, big}},
        {"a square beyond a single", 2, {1e20f, -1e20f}},
        {"a sum of squares beyond a single", 4, {1e19f, -1e19f, 1.5e19f, -1.5e19f}},
        {"a constant series", 5, {3, 3, 3, 3, 3}},
        {"a count of 2.5", 2.5L, {1, 2}},
        {"a count of 3.5", 3.5L, {1, 2, 4, 8}},
        {"a count of 0.5", 0.5L, {7}},
        {"a count of 1", 1, {7}},
        {"subnormal samples", 3, {0x1p-149f, 0x3p-149f, -0x1p-148f}},
        {"zeros of both signs", 4, {0.0f, -0.0f, 0.0f, -0.0f}},
    };
    for (const auto& c : cases) expectNearStepsChangeNothing(c.pointCount, c.samples, c.name);
}

// A variance step whose double sum is a halfway point between two singles:
// 1 + 2^-24. The near step declines it, the exact step rounds the tie to
// even, and the loop goes on from there.
TEST(SeriesNearSteps, AVarianceStepAtAHalfwayPointIsTakenExactly) {
    ASSERT_NE(nearStepRow(NearStepPath::portable), nullptr);
    setArithmeticMode();
    const std::vector<float> samples = {0x1p-12f, 0.5f, 0x1p-12f, -0x1p-12f, 3.0f};
    float near = 1.0f;
    std::size_t kept = 0;
    ASSERT_EQ(variancePassesNear(samples.data(), samples.size(), 0.0f, near, &kept), samples.size());
    EXPECT_LT(kept, samples.size()) << "a step near a halfway point kept";
    EXPECT_GT(kept, 0u);
    float exact = 1.0f;
    for (const float x : samples) {
        const ActiveChains::Deviation d = ActiveChains::deviationOf(x, 0.0f);
        exact = ActiveChains::chainStep(d, d, exact);
    }
    EXPECT_EQ(bitsOf(near), bitsOf(exact));
}

// The loops stop before the pass whose single overflows and leave it, and
// what follows it, untouched.
TEST(SeriesNearSteps, ThePassesStopBeforeAnOverflow) {
    setArithmeticMode();
    const float big = std::numeric_limits<float>::max();
    const std::vector<float> samples = {1, 2, big, 4};
    std::vector<float> deviations(4, 42.0f), squares(4, 42.0f);
    float sumOfSquares = 0;
    EXPECT_EQ(deviationPassesNear(samples.data(), deviations.data(), squares.data(), 4, 0.0f, sumOfSquares), 2u);
    EXPECT_EQ(sumOfSquares, 5.0f);
    EXPECT_EQ(deviations[1], -2.0f);
    EXPECT_EQ(deviations[2], 42.0f);
    EXPECT_EQ(squares[2], 42.0f);
    float varianceSum = 0;
    EXPECT_EQ(variancePassesNear(samples.data(), 4, 0.0f, varianceSum), 2u);
    EXPECT_EQ(varianceSum, 5.0f);
}

}  // namespace
}  // namespace autocor
