// The run's order (analysis/run_order.h) with its steps in memory: the point
// count given, the samples taken from a vector in order (running out of them
// raises 62 at the reading location, as the file does), the sums and the
// coefficients kept instead of shown and written.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "analysis/locations.h"
#include "analysis/run_order.h"
#include "runtime/statement.h"
#include "tests/support/extended_values.h"

namespace autocor {

struct MemorySteps final : RunSteps {
    MemorySteps(long double count, std::vector<long double> values) : pointCount(count), samples(std::move(values)) {}

    soft::Extended askPointCount() override { return extendedOf(pointCount); }
    void openInput() override {}
    soft::Extended readSample() override {
        return callAt(loc::readNumber, [&] {
            if (samplesRead == samples.size()) raiseError(code::inputPastEnd);
            return extendedOf(samples[samplesRead++]);
        });
    }
    void showSum(float sum) override { sums.push_back(sum); }
    void showMeanAndSigma(float, float) override {}
    void openOutput() override { reachedLagLoop = true; }
    void lagComputed(float, float coefficient) override { coefficients.push_back(coefficient); }

    long double pointCount;
    std::vector<long double> samples;
    std::size_t samplesRead = 0;
    std::vector<float> sums;
    std::vector<float> coefficients;
    bool reachedLagLoop = false;
};

}  // namespace autocor
