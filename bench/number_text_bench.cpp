// The two number text conversions, one number per iteration, on the values a
// run meets: running sums, coefficients of magnitude below 1 and whole
// numbers (lags) for formatNumber; the fields of a data file for parseNumber.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/parsed_texts.h"
#include "number_text/number_text.h"

namespace {

std::vector<float> formattedValues() {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> values;
    float sum = 0.0f;
    for (int i = 0; i < 4096; ++i) {
        sum += unit(random) * 100.0f;
        values.push_back(sum);                         // an S= line
        values.push_back(unit(random));                // a coefficient
        values.push_back(static_cast<float>(i % 4096));  // a lag
    }
    return values;
}

// One conversion per iteration, through the inputs in turn.
template <class Input, class Convert>
void convertInTurn(benchmark::State& state, const std::vector<Input>& inputs, Convert convert) {
    std::size_t i = 0;
    for (auto _ : state) {
        auto result = convert(inputs[i]);
        benchmark::DoNotOptimize(result);
        if (++i == inputs.size()) i = 0;
    }
}

void BM_FormatNumber(benchmark::State& state) {
    convertInTurn(state, formattedValues(), [](float value) { return autocor::formatNumber(value); });
}
BENCHMARK(BM_FormatNumber);

void BM_ParseNumber(benchmark::State& state) {
    convertInTurn(state, autocor::bench::parsedTexts(),
                  [](const std::string& text) { return autocor::parseNumber(text); });
}
BENCHMARK(BM_ParseNumber);

}  // namespace

BENCHMARK_MAIN();
