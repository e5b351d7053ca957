// How much of the lag loop the near steps carry, series by series: the share
// of the chains' steps that the near steps made and kept (the rest: the
// chains redone exactly after a step the near steps could not prove, and the
// few extra passes of a block's lower lags), and the lag loop's time on one
// thread with the widest kernel the processor has and with every step
// exact. The series are the example shipped with the program and series
// generated with the shapes that real measurements take.
//
//     near_step_share [EXAMPLE]   EXAMPLE: examples/autocor.dat (optional)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/lag_engine.h"
#include "analysis/near_steps.h"
#include "analysis/run_order.h"
#include "bench/memory_steps.h"

namespace {

using namespace autocor;

using Steps = MemorySeriesSteps;

struct Measured {
    double nearShare = 0;
    double redoneShare = 0;   // redone exactly after a near step that could not be proved
    double milliseconds = 0;
    bool failed = false;
};

// The lag loop of `values` on one thread with the kernel of `path`, the
// best of five runs.
Measured measure(const std::vector<float>& values, NearStepPath path) {
    Measured m;
    m.milliseconds = 1e300;
    for (int run = 0; run < 5; ++run) {
        ArrayPool pool;
        SeriesAnalysis series;
        series.reset();
        Steps steps;
        steps.values = values;
        runToLagLoop(series, pool, steps);
        LagStepCounts counts;
        const auto start = std::chrono::steady_clock::now();
        const LagLoopOutcome outcome = runLagLoop(series, {.threads = 1, .nearSteps = path, .counts = &counts});
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        m.milliseconds = std::min(m.milliseconds, took.count());
        m.failed = outcome.failure.has_value();
        const double near = static_cast<double>(counts.near);
        const double all = near + static_cast<double>(counts.exact);
        m.nearShare = all > 0 ? near / all : 0;
        // The extra passes of a block's lower lags: c (c - 1) / 2 in a block of c lags.
        double extra = 0;
        const double lags = std::floor(static_cast<double>(values.size() + 1) / 4) + 1;
        for (double first = 0; first < lags; first += lagsPerBlock) {
            const double c = std::min<double>(lagsPerBlock, lags - first);
            extra += c * (c - 1) / 2;
        }
        m.redoneShare = all > 0 && path != NearStepPath::none ? (all - near - extra) / all : 0;
    }
    return m;
}

std::vector<float> readSeries(const char* name) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    std::replace(all.begin(), all.end(), ',', ' ');
    std::istringstream numbers(all);
    std::vector<float> values;
    for (float x; numbers >> x;) values.push_back(x);
    return values;
}

std::vector<float> generated(std::size_t n, const std::function<float(std::mt19937&, std::size_t)>& next) {
    std::mt19937 random(2026);
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = next(random, i);
    return values;
}

// Rounded to `digits` decimals, as a measurement is written down.
float decimals(double x, int digits) {
    const double scale = std::pow(10.0, digits);
    return static_cast<float>(std::round(x * scale) / scale);
}

}  // namespace

int main(int argc, char** argv) {
    setArithmeticMode();
    struct Row {
        std::string name;
        std::vector<float> values;
    };
    std::vector<Row> rows;
    if (argc > 1) rows.push_back({std::string("the example series (") + argv[1] + ")", readSeries(argv[1])});
    std::normal_distribution<double> gauss(0, 1);
    rows.push_back({"yearly counts with one decimal, an 11-year cycle (0 .. 200)",
                    generated(3000, [&](std::mt19937& r, std::size_t i) {
                        const double cycle = 80 + 70 * std::sin(2 * 3.14159265358979 * static_cast<double>(i) / 11);
                        return decimals(std::max(0.0, cycle + 25 * gauss(r)), 1);
                    })});
    rows.push_back({"yearly flows in whole units (450 .. 1400)", generated(3000, [&](std::mt19937& r, std::size_t) {
                        return decimals(std::clamp(920 + 170 * gauss(r), 450.0, 1400.0), 0);
                    })});
    rows.push_back({"Gaussian, mean 0, sigma 1", generated(16382, [&](std::mt19937& r, std::size_t) {
                        return static_cast<float>(gauss(r));
                    })});
    double ar = 0;
    rows.push_back({"AR(1), phi 0.9, three decimals", generated(16382, [&](std::mt19937& r, std::size_t) {
                        ar = 0.9 * ar + gauss(r);
                        return decimals(ar, 3);
                    })});
    rows.push_back({"uniform -1000 .. 1000, four decimals (the program benchmark's)",
                    generated(16382, [&](std::mt19937& r, std::size_t) {
                        return decimals(std::uniform_real_distribution<double>(-1000, 1000)(r), 4);
                    })});
    rows.push_back({"wide range: magnitudes 2^-40 .. 2^40, either sign", generated(16382, [&](std::mt19937& r, std::size_t) {
                        const double m = std::ldexp(1.0, static_cast<int>(r() % 81) - 40) *
                                         std::uniform_real_distribution<double>(1, 2)(r);
                        return static_cast<float>(r() % 2 == 0 ? m : -m);
                    })});
    const NearStepKernelRow* widest = nearStepRow(NearStepPath::best);
    const NearStepPath best = widest != nullptr ? widest->path : NearStepPath::none;
    std::printf("near-step kernel: %s; the lag loop on one thread, best of five runs\n", nearStepPathName(best));
    std::printf("%-66s %6s %9s %9s %9s %9s\n", "series", "points", "near", "redone", "near ms", "exact ms");
    for (const Row& row : rows) {
        const Measured near = measure(row.values, best);
        const Measured exact = measure(row.values, NearStepPath::none);
        std::printf("%-66s %6zu %8.3f%% %8.4f%% %9.3f %9.3f%s\n", row.name.c_str(), row.values.size(),
                    100 * near.nearShare, 100 * near.redoneShare, near.milliseconds, exact.milliseconds,
                    near.failed ? "  (the loop fails: a lag overflows)" : "");
    }
    return 0;
}
