// The lag engine's chains in the software arithmetic: the specialised step
// against the general operations it stands for, on every host; and, where
// there is an x87 unit, the eight chains of both paths side by side on the
// same samples. The samples range over the whole single range (subnormal
// ones included) and the starting sums over the places where the store
// decides: zeros of both signs, subnormal sums, sums next to the overflow.
#include "analysis/lag_chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/arithmetic.h"
#include "runtime/soft_extended.h"
#include "tests/analysis/chain_samples.h"
#include "tests/support/bits.h"

namespace autocor {
namespace {

float sample(std::mt19937_64& random) { return chainSample(random); }

float startingSum(std::mt19937_64& random) {
    const float choices[] = {0.0f, -0.0f, FLT_MIN, -FLT_MIN * 0.5f, FLT_TRUE_MIN, FLT_MAX, -FLT_MAX,
                             std::nextafter(FLT_MAX, 0.0f), 1.0f, -3.0e38f, 1.0e-40f};
    if (random() % 2 == 0) return choices[random() % (sizeof choices / sizeof choices[0])];
    return sample(random);
}

// The statement's step in the general software operations.
float generalStep(float later, float earlier, float mean, float sum) {
    const soft::Extended m = soft::fromFloat(mean);
    const soft::Extended product = soft::multiply(soft::subtract(soft::fromFloat(later), m),
                                                  soft::subtract(soft::fromFloat(earlier), m));
    return soft::toFloat(soft::add(product, soft::fromFloat(sum)));
}

TEST(SoftLagChains, StepIsTheGeneralMultiplyAddAndStore) {
    std::mt19937_64 random(20261224);
    for (int i = 0; i < 2000000; ++i) {
        const float mean = random() % 3 == 0 ? 0.0f : sample(random);
        const float later = sample(random);
        const float earlier = random() % 8 == 0 ? later : sample(random);
        const float sum = startingSum(random);
        const float want = generalStep(later, earlier, mean, sum);
        const float got = SoftChains::chainStep(SoftChains::deviationOf(later, mean), SoftChains::deviationOf(earlier, mean), sum);
        // An overflowed chain only has to stay an infinity: the engine replays it.
        if (!std::isfinite(want)) {
            ASSERT_TRUE(std::isinf(got)) << later << " " << earlier << " " << mean << " " << sum;
            continue;
        }
        ASSERT_EQ(bitsOf(got), bitsOf(want)) << later << " " << earlier << " " << mean << " " << sum;
    }
}

// One pass of the eight chains against eight general steps, on sums and
// products made to meet at and next to the halfway points between two
// singles (where a step in wider arithmetic than the statement's would
// round differently), near cancellation, near the overflow and in the
// subnormal range.
TEST(SoftLagChains, EightChainsAtAndNearHalfwayPointsAreTheGeneralSteps) {
    std::mt19937_64 random(1224);
    for (int trial = 0; trial < 200000; ++trial) {
        float sums[lagsPerPass];
        SoftChains::Deviation later[lagsPerPass];
        const float e = random() % 2 == 0 ? 1.0f : std::nextafter(1.0f, random() % 2 == 0 ? 2.0f : 0.0f);
        const SoftChains::Deviation earlier = SoftChains::deviationOf(random() % 4 == 0 ? sample(random) : e, 0.0f);
        for (std::uint32_t l = 0; l < lagsPerPass; ++l) {
            const float sum = random() % 8 == 0 ? startingSum(random) : sample(random);
            sums[l] = std::isfinite(sum) ? sum : 1.0f;
            // Half the spacing of the singles at the sum, an odd number of
            // times, nudged by a last place of its own or not.
            const float spacing = std::fabs(std::nextafter(sums[l], INFINITY) - sums[l]);
            float x = std::ldexp(spacing, -1) * static_cast<float>(2 * (random() % 8) + 1);
            if (random() % 3 == 0) x = std::nextafter(x, random() % 2 == 0 ? INFINITY : 0.0f);
            if (random() % 2 == 0) x = -x;
            if (random() % 16 == 0) x = -sums[l] * (random() % 2 == 0 ? 1.0f : 0.75f);  // cancellation
            if (!std::isfinite(x)) x = 1.0f;
            later[l] = SoftChains::deviationOf(x, 0.0f);
        }
        float got[lagsPerPass];
        std::copy(sums, sums + lagsPerPass, got);
        // Lane l reads later[l] (its lag l) and earlier[0].
        SoftChains::advanceEightChains(&earlier, later, got, 1);
        for (std::uint32_t l = 0; l < lagsPerPass; ++l) {
            const float want = SoftChains::chainStep(later[l], earlier, sums[l]);
            ASSERT_EQ(bitsOf(got[l]), bitsOf(want)) << trial << " lane " << l << " sum " << sums[l];
        }
    }
}

template <class Chains>
std::vector<float> eightChains(const std::vector<float>& samples, float mean, const float (&start)[8]) {
    std::vector<typename Chains::Deviation> deviations;
    for (float s : samples) deviations.push_back(Chains::deviationOf(s, mean));
    const std::uint64_t passes = samples.size() - (lagsPerPass - 1);
    std::vector<float> sums(start, start + 8);
    std::vector<float> out;
    for (std::uint32_t lag = 0; lag < 3; ++lag) {
        std::vector<float> s = sums;
        Chains::advanceEightChains(deviations.data(), deviations.data() + lag, s.data(), passes - lag);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

#if !AUTOCOR_SOFT_ARITHMETIC
TEST(SoftLagChains, EightChainsAreTheX87UnitsBitForBit) {
    setArithmeticMode();
    std::mt19937_64 random(77);
    for (int series = 0; series < 3000; ++series) {
        std::vector<float> samples(lagsPerPass + 3 + random() % 300);
        // One scale per series, or any single: sums that stay normal, and
        // sums that run into the subnormal range or overflow.
        const int scale = static_cast<int>(random() % 280) - 150;
        const bool anySingle = random() % 4 == 0;
        for (float& s : samples) {
            s = anySingle ? sample(random) : std::ldexp(sample(random) / 1024.0f, scale);
            if (!std::isfinite(s)) s = FLT_MAX;  // the samples of a run are finite
        }
        const float mean = random() % 2 == 0 ? samples[random() % samples.size()] : 0.0f;
        float start[8];
        for (float& s : start) s = startingSum(random);
        const std::vector<float> soft = eightChains<SoftChains>(samples, mean, start);
        const std::vector<float> x87 = eightChains<X87Chains>(samples, mean, start);
        for (std::size_t i = 0; i < soft.size(); ++i) {
            if (std::isinf(x87[i])) {
                ASSERT_TRUE(std::isinf(soft[i])) << series << " " << i;
            } else {
                ASSERT_EQ(bitsOf(soft[i]), bitsOf(x87[i])) << series << " " << i << " " << soft[i] << " " << x87[i];
            }
        }
    }
}
#endif

}  // namespace
}  // namespace autocor
