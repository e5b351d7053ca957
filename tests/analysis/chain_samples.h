// Samples for the tests of the lag chains' steps.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace autocor {

// A sample: any finite single, or one of a few magnitudes (so that samples
// and the mean often share their exponents and deviations end in ties).
inline float chainSample(std::mt19937_64& random) {
    switch (random() % 4) {
        case 0: {
            std::uint32_t bits = static_cast<std::uint32_t>(random());
            if (((bits >> 23) & 0xFF) == 0xFF) bits &= 0xFF7FFFFFu;
            return std::bit_cast<float>(bits);
        }
        case 1: return std::ldexp(static_cast<float>(random() % 2048) - 1024.0f, static_cast<int>(random() % 60) - 30);
        case 2: return static_cast<float>(random() % 7) - 3.0f;
        default: return std::bit_cast<float>(static_cast<std::uint32_t>(0x3F800000u + random() % 4096));
    }
}

}  // namespace autocor
