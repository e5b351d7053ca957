// The near-step kernels against the exact chains, lane by lane: every chain
// a kernel keeps must be the exact steps' bits, and the chains whose steps
// the near steps cannot prove (halfway sums, zeros of either sign, subnormal
// and overflowing sums) must be reported. Every kernel the processor has is
// run, on series made for each of those cases and on any singles.
#include "analysis/near_steps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "analysis/lag_chains.h"
#include "runtime/arithmetic.h"
#include "tests/analysis/chain_samples.h"
#include "tests/support/bits.h"

namespace autocor {
namespace {

std::vector<NearStepPath> kernelPaths() {
    std::vector<NearStepPath> paths;
    for (NearStepPath path : {NearStepPath::portable, NearStepPath::avx2, NearStepPath::avx512}) {
        if (nearStepKernel(path) != nullptr) paths.push_back(path);
    }
    return paths;
}

// One block: the samples and their mean, the 32 starting sums, and the lag
// of lane 0 (lane l is the lag lag + l).
struct Block {
    std::vector<float> samples;
    float mean = 0;
    float start[nearLanes] = {};
    std::uint32_t lag = 0;

    std::uint64_t passes() const { return samples.size() - (nearLanes - 1) - lag; }
};

// The exact chains of the block's 32 lanes, in the chains `Chains`.
template <class Chains>
std::vector<float> exactChains(const Block& b) {
    std::vector<typename Chains::Deviation> d;
    for (float s : b.samples) d.push_back(Chains::deviationOf(s, b.mean));
    std::vector<float> sums(std::begin(b.start), std::end(b.start));
    for (std::uint32_t l = 0; l < nearLanes; ++l) {
        for (std::uint64_t j = 0; j < b.passes(); ++j) sums[l] = Chains::chainStep(d[b.lag + l + j], d[j], sums[l]);
    }
    return sums;
}

struct Tally {
    std::uint64_t kept = 0;
    std::uint64_t failed = 0;
};

// The exact chains of the block (the software arithmetic's, checked against
// the x87 unit's where it computes), once for every kernel.
std::vector<float> exactOf(const Block& b, const std::string& label) {
    std::vector<float> soft = exactChains<SoftChains>(b);
#if !AUTOCOR_SOFT_ARITHMETIC
    const std::vector<float> x87 = exactChains<X87Chains>(b);
    for (std::uint32_t l = 0; l < nearLanes; ++l) {
        if (!std::isinf(x87[l])) {
            EXPECT_EQ(bitsOf(soft[l]), bitsOf(x87[l])) << label << " lane " << l;
        }
    }
#else
    (void)label;
#endif
    return soft;
}

// Runs the kernel of `path` on the block and checks every kept lane against
// the exact chains; an exact chain that overflowed must have been reported.
void checkBlock(NearStepPath path, const Block& b, const std::vector<float>& exact, Tally& tally,
                const std::string& label) {
    std::vector<double> nearest;
    for (float s : b.samples) nearest.push_back(SoftChains::nearest(SoftChains::deviationOf(s, b.mean)));
    float sums[nearLanes];
    std::copy(std::begin(b.start), std::end(b.start), sums);
    const std::uint32_t failed = nearStepKernel(path)(nearest.data(), nearest.data() + b.lag, sums, b.passes());
    for (std::uint32_t l = 0; l < nearLanes; ++l) {
        if ((failed >> l & 1) != 0) {
            ++tally.failed;
            continue;
        }
        ++tally.kept;
        ASSERT_FALSE(std::isinf(exact[l])) << label << " lane " << l << ": an overflowed chain kept";
        ASSERT_EQ(bitsOf(sums[l]), bitsOf(exact[l]))
            << label << " lane " << l << ": " << sums[l] << " instead of " << exact[l];
    }
}

float anySample(std::mt19937_64& random) { return chainSample(random); }

float uniform(std::mt19937_64& random, float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
}

using Filler = std::function<void(std::mt19937_64&, Block&)>;

const struct {
    const char* name;
    Filler fill;
    bool mustFail;   // the series is made to meet steps the near steps cannot prove
    bool mustKeep = true;   // and some chains get through all the same
} cases[] = {
    // Any singles, subnormal ones included, any starting sums.
    {"any singles", [](std::mt19937_64& r, Block& b) {
         for (float& s : b.samples) s = anySample(r);
         b.mean = r() % 2 == 0 ? b.samples[r() % b.samples.size()] : 0.0f;
         const float choices[] = {0.0f, -0.0f, FLT_MIN, -FLT_MIN * 0.5f, FLT_TRUE_MIN, FLT_MAX, -FLT_MAX,
                                  1.0f, -3.0e38f, 1.0e-40f};
         for (float& s : b.start) s = r() % 2 == 0 ? choices[r() % std::size(choices)] : anySample(r);
     }, true},
    // Samples in [1, 2) about a mean near 2^-17: deviations of some 41
    // significant bits, products far wider than a double holds exactly.
    {"deviations of 27 bits and more", [](std::mt19937_64& r, Block& b) {
         for (float& s : b.samples) s = r() % 2 == 0 ? uniform(r, 1, 2) : -uniform(r, 1, 2);
         b.mean = uniform(r, 0x1p-18f, 0x1p-17f);
     }, false},
    // Deviations below a double's 53 bits (a sample some 2^-56 of the rest).
    {"deviations beyond a double", [](std::mt19937_64& r, Block& b) {
         for (float& s : b.samples) {
             const float base = uniform(r, 1, 10);
             s = r() % 4 == 0 ? base * 0x1p-56f : base;
         }
         b.mean = uniform(r, 1, 10);
     }, false},
    // Whole numbers about a mean of 0: exact products, and sums past 2^24
    // that are odd, exactly halfway between two singles.
    {"halfway sums", [](std::mt19937_64& r, Block& b) {
         for (float& s : b.samples) s = static_cast<float>(static_cast<int>(r() % 8192) - 4096);
         b.mean = 0;
         for (float& s : b.start) s = static_cast<float>((1 << 24) + 2 * (r() % (1 << 22)));
     }, true},
    // Sums a hair beside a halfway point between two singles, so close that
    // the double sum lands on the halfway point and rounds to even where the
    // exact sum rounds the other way: the product of 1 + 2^-15 and
    // T * (1 - 2^-15) is T - T * 2^-30, with T an odd number of half
    // spacings of the starting sum. Also at the halfway point just below a
    // power of two, where the spacing halves.
    {"sums beside halfway points", [](std::mt19937_64& r, Block& b) {
         b.mean = 0;
         for (float& s : b.samples) s = anySample(r);
         b.samples[0] = 1 + 0x1p-15f;
         for (std::uint32_t l = 0; l < nearLanes; ++l) {
             float sum = anySample(r);
             if (!std::isfinite(sum) || sum == 0) sum = 1.0f;
             if (r() % 2 == 0) sum = std::nextafter(std::ldexp(1.0f, static_cast<int>(r() % 200) - 100), 0.0f);
             b.start[l] = sum;
             const float half = std::fabs(std::nextafter(sum, sum > 0 ? INFINITY : -INFINITY) - sum) / 2;
             float t = half * static_cast<float>(2 * (r() % 4) + 1) * (1 - 0x1p-15f);
             if (r() % 2 == 0) t = -t;
             if (std::isfinite(t) && b.lag + l != 0) b.samples[b.lag + l] = sum > 0 ? t : -t;
         }
     }, true},
    // A starting sum that cancels the first product but for its last bits,
    // with deviations beyond a double (samples near 1, a mean near 2^-60):
    // there the double product's error is many units of the result, and
    // the double sum may lie on the other side of a halfway point. In every
    // other chain the sum cancels only 16 bits, and the steps are kept.
    {"cancelling sums with deviations beyond a double", [](std::mt19937_64& r, Block& b) {
         for (float& s : b.samples) s = uniform(r, 1, 2);
         b.mean = uniform(r, 1, 2) * 0x1p-60f;
         const double earlier = SoftChains::nearest(SoftChains::deviationOf(b.samples[0], b.mean));
         for (std::uint32_t l = 0; l < nearLanes; ++l) {
             const double later = SoftChains::nearest(SoftChains::deviationOf(b.samples[b.lag + l], b.mean));
             const float product = static_cast<float>(later * earlier);
             b.start[l] = l % 2 == 0 ? -product
                                     : -std::ldexp(std::round(std::ldexp(product, 15 - std::ilogb(product))),
                                                   std::ilogb(product) - 15);
         }
     }, true},
    // Products and sums below the normal singles, and zero sums.
    {"subnormal sums", [](std::mt19937_64& r, Block& b) {
         for (float& s : b.samples) s = uniform(r, -1, 1) * 0x1p-70f;
         b.mean = 0;
     }, true, false},
    // Products near the largest single: sums that overflow.
    {"overflowing sums", [](std::mt19937_64& r, Block& b) {
         for (float& s : b.samples) s = uniform(r, 0.5f, 1) * 0x1p63f;
         b.mean = r() % 2 == 0 ? 0.0f : -0x1p62f;
     }, true},
    // Zero deviations (every sample the mean) with zero sums of both signs:
    // the sign of a zero sum is the exact step's to decide.
    {"negative zeros", [](std::mt19937_64& r, Block& b) {
         b.mean = 3.5f;
         for (float& s : b.samples) s = r() % 3 == 0 ? uniform(r, 3, 4) : 3.5f;
         for (float& s : b.start) s = r() % 2 == 0 ? -0.0f : 0.0f;
     }, true},
};

TEST(NearSteps, KeptChainsAreTheExactStepsAndTheRestAreReported) {
    setArithmeticMode();
    const std::vector<NearStepPath> paths = kernelPaths();
    ASSERT_FALSE(paths.empty()) << "no near-step kernel on this host";
    for (const auto& c : cases) {
        std::mt19937_64 random(20261226);
        std::vector<Tally> tallies(paths.size());
        for (int trial = 0; trial < 1000; ++trial) {
            Block b;
            b.lag = static_cast<std::uint32_t>(random() % 3);
            // Most blocks short: the starting sums decide their first steps.
            b.samples.resize(nearLanes - 1 + b.lag + 1 + (trial % 4 == 0 ? random() % 150 : random() % 3));
            c.fill(random, b);
            const std::string label = std::string(c.name) + " trial " + std::to_string(trial);
            const std::vector<float> exact = exactOf(b, label);
            for (std::size_t p = 0; p < paths.size(); ++p) {
                checkBlock(paths[p], b, exact, tallies[p], std::string(nearStepPathName(paths[p])) + " " + label);
                if (HasFatalFailure()) return;
            }
        }
        for (std::size_t p = 0; p < paths.size(); ++p) {
            const std::string label = std::string(nearStepPathName(paths[p])) + " " + c.name;
            if (c.mustKeep) {
                EXPECT_GT(tallies[p].kept, 0u) << label;
            }
            if (c.mustFail) {
                EXPECT_GT(tallies[p].failed, 0u) << label;
            }
        }
    }
}

// A kernel with no passes changes no sum and reports nothing, and the
// starting sums come back as they were, bit for bit (negative zeros,
// subnormals and infinities included).
TEST(NearSteps, NoPassLeavesTheSums) {
    const double nearest[nearLanes] = {};
    float start[nearLanes];
    for (std::uint32_t l = 0; l < nearLanes; ++l) start[l] = l % 4 == 0 ? -0.0f : std::ldexp(1.0f, -140 + 9 * int(l));
    start[31] = INFINITY;
    for (NearStepPath path : kernelPaths()) {
        float sums[nearLanes];
        std::copy(std::begin(start), std::end(start), sums);
        EXPECT_EQ(nearStepKernel(path)(nearest, nearest, sums, 0), 0u) << nearStepPathName(path);
        for (std::uint32_t l = 0; l < nearLanes; ++l) EXPECT_EQ(bitsOf(sums[l]), bitsOf(start[l])) << l;
    }
}

// The rounding of the thread decides: in any mode but to nearest there is
// no kernel, and with every step exact the results stay the same.
TEST(NearSteps, NoKernelOutsideRoundingToNearest) {
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_NE(nearStepKernel(NearStepPath::best), nullptr);
    EXPECT_EQ(nearStepKernel(NearStepPath::none), nullptr);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    if (std::fegetround() != FE_UPWARD) {  // qemu-mips64el (7.2) keeps no rounding mode
        std::fesetround(FE_TONEAREST);
        GTEST_SKIP() << "the rounding mode set does not hold here";
    }
    const NearStepKernel upward = nearStepKernel(NearStepPath::best);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(upward, nullptr);
}

}  // namespace
}  // namespace autocor
