// The machine's limit for the largest run, as a figure to set the whole
// program's times beside: one read of "autocor.dat", the lag loop by the lag
// engine on all cores, and one write of the whole "autograf.dat"; nothing
// else of a run (no process start, no dialogue, no number text, no write per
// line). The helpers are started before the clock starts, as the program
// starts them while it reads the series.
//
//     machine_limit [RUNS]   in a directory holding autocor.dat
//
// Prints the median and the best of RUNS (default 9) in milliseconds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/lag_workers.h"
#include "analysis/run_order.h"
#include "bench/memory_steps.h"
#include "host/process/workers.h"

namespace {

using namespace autocor;

// The series as numbers, read the plain way; the run's steps in memory.
using Steps = MemorySeriesSteps;

// The coefficients kept, and made lines of afterwards (the text is not part
// of the limit): the coefficient's digits as printf gives them, the lines
// of about the same length as the program's.
struct Kept final : LagSink {
    std::vector<float> coefficients;
    void lagComputed(float, float coefficient) override { coefficients.push_back(coefficient); }
    std::string lines() const {
        std::string bytes;
        for (std::size_t lag = 0; lag < coefficients.size(); ++lag) {
            char line[64];
            const int length = std::snprintf(line, sizeof line, " %-13zu %.16g \r\n", lag,
                                             static_cast<double>(coefficients[lag]));
            bytes.append(line, static_cast<std::size_t>(length));
        }
        return bytes;
    }
};

std::string readWhole(const char* name) {
    std::string bytes;
    const int file = ::open(name, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || ::fstat(file, &status) != 0) return bytes;
    bytes.resize(static_cast<std::size_t>(status.st_size));
    const ssize_t count = ::read(file, bytes.data(), bytes.size());   // one read
    bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    ::close(file);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    setArithmeticMode();
    Steps steps;
    steps.values = numbersOfText(readWhole("autocor.dat"));
    if (steps.values.size() < 2 || steps.values.size() > 16382) {
        std::fprintf(stderr, "machine_limit: autocor.dat must hold 2 to 16382 numbers\n");
        return 2;
    }
    ArrayPool pool;
    SeriesAnalysis series;
    series.reset();
    runToLagLoop(series, pool, steps);

    using Clock = std::chrono::steady_clock;
    const auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> times;
    LagWorkersOf<host::HelperThreads> helpers;
    for (int run = 0; run < runs; ++run) {
        LagEngine engine({.workers = &helpers});
        engine.startThreads(series);
        Kept kept;
        kept.coefficients.reserve(4097);
        const auto start = Clock::now();
        const std::string input = readWhole("autocor.dat");
        if (input.empty()) return 1;
        engine.run(series, kept);
        const auto computed = Clock::now();
        const std::string lines = kept.lines();
        const auto writing = Clock::now();
        const int output = ::open("autograf.dat", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (output < 0 || ::write(output, lines.data(), lines.size()) < 0) return 1;   // one write
        ::close(output);
        const auto written = Clock::now();
        times.push_back(milliseconds(computed - start) + milliseconds(written - writing));
    }
    std::sort(times.begin(), times.end());
    std::printf("limit median %.3f ms best %.3f ms over %d runs\n", times[times.size() / 2], times.front(), runs);
    return 0;
}
