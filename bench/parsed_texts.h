// The fields of a data file that the parse benchmarks convert: 4096 numbers
// of magnitude below 1000 in the four forms a file of numbers usually has
// (shortest, fixed with three decimals, exponent, nine digits), from a fixed
// seed so that every benchmark and every run parses the same texts.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace autocor::bench {

inline std::vector<std::string> parsedTexts() {
    std::mt19937_64 random(6);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<std::string> texts;
    char buffer[32];
    for (int i = 0; i < 4096; ++i) {
        const char* forms[] = {"%.6g", "%.3f", "%.7e", "%.9g"};
        std::snprintf(buffer, sizeof buffer, forms[i % 4], static_cast<double>(unit(random) * 1000.0f));
        texts.emplace_back(buffer);
    }
    return texts;
}

}  // namespace autocor::bench
