// The lag loop on all cores against the statements of SeriesAnalysis, bit for
// bit: every coefficient, every field of the state, and the code, location and
// lag of the first failure, on random series of many sizes and magnitudes.
#include "analysis/lag_engine.h"
#include "tests/support/bits.h"
#include "tests/support/extended_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/lag_workers.h"
#include "analysis/run_order.h"
#include "host/process/workers.h"
#include "tests/analysis/memory_run.h"
#include "tests/analysis/near_bound_steps.h"
#include "tests/analysis/series_probe.h"

namespace autocor {
namespace {

// A series at the start of its lag loop, with the pool that holds its arrays.
struct Prepared {
    ArrayPool pool;
    SeriesAnalysis series;
    bool ready = false;  // every statement before the lag loop passed
};

using Preparation = std::function<void(Prepared&)>;

// Through the run's own order up to the lag loop, the samples taken from
// memory in order (as many as the reading loop asks for).
Preparation byStatements(float pointCount, std::vector<float> samples) {
    return [pointCount, samples = std::move(samples)](Prepared& p) {
        pendingArithmeticError = 0;
        p.series.reset();
        MemorySteps steps(pointCount, std::vector<long double>(samples.begin(), samples.end()));
        try {
            runToLagLoop(p.series, p.pool, steps);
            p.ready = true;
        } catch (const RunFailure&) {
            p.ready = false;
        }
    };
}

// By hand: the samples with a mean and a variance of their own, to reach the
// failures that no real series reaches (a product sum beyond a single, a
// coefficient beyond a single at a lag after 0).
Preparation byHand(std::vector<float> samples, float mean, float variance) {
    return [samples = std::move(samples), mean, variance](Prepared& p) {
        pendingArithmeticError = 0;
        SeriesAnalysis& series = p.series;
        series.reset();
        series.setPointCount(soft::fromUnsigned(samples.size()));
        series.createArrays(p.pool);
        series.setLastIndex();
        std::copy(samples.begin(), samples.end(), SeriesAnalysisProbe::arrays(series).samples.data);
        SeriesAnalysisProbe::state(series).mean = mean;
        SeriesAnalysisProbe::state(series).variance = variance;
        p.ready = true;
    };
}

struct LoopResult {
    std::uint32_t lagsDone = 0;
    std::optional<RunFailure> failure;
    SeriesState state;
    std::vector<std::uint32_t> correlationBits;
    ErrorCode pendingAfter = 0;
};

void record(LoopResult& r, const SeriesAnalysis& series) {
    r.state = series.state();
    const ArrayView c = series.arrays().correlation;
    for (int i = 0; i < c.elementCount; ++i) r.correlationBits.push_back(bitsOf(c.data[i]));
    r.pendingAfter = pendingArithmeticError;
}

// The lag loop statement by statement, as the run drives it.
LoopResult byStatementsLoop(SeriesAnalysis& series) {
    struct Count final : LagSink {
        std::uint32_t lags = 0;
        void lagComputed(float, float) override { ++lags; }
    } count;
    LoopResult r;
    try {
        runLagLoopByStatements(series, count);
    } catch (const RunFailure& failure) {
        r.failure = failure;
    }
    r.lagsDone = count.lags;
    record(r, series);
    return r;
}

// The engine in one setting: its options, and its chains, chosen by the
// template argument of the loop it runs.
struct EngineSetting {
    const char* name;
    LagEngineOptions options;
    LagLoopOutcome (*run)(SeriesAnalysis&, const LagEngineOptions&) = &runLagLoop<ActiveChains>;
};

LoopResult byEngine(SeriesAnalysis& series, const EngineSetting& setting) {
    LoopResult r;
    const LagLoopOutcome outcome = setting.run(series, setting.options);
    r.lagsDone = outcome.lagsDone;
    r.failure = outcome.failure;
    record(r, series);
    return r;
}

std::string stateDifference(const SeriesState& want, const SeriesState& got) {
    const struct { const char* name; float SeriesState::*field; } fields[] = {
        {"pointCount", &SeriesState::pointCount}, {"lastIndex", &SeriesState::lastIndex},
        {"sum", &SeriesState::sum}, {"mean", &SeriesState::mean},
        {"sumOfSquares", &SeriesState::sumOfSquares}, {"sigma", &SeriesState::sigma},
        {"varianceSum", &SeriesState::varianceSum}, {"variance", &SeriesState::variance},
        {"lag", &SeriesState::lag}, {"lagLimit", &SeriesState::lagLimit},
        {"lagStep", &SeriesState::lagStep}, {"lagProductSum", &SeriesState::lagProductSum},
        {"lagCovariance", &SeriesState::lagCovariance}, {"index", &SeriesState::index},
        {"indexLimit", &SeriesState::indexLimit}, {"indexStep", &SeriesState::indexStep},
    };
    std::string out;
    for (const auto& f : fields) {
        if (bitsOf(want.*f.field) != bitsOf(got.*f.field)) out += std::string(" ") + f.name;
    }
    return out;
}

// Thread starts that fail: every one, and every third (the host stops
// starting at the first that fails, so the engine goes on with two helpers
// or fewer).
int noThreadStarts(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }
int everyThirdThreadStartFails(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                               void* argument) {
    static std::atomic<unsigned> calls{0};
    if (calls.fetch_add(1) % 3 == 2) return EAGAIN;
    return pthread_create(thread, attributes, start, argument);
}

// The host's helper threads, as the program gives them; and with starts
// that fail.
LagWorkersOf<host::HelperThreads> hostWorkers;
LagWorkersOf<host::HelperThreads> noThreadWorkers{noThreadStarts};
LagWorkersOf<host::HelperThreads> everyThirdStartFailsWorkers{everyThirdThreadStartFails};

// Workers of the test's own: as many processors as it says, and helpers
// that are counted as started but run only when the engine joins them, as
// if the machine had put every helper aside until the loop was over. It
// notes the helpers the engine asked for.
struct PutAsideWorkers final : LagWorkers {
    explicit PutAsideWorkers(unsigned processors) : processorCount(processors) {}
    unsigned processors() noexcept override { return processorCount; }
    void start(unsigned count, void (*w)(void*), void* a) noexcept override {
        ++starts;
        asked = pending = count;
        work = w;
        argument = a;
    }
    unsigned started() const noexcept override { return pending; }
    void join() noexcept override {
        for (; pending > 0; --pending) work(argument);
    }

    unsigned processorCount;
    unsigned starts = 0;
    unsigned asked = 0;
    unsigned pending = 0;
    void (*work)(void*) = nullptr;
    void* argument = nullptr;
};
PutAsideWorkers putAsideWorkers{4};

const EngineSetting engineSettings[] = {
    {"one thread", {.threads = 1}},
    {"one thread asked for, the host's workers at hand", {.workers = &hostWorkers, .threads = 1}},
    {"three threads, however small the series", {.workers = &hostWorkers, .threads = 3, .productsPerThread = 1}},
    {"every core, however small the series", {.workers = &hostWorkers, .productsPerThread = 1}},
    {"as the run calls it", {.workers = &hostWorkers}},
    {"every core, the software arithmetic's chains", {.workers = &hostWorkers, .productsPerThread = 1},
     &runLagLoop<SoftChains>},
    {"one thread, the software arithmetic's chains", {.threads = 1}, &runLagLoop<SoftChains>},
    {"every core asked for, no thread to be had", {.workers = &noThreadWorkers, .productsPerThread = 1}},
    {"every core asked for, every third thread start fails: two helpers at most",
     {.workers = &everyThirdStartFailsWorkers, .productsPerThread = 1}},
    {"four helpers that run only once the loop is over: the caller computes every block",
     {.workers = &putAsideWorkers, .productsPerThread = 1}},
    {"every core, the caller waits for no block: every block under way also by the caller",
     {.workers = &hostWorkers, .productsPerThread = 1, .lateBlock = std::chrono::microseconds(0)}},
    // The default is the widest near-step kernel the processor has; the
    // others, and none.
    {"one thread, every step exact", {.threads = 1, .nearSteps = NearStepPath::none}},
    {"one thread, the portable near steps", {.threads = 1, .nearSteps = NearStepPath::portable}},
    {"every core, the AVX2 near steps",
     {.workers = &hostWorkers, .productsPerThread = 1, .nearSteps = NearStepPath::avx2}},
    {"one thread, the software arithmetic's chains, every step exact",
     {.threads = 1, .nearSteps = NearStepPath::none}, &runLagLoop<SoftChains>},
    {"one thread, the software arithmetic's chains, the portable near steps",
     {.threads = 1, .nearSteps = NearStepPath::portable}, &runLagLoop<SoftChains>},
};

// Runs the statements once and the engine in every setting, each on a series
// of its own, and compares them. Returns the statements' result; `ready` tells
// whether the preparation reached the lag loop at all (nothing is compared
// when it did not).
LoopResult expectEngineMatchesStatements(const Preparation& prepare, const std::string& label,
                                         bool* ready = nullptr) {
    Prepared reference;
    prepare(reference);
    if (ready != nullptr) *ready = reference.ready;
    if (!reference.ready) return {};
    const LoopResult want = byStatementsLoop(reference.series);
    for (const EngineSetting& setting : engineSettings) {
        Prepared fresh;
        prepare(fresh);
        const LoopResult got = byEngine(fresh.series, setting);
        const std::string where = label + " [" + setting.name + "]";
        EXPECT_EQ(got.lagsDone, want.lagsDone) << where;
        EXPECT_EQ(got.failure.has_value(), want.failure.has_value()) << where;
        if (got.failure && want.failure) {
            EXPECT_EQ(got.failure->code, want.failure->code) << where;
            EXPECT_EQ(got.failure->location, want.failure->location) << where;
            EXPECT_EQ(got.failure->located, want.failure->located) << where;
        }
        EXPECT_EQ(stateDifference(want.state, got.state), "") << where;
        EXPECT_EQ(got.pendingAfter, 0) << where;
        EXPECT_EQ(got.correlationBits.size(), want.correlationBits.size()) << where;
        for (std::size_t k = 0; k < std::min(want.correlationBits.size(), got.correlationBits.size()); ++k) {
            if (got.correlationBits[k] != want.correlationBits[k]) {
                ADD_FAILURE() << where << " lag " << k << std::hex << ": " << got.correlationBits[k]
                              << " instead of " << want.correlationBits[k];
                break;
            }
        }
    }
    return want;
}

// Random singles of one kind of series of n points.
using Generator = std::function<float(std::mt19937&, std::size_t n)>;

float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

const struct {
    const char* name;
    Generator next;
} kinds[] = {
    {"moderate", [](std::mt19937& r, std::size_t) { return std::uniform_real_distribution<float>(-1000, 1000)(r); }},
    // Exponents from the subnormals to 2^50, so that sample and mean lie far
    // apart and many deviations need all 64 bits.
    {"wide exponents", [](std::mt19937& r, std::size_t) {
         const std::uint32_t sign = (r() & 1u) << 31;
         const std::uint32_t exponent = std::uniform_int_distribution<std::uint32_t>(0, 127 + 50)(r);
         return fromBits(sign | exponent << 23 | (r() & 0x7FFFFFu));
     }},
    // Mostly between 1 and 10, one in four some 2^-56 of that: deviations
    // whose last bits reach below a double's and stay within the 64.
    {"mixed scale", [](std::mt19937& r, std::size_t) {
         const float base = std::uniform_real_distribution<float>(1, 10)(r);
         return r() % 4 == 0 ? base * 0x1p-56f : base;
     }},
    // Subnormals and zeros: squares far below the singles, sums that stay 0 or
    // subnormal, and variances that may be 0.
    {"subnormal", [](std::mt19937& r, std::size_t) {
         return r() % 5 == 0 ? 0.0f : fromBits((r() & 1u) << 31 | (r() & 0x7FFFFFu));
     }},
    // Sums of squares close below the largest single, whatever the length:
    // every deviation is below 1.8e19 / sqrt(n).
    {"huge", [](std::mt19937& r, std::size_t n) {
         return std::uniform_real_distribution<float>(-1.0f, 1.0f)(r) * static_cast<float>(9e18 / std::sqrt(n));
     }},
};

// Constant stretches of random length, with steps of one unit in the last place.
std::vector<float> stretches(std::mt19937& r, std::size_t n) {
    std::vector<float> out;
    float value = 37.25f;
    while (out.size() < n) {
        const std::size_t length = 1 + r() % 64;
        for (std::size_t i = 0; i < length && out.size() < n; ++i) out.push_back(value);
        value = r() % 3 == 0 ? std::uniform_real_distribution<float>(-50, 50)(r)
                             : std::nextafter(value, r() % 2 ? 1e9f : -1e9f);
    }
    return out;
}

std::vector<float> series(const Generator& next, std::mt19937& r, std::size_t n) {
    std::vector<float> out(n);
    for (float& x : out) x = next(r, n);
    return out;
}

TEST(LagEngine, RandomSeriesOfEveryKindAndManySizes) {
    const std::size_t sizes[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 31, 32, 33,
                                 35, 36, 37, 40, 41, 63, 64, 65, 100, 129, 257, 500};
    // Lag 0 divides the variance's own statements by themselves: its
    // coefficient is exactly 1 on every series that is not constant.
    int lagZeroSeen = 0;
    const auto expectLagZeroIsOne = [&](const LoopResult& want, const std::string& label) {
        if (want.lagsDone == 0) return;   // a variance 0: no coefficient
        EXPECT_EQ(want.correlationBits.at(0), 0x3F800000u) << label;
        ++lagZeroSeen;
    };
    for (const auto& kind : kinds) {
        std::mt19937 random(2024);
        int reached = 0;
        for (std::size_t n : sizes) {
            const std::string label = std::string(kind.name) + " n=" + std::to_string(n);
            bool ready = false;
            expectLagZeroIsOne(expectEngineMatchesStatements(
                                   byStatements(static_cast<float>(n), series(kind.next, random, n)), label, &ready),
                               label);
            reached += ready;
        }
        EXPECT_EQ(reached, static_cast<int>(std::size(sizes))) << kind.name;
    }
    std::mt19937 random(77);
    for (std::size_t n : sizes) {
        const std::string label = "stretches n=" + std::to_string(n);
        expectLagZeroIsOne(expectEngineMatchesStatements(byStatements(static_cast<float>(n), stretches(random, n)),
                                                         label),
                           label);
    }
    EXPECT_GT(lagZeroSeen, 120);
}

// Longer series, with threads from the engine's own choice as well.
TEST(LagEngine, RandomSeriesOfSomeThousandPoints) {
    std::mt19937 random(99);
    const struct { std::size_t kind; std::size_t n; } rows[] = {
        {0, 1000}, {0, 2047}, {0, 3001}, {1, 1500}, {2, 2500}, {3, 1200},
    };
    for (const auto& row : rows) {
        const std::string label = std::string(kinds[row.kind].name) + " n=" + std::to_string(row.n);
        bool ready = false;
        expectEngineMatchesStatements(
            byStatements(static_cast<float>(row.n), series(kinds[row.kind].next, random, row.n)), label,
            &ready);
        EXPECT_TRUE(ready) << label;
    }
    expectEngineMatchesStatements(byStatements(2000, stretches(random, 2000)), "stretches n=2000");
}

// The mixed kind is there for deviations that no double holds; make sure it
// has them.
TEST(LagEngine, MixedScaleSeriesHaveDeviationsBeyondADouble) {
    std::mt19937 random(2024);
    Prepared p;
    byStatements(64, series(kinds[2].next, random, 64))(p);
    ASSERT_TRUE(p.ready);
    int beyond = 0;
    for (int i = 0; i < 64; ++i) {
        // The extended difference needs more than a double's 53 significant bits.
        const soft::Extended d = soft::subtract(soft::fromFloat(p.series.arrays().samples.data[i]),
                                                soft::fromFloat(p.series.state().mean));
        beyond += (d.significand & 0x7FF) != 0;
    }
    EXPECT_GT(beyond, 4);
}

// Point counts that are no whole numbers: the passes follow the rounded
// limits, the divisors keep the fraction.
TEST(LagEngine, PointCountsThatAreNoWholeNumbers) {
    const float counts[] = {2.5f, 3.5f, 4.5f, 7.25f, 10.75f, 17.5f, 33.9f, 100.5f, 1000.3f,
                            -1.0f, -0.5f, 0.5f, 0.75f, 1.25f, 1.5f};
    std::mt19937 random(5);
    for (float count : counts) {
        const auto n = static_cast<std::size_t>(std::max(0.0f, std::ceil(count)));
        bool ready = false;
        const LoopResult want = expectEngineMatchesStatements(
            byStatements(count, series(kinds[0].next, random, n)), "point count " + std::to_string(count), &ready);
        EXPECT_TRUE(ready) << count;
        if (count == 0.5f || count == 0.75f) {  // variance 0 / count, lag 0 without a product
            ASSERT_TRUE(want.failure.has_value()) << count;
            EXPECT_EQ(want.failure->code, code::divisionByZero);
            EXPECT_EQ(want.failure->location, 1209);
        }
    }
}

TEST(LagEngine, FailuresAtTheirLagWithTheirCodeAndLocation) {
    std::mt19937 random(11);
    std::vector<float> hump(300);
    for (std::size_t i = 0; i < hump.size(); ++i) {
        // A slow hump times a wave of period 16: near the multiples of 8 the
        // covariance exceeds that of lag 0 in magnitude by up to 6 percent.
        hump[i] = static_cast<float>(1e10 * std::sin(M_PI * (i + 1) / 301.0) * std::cos(2 * M_PI * i / 16.0));
    }
    // A variance that puts correlation[0] just below the largest single.
    Prepared probe;
    byHand(hump, 0.0f, 1.0f)(probe);
    probe.series.startLagLoop();
    probe.series.computeLagCoefficient();
    const float variance = store(Ext(probe.series.state().lagCovariance) / Ext(FLT_MAX / 1.002f));

    const struct {
        const char* name;
        Preparation prepare;
        ErrorCode code;
        Location location;
        std::uint32_t lag;  // 0: exactly lag 0; otherwise the least lag expected
    } rows[] = {
        {"a constant series: variance 0", byStatements(40, std::vector<float>(40, 2.75f)),
         code::divisionByZero, 1209, 0},
        {"subnormals whose squares vanish: variance 0",
         byStatements(24, [] { std::vector<float> v(24); for (std::size_t i = 0; i < 24; i += 2) v[i] = fromBits(1); return v; }()),
         code::divisionByZero, 1209, 0},
        {"samples near 1e38 about a mean of -1e38: products far beyond a single",
         byHand(std::vector<float>(20, 1e38f), -1e38f, 1.0f), code::overflow, 1206, 0},
        {"deviations of 2^70: the first product sum overflows",
         byHand(std::vector<float>(50, 0x1p70f), 0.0f, 1.0f), code::overflow, 1206, 0},
        {"one deviation of 2^64 among small ones: overflow in the middle of lag 0",
         byHand([&] { auto v = series(kinds[0].next, random, 400); v[123] = 0x1p64f; v[124] = 0x1p64f; return v; }(),
                0.5f, 1.0f),
         code::overflow, 1206, 0},
        {"a tiny variance: the coefficient of lag 0 beyond a single", byHand(series(kinds[0].next, random, 100), 0.0f, 1e-38f),
         code::overflow, 1209, 0},
        {"a wave: the first coefficient beyond a single in the second block of lags",
         byHand(hump, 0.0f, variance), code::overflow, 1209, 8},
    };
    for (const auto& row : rows) {
        const LoopResult want = expectEngineMatchesStatements(row.prepare, row.name);
        ASSERT_TRUE(want.failure.has_value()) << row.name;
        EXPECT_EQ(want.failure->code, row.code) << row.name;
        EXPECT_EQ(want.failure->location, row.location) << row.name;
        if (row.lag == 0) {
            EXPECT_EQ(want.lagsDone, 0u) << row.name;
        } else {
            EXPECT_GE(want.lagsDone, row.lag) << row.name;
        }
    }

    // In the wave, lags after the first failing one fail too: the engine
    // computed them (on other threads, perhaps first) and still reports the
    // first in lag order.
    Prepared later;
    byHand(hump, 0.0f, variance)(later);
    const LoopResult first = byStatementsLoop(later.series);
    ASSERT_TRUE(first.failure.has_value());
    SeriesAnalysisProbe::state(later.series).lag = static_cast<float>(first.lagsDone + 16);
    EXPECT_THROW(later.series.computeLagCoefficient(), RunFailure);
    pendingArithmeticError = 0;
}

// Products that fall on a tie of the singles only without the last bits of a
// deviation. The deviation 1 + 2^-12 + 2^-60 (the sample 1 + 2^-12, the mean
// -2^-60) needs 61 bits; its square, rounded to 64 bits, lies 2^-59 above
// 1 + 2^-11 + 2^-24, the midpoint between two singles, and is stored as the
// upper one. Without the 2^-60 (a deviation cut to a double), or with the
// product or the sum passed through a double, it is the tie, stored as the
// even lower one. The deviation 256 + 2^-4 (the sample 256.0625, whose 2^-60
// is lost in the rounding to 64 bits) times it is the same tie at a scale of
// 256, with the 2^-60 on one side of the product only.
// Each in the passes that eight lags share and in the passes a lag makes alone.
TEST(LagEngine, TiesDecidedByTheLastBitsOfTheDeviation) {
    const float sample = 1.0f + 0x1p-12f;
    const float mean = -0x1p-60f;  // the other samples equal it: deviations of 0
    const struct {
        const char* name;
        std::size_t at;
        std::vector<std::size_t> scaled;  // deviations of 256 + 2^-4
        bool lagZeroIsTheSquare;
    } rows[] = {
        {"its square, first pass of lag 0", 0, {}, true},
        {"its square, last pass of lag 0", 15, {}, true},
        {"times 256 + 2^-4 at lag 1, the later of the two, shared passes", 8, {7}, false},
        {"times 256 + 2^-4 at lag 1, the earlier of the two, shared passes", 8, {9}, false},
        {"times 256 + 2^-4 at lag 1, the later of the two, lag 1 alone", 14, {13}, false},
        {"times 256 + 2^-4 at lag 1, the earlier of the two, lag 1 alone", 13, {14}, false},
    };
    const std::uint32_t up = bitsOf((1.0f + 0x1p-11f + 0x1p-23f) / 16);
    for (const auto& row : rows) {
        std::vector<float> samples(16, mean);
        samples[row.at] = sample;
        for (std::size_t i : row.scaled) samples[i] = 256.0625f;
        const LoopResult want = expectEngineMatchesStatements(byHand(samples, mean, 1.0f), row.name);
        ASSERT_FALSE(want.failure.has_value()) << row.name;
        if (row.lagZeroIsTheSquare) {
            EXPECT_EQ(want.correlationBits.at(0), up) << row.name;
        }
    }
}

// Series of one to four points, which only a hand-made state brings to the
// lag loop (a point count of 1 fails at sigma).
TEST(LagEngine, TheShortestSeries) {
    const std::vector<float> rows[] = {{3.0f}, {-1.5f, 2.0f}, {1, 2, 3}, {1, 2, 3, 4}, {0x1p-140f, 0, -0x1p-149f}};
    for (const std::vector<float>& samples : rows) {
        expectEngineMatchesStatements(byHand(samples, 0.375f, 0.8125f),
                                      "by hand, " + std::to_string(samples.size()) + " points");
    }
}

TEST(LagEngine, WorkedExampleBitForBit) {
    Prepared p;
    byStatements(4, {1, 2, 3, 4})(p);
    ASSERT_TRUE(p.ready);
    const LagLoopOutcome outcome = runLagLoop(p.series);
    EXPECT_EQ(outcome.lagsDone, 2u);
    EXPECT_FALSE(outcome.failure.has_value());
    EXPECT_EQ(bitsOf(p.series.arrays().correlation.data[0]), 0x3F800000u);
    EXPECT_EQ(bitsOf(p.series.arrays().correlation.data[1]), 0x3EAAAAAAu);  // .3333333134651184
    EXPECT_EQ(p.series.state().lag, 2.0f);
}

// The largest series, 16,382 points and 4,096 lags: every core against one
// thread, the software arithmetic's chains and every step exact for every
// lag, and the statements for the lags at the edges of the blocks (of eight
// chains, of 32 lags) and of the loop.
TEST(LagEngine, TheLargestSeries) {
    std::mt19937 random(16382);
    const std::vector<float> samples = series(kinds[1].next, random, 16382);
    Prepared all;
    Prepared one;
    Prepared software;
    byStatements(16382, samples)(all);
    byStatements(16382, samples)(one);
    byStatements(16382, samples)(software);
    ASSERT_TRUE(all.ready);
    const LagLoopOutcome onAll = runLagLoop(all.series, {.workers = &hostWorkers});
    const LagLoopOutcome onOne = runLagLoop(one.series, {.threads = 1});
    const LagLoopOutcome bySoftware = runLagLoop<SoftChains>(software.series, {.workers = &hostWorkers});
    Prepared exact;
    byStatements(16382, samples)(exact);
    const LagLoopOutcome byExactSteps =
        runLagLoop(exact.series, {.workers = &hostWorkers, .nearSteps = NearStepPath::none});
    for (const LagLoopOutcome* outcome : {&onAll, &onOne, &bySoftware, &byExactSteps}) {
        ASSERT_FALSE(outcome->failure.has_value());
        ASSERT_EQ(outcome->lagsDone, 4096u);
    }
    for (const Prepared* other : {&one, &software, &exact}) {
        EXPECT_EQ(stateDifference(all.series.state(), other->series.state()), "");
        for (std::uint32_t k = 0; k < 4096; ++k) {
            ASSERT_EQ(bitsOf(all.series.arrays().correlation.data[k]), bitsOf(other->series.arrays().correlation.data[k]))
                << "lag " << k;
        }
    }

    // Nothing is kept from one lag to the next, so the statements can compute
    // any single lag from the state the loop begins with.
    Prepared reference;
    byStatements(16382, samples)(reference);
    reference.series.startLagLoop();
    for (std::uint32_t k : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 31u, 32u, 33u, 2047u, 2048u, 4063u, 4064u, 4087u, 4088u,
                             4095u}) {
        SeriesAnalysisProbe::state(reference.series).lag = static_cast<float>(k);
        reference.series.computeLagCoefficient();
        EXPECT_EQ(bitsOf(reference.series.correlationAtLag()), bitsOf(all.series.arrays().correlation.data[k]))
            << "lag " << k;
    }
}

// Where the near steps fail (sums in the subnormal range, halfway sums of
// whole numbers), the engine redoes those chains by
// the exact steps from the sums it kept: more exact steps than the few extra
// passes of a block's lower lags (at most 31 per lag), and the statements'
// bits. The steps of every lag are counted once.
TEST(LagEngine, ChainsWhoseNearStepsFailAreRedoneExactly) {
    std::mt19937 random(3);
    std::vector<float> whole(600);
    std::vector<float> tiny(600);
    // Pairs x, -x: a mean of exactly 0, whole deviations, products exact.
    for (std::size_t i = 0; i < whole.size(); i += 2) {
        whole[i] = static_cast<float>(static_cast<int>(random() % 8192) - 4096);
        whole[i + 1] = -whole[i];
    }
    for (float& x : tiny) x = std::uniform_real_distribution<float>(-1, 1)(random) * 0x1p-66f;
    const struct { const char* name; std::vector<float> samples; } rows[] = {
        {"products below the normal singles", tiny},
        {"whole numbers", whole},
    };
    for (const auto& row : rows) {
        for (NearStepPath path : {NearStepPath::best, NearStepPath::portable}) {
            const std::string label = std::string(row.name) + " " + nearStepPathName(path);
            if (nearStepKernel(path) == nullptr) continue;
            LagStepCounts counts;
            Prepared p;
            byStatements(600, row.samples)(p);
            ASSERT_TRUE(p.ready) << label;
            const float lagLimit = std::floor(601.0f / 4);
            runLagLoop(p.series, {.threads = 1, .nearSteps = path, .counts = &counts});
            std::uint64_t products = 0;
            for (int lag = 0; lag <= static_cast<int>(lagLimit); ++lag) products += 600 - lag;
            EXPECT_EQ(counts.near + counts.exact, products) << label;
            EXPECT_GT(counts.exact, 31u * 151) << label;
            EXPECT_GT(counts.near, 0u) << label;
            expectEngineMatchesStatements(byStatements(600, row.samples), label);
        }
    }
}

// The failure comes back in the outcome; nothing stays pending in the calling
// thread, and the workers' own pending codes die with them.
TEST(LagEngine, LeavesNoPendingCodeInTheCaller) {
    Prepared p;
    byHand(std::vector<float>(3000, 0x1p70f), 0.0f, 1.0f)(p);
    const LagLoopOutcome outcome = runLagLoop(p.series, {.workers = &hostWorkers, .productsPerThread = 1});
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->code, code::overflow);
    EXPECT_EQ(pendingArithmeticError, 0);
    // The next statement of the caller is not hit by a stale code.
    EXPECT_NO_THROW(checkArithmetic(1));
}

// The helpers are started as soon as the point count is known, before the
// series is read, and as many as the work needs: none for a short series.
// A series that fails before its lag loop sends them home unused.
TEST(LagEngine, HelpersStartWithThePointCountAndFollowTheWork) {
    // Those the engine takes: where the process may run (taskset), not the
    // machine's count.
    const unsigned processors = hostWorkers.processors();
    const struct {
        long double count;
        std::size_t samples;
        bool helpers;   // on a machine with more than one processor
    } rows[] = {
        {4, 4, false}, {1000, 1000, false}, {16382, 16382, true}, {16382, 100, true},
    };
    std::mt19937 random(3);
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<double>(row.count));
        ArrayPool pool;
        SeriesAnalysis analysis;
        analysis.reset();
        pendingArithmeticError = 0;
        const std::vector<float> values = series(kinds[0].next, random, row.samples);
        struct Watching final : RunSteps {
            MemorySteps memory;
            LagEngine& engine;
            unsigned helpersAtFirstSample = 0;
            bool first = true;
            Watching(long double count, std::vector<long double> samples, LagEngine& e)
                : memory(count, std::move(samples)), engine(e) {}
            soft::Extended askPointCount() override { return memory.askPointCount(); }
            void openInput() override {}
            soft::Extended readSample() override {
                if (first) helpersAtFirstSample = engine.helperCount();
                first = false;
                return memory.readSample();
            }
            void showSum(float) override {}
            void showMeanAndSigma(float, float) override {}
            void openOutput() override {}
            void lagComputed(float, float) override {}
        };
        LagEngine engine({.workers = &hostWorkers});
        Watching steps(row.count, std::vector<long double>(values.begin(), values.end()), engine);
        const bool complete = row.samples >= static_cast<std::size_t>(row.count);
        if (complete) {
            runToLagLoop(analysis, pool, steps, &engine);
            engine.run(analysis, steps);
        } else {
            EXPECT_THROW(runToLagLoop(analysis, pool, steps, &engine), RunFailure);
        }
        if (row.helpers && processors > 1) {
            EXPECT_GT(steps.helpersAtFirstSample, 0u);
            EXPECT_LT(steps.helpersAtFirstSample, processors);
        } else {
            EXPECT_EQ(steps.helpersAtFirstSample, 0u);
        }
        // Joined when the loop is over; after a failure, when the engine goes.
        if (complete) {
            EXPECT_EQ(engine.helperCount(), 0u);
        }
    }
}

// The largest series wants 128 threads, one a block of lags: the engine asks
// the workers for as many helpers as their processors allow, or as the
// threads option allows where it is given, the calling thread not counted;
// on one processor it asks for none.
TEST(LagEngine, HelpersAskedForFollowTheProcessorsOfTheWorkers) {
    std::mt19937 random(8);
    const std::vector<float> samples = series(kinds[0].next, random, 16382);
    const struct {
        unsigned processors;
        unsigned threads;   // the option; 0: the processors
        unsigned starts;
        unsigned asked;
    } rows[] = {
        {1, 0, 0, 0},
        {2, 0, 1, 1},
        {15, 0, 1, 14},
        {500, 0, 1, 127},
        {15, 1, 0, 0},
        {2, 6, 1, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.processors) + " processors, threads " + std::to_string(row.threads));
        PutAsideWorkers workers(row.processors);
        Prepared p;
        byStatements(16382, samples)(p);
        ASSERT_TRUE(p.ready);
        const LagLoopOutcome outcome = runLagLoop(p.series, {.workers = &workers, .threads = row.threads});
        EXPECT_EQ(outcome.lagsDone, 4096u);
        EXPECT_EQ(workers.starts, row.starts);
        EXPECT_EQ(workers.asked, row.asked);
        EXPECT_EQ(workers.pending, 0u);   // joined
    }
}

// Without a single helper to be had, the largest series still gets every
// lag, from the calling thread alone, with the bits of every core.
TEST(LagEngine, NoThreadToBeHadLeavesTheCallingThread) {
    std::mt19937 random(24);
    const std::vector<float> samples = series(kinds[0].next, random, 16382);
    Prepared all;
    Prepared alone;
    byStatements(16382, samples)(all);
    byStatements(16382, samples)(alone);
    ASSERT_TRUE(all.ready);
    const LagLoopOutcome onAll = runLagLoop(all.series, {.workers = &hostWorkers});
    const LagLoopOutcome onOne = runLagLoop(alone.series, {.workers = &noThreadWorkers});
    ASSERT_EQ(onAll.lagsDone, 4096u);
    ASSERT_EQ(onOne.lagsDone, 4096u);
    EXPECT_EQ(stateDifference(all.series.state(), alone.series.state()), "");
    for (std::uint32_t k = 0; k < 4096; ++k) {
        ASSERT_EQ(bitsOf(all.series.arrays().correlation.data[k]), bitsOf(alone.series.arrays().correlation.data[k]))
            << "lag " << k;
    }
}

// The highest lag of the loop, the last lane of the last block of lags (a
// block of 26 lags, of 1, the second of 19, and a whole block of 32), fails
// a near step: the second step of its chain is one whose double sum lies
// beyond a halfway point between two singles within the error bound, with
// the exact sum on the other side (tests/analysis/near_bound_steps.h); its
// first step stores the sum that step needs, and every other product of its
// chain is 0. With every kernel and both chains the lag's sum is the exact
// single, not the near step's: the step was declined and the chain's
// stretch redone by the exact steps.
TEST(LagEngine, TheHighestLagOfTheLastBlockRedoesANearStepExactly) {
    const struct {
        std::size_t n;
        bool awayFromZero;
    } rows[] = {{100, true}, {131, false}, {200, true}, {124, false}, {100, false}, {200, false}};
    std::uint32_t meanHigh = 4099;
    for (const auto& row : rows) {
        std::optional<NearBoundStep> step;
        for (; !step; meanHigh += 2) step = nearBoundStep(meanHigh, 3, row.awayFromZero, (1u << 23) + (1u << 17));
        const std::size_t lag = row.n / 4;
        std::vector<float> samples(row.n, step->mean);   // deviations of 0
        samples[0] = step->sumEarlier;
        samples[lag] = step->sumLater;
        samples[1] = step->earlier;
        samples[lag + 1] = step->later;
        const Preparation prepare = byHand(samples, step->mean, 1.0f);
        const std::string label = "n=" + std::to_string(row.n) + (row.awayFromZero ? " away from 0" : " towards 0");
        const LoopResult want = expectEngineMatchesStatements(prepare, label);
        ASSERT_FALSE(want.failure.has_value()) << label;
        ASSERT_EQ(want.lagsDone, lag + 1) << label;
        EXPECT_EQ(bitsOf(want.state.lagProductSum), bitsOf(step->exactSum)) << label;

        // The near step would have kept the other single.
        ASSERT_NE(bitsOf(step->nearSum), bitsOf(step->exactSum)) << label;
        for (const NearStepKernelRow& kernel : nearStepKernels()) {
            if (nearStepRow(kernel.path) == nullptr) continue;
            for (const auto& [chains, run] : {std::pair{"", &runLagLoop<ActiveChains>},
                                              std::pair{" software chains", &runLagLoop<SoftChains>}}) {
                const std::string where = label + " " + kernel.name + chains;
                LagStepCounts counts;
                Prepared p;
                prepare(p);
                const LagLoopOutcome outcome = run(p.series, {.threads = 1, .nearSteps = kernel.path, .counts = &counts});
                ASSERT_EQ(outcome.lagsDone, lag + 1) << where;
                EXPECT_EQ(bitsOf(p.series.state().lagProductSum), bitsOf(step->exactSum)) << where;
                EXPECT_GT(counts.near, 0u) << where;
            }
        }
    }
}

// Workers with one helper, which is held from the moment it takes its first
// block until the engine joins it, as a loaded machine may put a helper
// aside: the calling thread must find that block late, compute it itself
// and finish the loop with the helper still held. The calling thread's first
// block waits until the helper holds one, so that the late path is taken in
// every run, whatever the timing. Each hold is bounded: a fault that keeps
// the calling thread waiting for the block ends with the test's failure, not
// a hang.
class HeldHelperWorkers final : public LagWorkers {
public:
    unsigned processors() noexcept override { return 2; }
    void start(unsigned count, void (*work)(void*), void* argument) noexcept override {
        for (unsigned i = 0; i < count; ++i) helpers_.emplace_back(work, argument);
    }
    unsigned started() const noexcept override { return static_cast<unsigned>(helpers_.size()); }
    void blockTaken(std::uint32_t block, bool byHelper) noexcept override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (byHelper && !held_) {
            held_ = true;
            heldBlock_ = block;
            changed_.notify_all();
            timedOut_ |= !changed_.wait_for(lock, bound, [&] { return released_; });
        } else if (!byHelper) {
            timedOut_ |= !changed_.wait_for(lock, bound, [&] { return held_; });
        }
    }
    void join() noexcept override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!released_) heldAtJoin_ = held_;   // the first join, at the end of the loop
            released_ = true;
            changed_.notify_all();
        }
        for (std::thread& helper : helpers_) helper.join();
        helpers_.clear();
    }

    // Read after the loop.
    bool heldAtJoin() const { return heldAtJoin_; }
    bool timedOut() const { return timedOut_; }
    std::uint32_t heldBlock() const { return heldBlock_; }

private:
    static constexpr std::chrono::seconds bound{10};
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    bool heldAtJoin_ = false;
    bool timedOut_ = false;
    std::uint32_t heldBlock_ = 0;
};

TEST(LagEngine, TheCallingThreadComputesTheBlockOfAHelperHeldUp) {
    std::mt19937 random(41);
    const struct {
        std::size_t kind;
        std::size_t n;
    } rows[] = {{0, 1000}, {1, 2000}, {2, 3001}};
    for (const auto& row : rows) {
        const std::string label = std::string(kinds[row.kind].name) + " n=" + std::to_string(row.n);
        const std::vector<float> samples = series(kinds[row.kind].next, random, row.n);
        Prepared reference;
        byStatements(static_cast<float>(row.n), samples)(reference);
        ASSERT_TRUE(reference.ready) << label;
        const LoopResult want = byStatementsLoop(reference.series);

        HeldHelperWorkers workers;
        LagStepCounts counts;
        const EngineSetting setting{"", {.workers = &workers, .threads = 2, .productsPerThread = 1, .counts = &counts}};
        Prepared p;
        byStatements(static_cast<float>(row.n), samples)(p);
        const LoopResult got = byEngine(p.series, setting);
        EXPECT_FALSE(workers.timedOut()) << label;
        EXPECT_TRUE(workers.heldAtJoin()) << label << ": the loop waited for the helper";
        EXPECT_EQ(got.lagsDone, want.lagsDone) << label;
        EXPECT_EQ(stateDifference(want.state, got.state), "") << label;
        EXPECT_EQ(got.correlationBits, want.correlationBits) << label;
        // The held block was computed twice: by the calling thread, and by
        // the helper once it was let go.
        const std::size_t lags = row.n / 4 + 1;
        std::uint64_t products = 0;
        std::uint64_t heldProducts = 0;
        for (std::size_t k = 0; k < lags; ++k) {
            products += row.n - k;
            if (k / lagsPerBlock == workers.heldBlock()) heldProducts += row.n - k;
        }
        EXPECT_EQ(counts.near + counts.exact, products + heldProducts) << label;
    }
}

}  // namespace
}  // namespace autocor
