// The estimate of a run's precision (analysis/precision_estimate.h) for a
// series file, as a batch run makes it: the run's computations in memory on
// the file's numbers (each the single nearest to its text, as the program
// stores a text of up to 18 digits), then the estimate, printed as
//
//     mean SPREAD meanError B computation E reading E expected E
//
//     precision_estimate FILE      (bench/precision_bench.py runs it)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "analysis/precision_estimate.h"
#include "analysis/run_order.h"
#include "bench/memory_steps.h"

int main(int argc, char** argv) {
    using namespace autocor;
    if (argc != 2) {
        std::fprintf(stderr, "usage: precision_estimate FILE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MemorySeriesSteps steps;
    steps.values = numbersOfText(text);
    if (steps.values.size() < 2 || steps.values.size() > 16382) {
        std::fprintf(stderr, "precision_estimate: %s must hold 2 to 16382 numbers\n", argv[1]);
        return 2;
    }
    setArithmeticMode();
    ArrayPool pool;
    SeriesAnalysis series;
    series.reset();
    try {
        runInOrder(series, pool, steps);
    } catch (const RunFailure& failure) {
        std::fprintf(stderr, "precision_estimate: the run fails with error %d at %d\n", failure.code,
                     failure.location);
        return 1;
    }
    const PrecisionEstimate e = estimatePrecision(series.state(), series.arrays());
    std::printf("mean %.17g spread %.17g meanError %.17g computation %.17g reading %.17g expected %.17g\n",
                e.mean, e.spread, e.meanError, e.computationError, e.readingError, e.expectedError);
    return 0;
}
