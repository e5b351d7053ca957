// The run's steps with the series in memory and nothing shown or written,
// for the benchmarks that time the computations alone.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/run_order.h"

namespace autocor {

struct MemorySeriesSteps final : RunSteps {
    std::vector<float> values;
    std::size_t next = 0;
    soft::Extended askPointCount() override { return soft::fromUnsigned(values.size()); }
    void openInput() override {}
    soft::Extended readSample() override { return soft::fromFloat(values.at(next++)); }
    void showSum(float) override {}
    void showMeanAndSigma(float, float) override {}
    void openOutput() override {}
    void lagComputed(float, float) override {}
};

// The numbers of a text as the C library reads them, anything between them
// passed over: the series of a benchmark's autocor.dat.
inline std::vector<float> numbersOfText(const std::string& text) {
    std::vector<float> values;
    for (const char* p = text.c_str(); *p != '\0';) {
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        if (end == p) {
            ++p;
            continue;
        }
        values.push_back(value);
        p = end;
    }
    return values;
}

}  // namespace autocor
