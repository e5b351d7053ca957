// The operations that compute on 128-bit integers, one per iteration, on
// operands a run meets: the software arithmetic's add, multiply, divide and
// square root (operands of the statements: singles and their sums,
// products and quotients), and both number text conversions. Built twice:
// portable128_bench with the compiler's unsigned __int128 and
// portable128_bench_portable with Portable128 (runtime/unsigned128.h) in
// its place; bench/portable128_compare.py runs both and gives the ratios.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/parsed_texts.h"
#include "number_text/number_text.h"
#include "runtime/soft_extended.h"

namespace {

using autocor::soft::Extended;
namespace soft = autocor::soft;

// Extended values of singles and of the sums, products and quotients of
// two singles: the operands of a statement.
std::vector<Extended> operands() {
    std::mt19937_64 random(128);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    std::vector<Extended> v;
    for (int i = 0; i < 4096; ++i) {
        const Extended a = soft::fromFloat(value(random)), b = soft::fromFloat(value(random));
        const Extended kinds[] = {a, soft::add(a, b), soft::multiply(a, b), soft::divide(a, b)};
        v.push_back(kinds[i % 4]);
    }
    return v;
}

template <class Operation>
void binary(benchmark::State& state, Operation operation) {
    const std::vector<Extended> v = operands();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(operation(v[i], v[(i + 1) & 4095]));
        i = (i + 1) & 4095;
    }
}

void BM_Add(benchmark::State& state) { binary(state, soft::add); }
void BM_Multiply(benchmark::State& state) { binary(state, soft::multiply); }
void BM_Divide(benchmark::State& state) { binary(state, soft::divide); }
void BM_SquareRoot(benchmark::State& state) {
    binary(state, [](Extended a, Extended) {
        a.signExponent &= 0x7FFF;  // the magnitude
        return soft::squareRoot(a);
    });
}
BENCHMARK(BM_Add);
BENCHMARK(BM_Multiply);
BENCHMARK(BM_Divide);
BENCHMARK(BM_SquareRoot);

void BM_FormatNumber(benchmark::State& state) {
    const std::vector<Extended> v = operands();
    std::vector<float> singles;
    for (const Extended& x : v) singles.push_back(soft::toFloat(x));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(autocor::formatNumber(singles[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_FormatNumber);

void BM_ParseNumber(benchmark::State& state) {
    const std::vector<std::string> texts = autocor::bench::parsedTexts();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(autocor::parseNumber(texts[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_ParseNumber);

}  // namespace

BENCHMARK_MAIN();
