// The run's steps with the series in memory and nothing shown or written,
// for the benchmarks that time the computations alone.
#pragma once

#include <cstddef>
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

}  // namespace autocor
