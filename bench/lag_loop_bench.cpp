// The lag loop of the largest series (16,382 points, 4,096 lags): the lag
// engine on every core and on one thread, the statements one by one, and the
// same computation as a plain double loop that keeps no rounding rules at all.
// Then short series, where the engine must not lose to the statements.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "analysis/lag_engine.h"
#include "analysis/lag_workers.h"
#include "analysis/near_steps.h"
#include "analysis/run_order.h"
#include "analysis/series_analysis.h"
#include "host/process/workers.h"

namespace {

using namespace autocor;

constexpr int largestPointCount = 16382;

// The helper threads of the engine on every core, as the program gives them.
LagWorkersOf<host::HelperThreads> helpers;
const LagEngineOptions allCores{.workers = &helpers};

// The run's order up to the lag loop, with random samples in memory.
struct RandomSteps final : RunSteps {
    explicit RandomSteps(int count) : pointCount(count) {}
    soft::Extended askPointCount() override { return soft::fromInteger(pointCount); }
    void openInput() override {}
    soft::Extended readSample() override {
        samples.push_back(value(random));
        return soft::fromFloat(samples.back());
    }
    void showSum(float) override {}
    void showMeanAndSigma(float, float) override {}
    void openOutput() override {}
    void lagComputed(float, float) override {}

    int pointCount;
    std::mt19937 random{12345};
    std::uniform_real_distribution<float> value{-1000.0f, 1000.0f};
    std::vector<float> samples;
};

struct Series {
    ArrayPool pool;
    SeriesAnalysis series;
    std::vector<float> samples;

    explicit Series(int pointCount) {
        setArithmeticMode();
        series.reset();
        RandomSteps steps(pointCount);
        runToLagLoop(series, pool, steps);
        samples = std::move(steps.samples);
    }
};

Series& fixture(int pointCount) {
    static std::map<int, std::unique_ptr<Series>> all;
    std::unique_ptr<Series>& s = all[pointCount];
    if (!s) s = std::make_unique<Series>(pointCount);
    return *s;
}

void statementByStatement(SeriesAnalysis& series) {
    struct Nothing final : LagSink {
        void lagComputed(float, float) override {}
    } nothing;
    runLagLoopByStatements(series, nothing);
}

void countProducts(benchmark::State& state, int pointCount) {
    const int lags = pointCount / 4 + 1;
    const double products = double(lags) * pointCount - double(lags) * (lags - 1) / 2;
    state.counters["products"] = products;
    state.counters["ns/product"] = benchmark::Counter(
        products * double(state.iterations()) * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cores"] = std::thread::hardware_concurrency();
}

// The engine on the largest series in the chains `Chains`, with the given
// options.
template <class Chains>
void largestByEngine(benchmark::State& state, const LagEngineOptions& options) {
    Series& s = fixture(largestPointCount);
    for (auto _ : state) {
        const LagLoopOutcome outcome = runLagLoop<Chains>(s.series, options);
        benchmark::DoNotOptimize(outcome.lagsDone);
        benchmark::DoNotOptimize(s.series.arrays().correlation.data[4095]);
    }
    countProducts(state, largestPointCount);
}

const LagEngineOptions oneThread{.threads = 1};

void BM_ExactLagLoopAllCores(benchmark::State& state) { largestByEngine<ActiveChains>(state, allCores); }
BENCHMARK(BM_ExactLagLoopAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExactLagLoopOneThread(benchmark::State& state) { largestByEngine<ActiveChains>(state, oneThread); }
BENCHMARK(BM_ExactLagLoopOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// One thread with each near-step kernel the processor has (none: every
// step exact), in the arithmetic in use and in the software arithmetic's
// chains; the counter "near" is the share of the steps that the near steps
// made.
template <class Chains>
void largestByPath(benchmark::State& state) {
    const auto path = static_cast<NearStepPath>(state.range(0));
    if (path != NearStepPath::none && nearStepKernel(path) == nullptr) {
        state.SkipWithError("the processor has no such vectors");
        return;
    }
    LagStepCounts counts;
    LagEngineOptions options{.threads = 1, .nearSteps = path, .counts = &counts};
    largestByEngine<Chains>(state, options);
    const double near = static_cast<double>(counts.near);
    state.counters["near"] = near / (near + static_cast<double>(counts.exact));
    state.SetLabel(nearStepPathName(path));
}
// none, then every kernel of the build's table.
void kernelPaths(benchmark::internal::Benchmark* b) {
    b->Arg(static_cast<int>(NearStepPath::none));
    for (const NearStepKernelRow& row : nearStepKernels()) b->Arg(static_cast<int>(row.path));
}
BENCHMARK_TEMPLATE(largestByPath, ActiveChains)
    ->Apply(kernelPaths)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(largestByPath, SoftChains)
    ->Apply(kernelPaths)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same lag loop in the software arithmetic's chains (the path of the
// hosts without the x87 unit), with the same bits: on every core and on one
// thread. Where the software arithmetic is built in, the two above are the
// same as these.
void BM_SoftLagLoopAllCores(benchmark::State& state) { largestByEngine<SoftChains>(state, allCores); }
BENCHMARK(BM_SoftLagLoopAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoftLagLoopOneThread(benchmark::State& state) { largestByEngine<SoftChains>(state, oneThread); }
BENCHMARK(BM_SoftLagLoopOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExactLagLoopStatementByStatement(benchmark::State& state) {
    Series& s = fixture(largestPointCount);
    for (auto _ : state) {
        statementByStatement(s.series);
        benchmark::DoNotOptimize(s.series.arrays().correlation.data[4095]);
    }
    countProducts(state, largestPointCount);
}
BENCHMARK(BM_ExactLagLoopStatementByStatement)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NaiveDoubleLagLoop(benchmark::State& state) {
    Series& s = fixture(largestPointCount);
    const std::vector<float>& x = s.samples;
    const int n = static_cast<int>(x.size());
    std::vector<double> r(n / 4 + 1);
    double mean = 0;
    for (float v : x) mean += v;
    mean /= n;
    double variance = 0;
    for (float v : x) variance += (v - mean) * (v - mean);
    variance /= n;
    for (auto _ : state) {
        for (int lag = 0; lag <= n / 4; ++lag) {
            double sum = 0;
            for (int i = 0; i + lag < n; ++i) sum += (x[i + lag] - mean) * (x[i] - mean);
            r[lag] = sum / (n - lag) / variance;
        }
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    countProducts(state, largestPointCount);
}
BENCHMARK(BM_NaiveDoubleLagLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Short series: the engine as the run calls it against the statements.
void BM_ShortSeriesEngine(benchmark::State& state) {
    Series& s = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const LagLoopOutcome outcome = runLagLoop(s.series, allCores);
        benchmark::DoNotOptimize(outcome.lagsDone);
    }
    countProducts(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ShortSeriesEngine)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(2048)->Arg(4096)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ShortSeriesStatements(benchmark::State& state) {
    Series& s = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        statementByStatement(s.series);
        benchmark::DoNotOptimize(s.series.arrays().correlation.data[0]);
    }
    countProducts(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ShortSeriesStatements)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(2048)->Arg(4096)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
