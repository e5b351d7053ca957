// The lag loop of the largest series (16,382 points, 4,096 lags), exact and
// statement by statement, next to the same computation as a plain double
// loop that keeps no rounding rules at all.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

#include "analysis/series_analysis.h"

namespace {

using namespace autocor;

constexpr int pointCount = 16382;

struct Series {
    ArrayPool pool;
    SeriesAnalysis series;
    std::vector<float> samples;

    Series() {
        setArithmeticMode();
        std::mt19937 random(12345);
        std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
        series.setPointCount(pointCount);
        SeriesArrays& a = series.arrays();
        for (ArrayDescriptor* array : {&a.samples, &a.deviations, &a.squaredDeviations, &a.correlation}) {
            array->upperBound = series.arrayUpperBound();
            createArrayStep(*array, pool);
        }
        series.setLastIndex();
        for (bool more = series.startReadingLoop(); more; more = series.nextReadingPass()) {
            samples.push_back(value(random));
            series.storeSample(samples.back());
            series.addToSum();
        }
        series.computeMeanAndSigma();
        series.computeVariance();
    }
};

Series& fixture() {
    static Series s;
    return s;
}

void BM_ExactLagLoopStatementByStatement(benchmark::State& state) {
    Series& s = fixture();
    for (auto _ : state) {
        for (bool more = s.series.startLagLoop(); more; more = s.series.nextLagPass()) {
            s.series.computeLagCoefficient();
        }
        benchmark::DoNotOptimize(s.series.arrays().correlation.data[4096]);
    }
    state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_ExactLagLoopStatementByStatement)->Unit(benchmark::kMillisecond);

void BM_NaiveDoubleLagLoop(benchmark::State& state) {
    Series& s = fixture();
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
    state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_NaiveDoubleLagLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
