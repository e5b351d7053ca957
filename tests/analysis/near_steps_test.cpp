// The near-step kernels against the exact chains, lane by lane: every chain
// a kernel keeps must be the exact steps' bits, and the chains whose steps
// the near steps cannot prove (halfway sums, zeros of either sign, subnormal
// and overflowing sums) must be reported. Every kernel of the build's table
// that the processor has is run, on series made for each of those cases and
// on any singles. Then the proof of near_steps.h step by step in exact
// binary fractions: each step's rounding, the margin against the error it
// states, and the kernels' decisions against the proof's quantities, at
// powers of two, in the subnormal range and beside halfway points.
#include "analysis/near_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/lag_chains.h"
#include "runtime/arithmetic.h"
#include "tests/analysis/chain_samples.h"
#include "tests/analysis/near_bound_steps.h"
#include "tests/support/bits.h"

namespace autocor {
namespace {

// The rows of the build's table whose kernels this processor runs.
std::vector<const NearStepKernelRow*> kernelRows() {
    std::vector<const NearStepKernelRow*> rows;
    for (const NearStepKernelRow& row : nearStepKernels()) {
        if (nearStepRow(row.path) != nullptr) rows.push_back(&row);
    }
    return rows;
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

// Runs the kernel of `row` on the block and checks every kept lane against
// the exact chains; an exact chain that overflowed must have been reported.
void checkBlock(const NearStepKernelRow& row, const Block& b, const std::vector<float>& exact, Tally& tally,
                const std::string& label) {
    std::vector<double> nearest;
    for (float s : b.samples) nearest.push_back(SoftChains::nearest(SoftChains::deviationOf(s, b.mean)));
    float sums[nearLanes];
    std::copy(std::begin(b.start), std::end(b.start), sums);
    const std::uint32_t failed = row.kernel(nearest.data(), nearest.data() + b.lag, sums, b.passes());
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
    const std::vector<const NearStepKernelRow*> rows = kernelRows();
    ASSERT_FALSE(rows.empty()) << "no near-step kernel on this host";
    for (const auto& c : cases) {
        std::mt19937_64 random(20261226);
        std::vector<Tally> tallies(rows.size());
        for (int trial = 0; trial < 1000; ++trial) {
            Block b;
            b.lag = static_cast<std::uint32_t>(random() % 3);
            // Most blocks short: the starting sums decide their first steps.
            b.samples.resize(nearLanes - 1 + b.lag + 1 + (trial % 4 == 0 ? random() % 150 : random() % 3));
            c.fill(random, b);
            const std::string label = std::string(c.name) + " trial " + std::to_string(trial);
            const std::vector<float> exact = exactOf(b, label);
            for (std::size_t p = 0; p < rows.size(); ++p) {
                checkBlock(*rows[p], b, exact, tallies[p], std::string(rows[p]->name) + " " + label);
                if (HasFatalFailure()) return;
            }
        }
        for (std::size_t p = 0; p < rows.size(); ++p) {
            const std::string label = std::string(rows[p]->name) + " " + c.name;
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
    for (const NearStepKernelRow* row : kernelRows()) {
        float sums[nearLanes];
        std::copy(std::begin(start), std::end(start), sums);
        EXPECT_EQ(row->kernel(nearest, nearest, sums, 0), 0u) << row->name;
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

// The table: one row a kernel, each path and name once; `best` is the first
// row the processor runs, a path its row's kernel where the processor runs
// it; every build has the portable kernel, every x86 build the AVX ones.
TEST(NearSteps, OneTableNamesTheKernels) {
    std::set<NearStepPath> paths;
    std::set<std::string> names;
    const NearStepKernelRow* first = nullptr;
    for (const NearStepKernelRow& row : nearStepKernels()) {
        EXPECT_TRUE(paths.insert(row.path).second) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_STREQ(nearStepPathName(row.path), row.name);
        ASSERT_NE(row.kernel, nullptr) << row.name;
        const NearStepKernelRow* found = nearStepRow(row.path);
        EXPECT_EQ(found != nullptr, row.detect(processorFeatures())) << row.name;
        if (found != nullptr) {
            EXPECT_EQ(found, &row) << row.name;
            EXPECT_EQ(nearStepKernel(row.path), row.kernel) << row.name;
            if (first == nullptr) first = &row;
        }
    }
    EXPECT_EQ(nearStepRow(NearStepPath::best), first);
    EXPECT_EQ(nearStepRow(NearStepPath::none), nullptr);
    EXPECT_STREQ(nearStepPathName(NearStepPath::best), "best");
    EXPECT_STREQ(nearStepPathName(NearStepPath::none), "none");
    EXPECT_EQ(paths.count(NearStepPath::portable), 1u);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(paths.count(NearStepPath::avx2), 1u);
    EXPECT_EQ(paths.count(NearStepPath::avx512), 1u);
#endif
}

// The choice by the processor's features, for processors the test
// describes: a kernel only where its vectors are, and `best` the widest of
// them, so that no processor with AVX2 alone is given AVX-512.
TEST(NearSteps, TheFeaturesOfAProcessorChooseItsKernel) {
    const auto pathOf = [](const NearStepKernelRow* row) { return row != nullptr ? row->path : NearStepPath::none; };
#if defined(__x86_64__) || defined(__i386__)
    const struct {
        const char* name;
        ProcessorFeatures features;
        NearStepPath best;
    } rows[] = {
        {"an i686 without SSE2", {}, NearStepPath::none},
        {"SSE2", {.sse2 = true}, NearStepPath::portable},
        {"AVX2", {.sse2 = true, .avx2 = true}, NearStepPath::avx2},
        {"AVX-512F", {.sse2 = true, .avx2 = true, .avx512f = true}, NearStepPath::avx512},
        {"AVX-512F without AVX2", {.sse2 = true, .avx512f = true}, NearStepPath::avx512},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pathOf(nearStepRowFor(NearStepPath::best, row.features)), row.best) << row.name;
        EXPECT_EQ(nearStepRowFor(NearStepPath::portable, row.features) != nullptr, row.features.sse2) << row.name;
        EXPECT_EQ(nearStepRowFor(NearStepPath::avx2, row.features) != nullptr, row.features.avx2) << row.name;
        EXPECT_EQ(nearStepRowFor(NearStepPath::avx512, row.features) != nullptr, row.features.avx512f) << row.name;
        EXPECT_EQ(nearStepRowFor(NearStepPath::none, row.features), nullptr) << row.name;
    }
#else
    EXPECT_EQ(pathOf(nearStepRowFor(NearStepPath::best, {})), NearStepPath::portable);
#endif
}

// This processor's features against the flags the operating system reports
// for it in /proc/cpuinfo, and the kernel the engine takes (in the
// arithmetic's mode) against the one those flags give.
TEST(NearSteps, TheProcessorsFeaturesAreItsFlags) {
#if defined(__x86_64__) || defined(__i386__)
    std::FILE* cpuinfo = std::fopen("/proc/cpuinfo", "re");
    if (cpuinfo == nullptr) GTEST_SKIP() << "no /proc/cpuinfo";
    std::set<std::string> flags;
    char line[8192];
    while (flags.empty() && std::fgets(line, sizeof line, cpuinfo) != nullptr) {
        if (std::strncmp(line, "flags", 5) != 0) continue;
        const char* colon = std::strchr(line, ':');
        for (const char* p = colon != nullptr ? colon + 1 : line + 5; *p != '\0';) {
            while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
            const char* end = p;
            while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n') ++end;
            if (end != p) flags.emplace(p, end);
            p = end;
        }
    }
    std::fclose(cpuinfo);
    ASSERT_FALSE(flags.empty()) << "no flags in /proc/cpuinfo";
    const ProcessorFeatures features = processorFeatures();
    EXPECT_EQ(features.sse2, flags.count("sse2") == 1);
    EXPECT_EQ(features.avx2, flags.count("avx2") == 1);
    EXPECT_EQ(features.avx512f, flags.count("avx512f") == 1);
    setArithmeticMode();
    const NearStepPath expected = flags.count("avx512f") != 0 ? NearStepPath::avx512
                                  : flags.count("avx2") != 0  ? NearStepPath::avx2
                                  : flags.count("sse2") != 0  ? NearStepPath::portable
                                                              : NearStepPath::none;
    const NearStepKernelRow* best = nearStepRow(NearStepPath::best);
    EXPECT_EQ(best != nullptr ? best->path : NearStepPath::none, expected);
#else
    GTEST_SKIP() << "the features are x86's";
#endif
}

// ---------------------------------------------------------------------------
// The proof of near_steps.h in exact binary fractions.

// A binary fraction held exactly: (-1)^negative * magnitude * 2^exponent, the
// magnitude a natural number in 32-bit limbs, the lowest first. Enough for
// the proof's quantities, from 2^-1100 to 2^300.
class Dyadic {
public:
    using Limbs = std::vector<std::uint32_t>;

    Dyadic() = default;  // 0
    Dyadic(bool negative, Limbs magnitude, int exponent)
        : negative_(negative), limbs_(std::move(magnitude)), exponent_(exponent) {
        trim(limbs_);
        if (limbs_.empty()) negative_ = false;
    }
    static Dyadic natural(std::uint64_t m, int exponent = 0, bool negative = false) {
        return {negative, {static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)}, exponent};
    }
    static Dyadic power(int e) { return natural(1, e); }
    static Dyadic of(double x) {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const auto field = static_cast<int>(bits >> 52 & 0x7FF);
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        return field == 0 ? natural(fraction, -1074, bits >> 63 != 0)
                          : natural(fraction | std::uint64_t{1} << 52, field - 1075, bits >> 63 != 0);
    }
    static Dyadic of(float x) { return of(static_cast<double>(x)); }  // exact
    static Dyadic of(const SoftChains::Deviation& d) {
        return natural(d.significand, d.exponent - 63, d.negative != 0);
    }

    bool isZero() const { return limbs_.empty(); }
    bool negative() const { return negative_; }
    Dyadic magnitude() const { return {false, limbs_, exponent_}; }
    Dyadic operator-() const { return {!negative_, limbs_, exponent_}; }
    // floor(log2 |x|), x not 0.
    int top() const { return exponent_ + bitLength(limbs_) - 1; }

    // Rounded to `bits` significant bits, its last place 2^lowest or above,
    // to nearest, ties to even.
    Dyadic rounded(int bits, int lowest) const {
        if (isZero()) return *this;
        const int last = std::max(top() - bits + 1, lowest);
        if (last <= exponent_) return *this;
        const auto k = static_cast<unsigned>(last - exponent_);
        Limbs kept = shiftRight(limbs_, k);
        const bool half = bit(limbs_, k - 1);
        const bool sticky = anyBelow(limbs_, k - 1);
        if (half && (sticky || bit(kept, 0))) addOne(kept);
        return {negative_, kept, last};
    }
    // The top 64 bits of the magnitude (not 0), those below dropped.
    std::uint64_t top64() const {
        const int length = bitLength(limbs_);
        const Limbs m = length >= 64 ? shiftRight(limbs_, static_cast<unsigned>(length - 64))
                                     : shiftLeft(limbs_, static_cast<unsigned>(64 - length));
        return m[0] | (m.size() > 1 ? static_cast<std::uint64_t>(m[1]) << 32 : 0);
    }
    // The double it is, which it must be.
    double toDouble() const {
        if (isZero()) return 0.0;
        EXPECT_TRUE(rounded(53, -1074) == *this) << "not a double: " << text();
        const double magnitude = std::ldexp(static_cast<double>(top64() >> 11), top() - 52);
        return negative_ ? -magnitude : magnitude;
    }
    std::string text() const {
        if (isZero()) return "0";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s0x%016llx*2^%d", negative_ ? "-" : "",
                      static_cast<unsigned long long>(top64()), top() - 63);
        return buffer;
    }

    friend Dyadic operator+(const Dyadic& a, const Dyadic& b) {
        if (a.isZero()) return b;
        if (b.isZero()) return a;
        const int e = std::min(a.exponent_, b.exponent_);
        const Limbs x = shiftLeft(a.limbs_, static_cast<unsigned>(a.exponent_ - e));
        const Limbs y = shiftLeft(b.limbs_, static_cast<unsigned>(b.exponent_ - e));
        if (a.negative_ == b.negative_) return {a.negative_, add(x, y), e};
        const int c = compareMagnitudes(x, y);
        if (c == 0) return {};
        return c > 0 ? Dyadic(a.negative_, subtract(x, y), e) : Dyadic(b.negative_, subtract(y, x), e);
    }
    friend Dyadic operator-(const Dyadic& a, const Dyadic& b) { return a + -b; }
    friend Dyadic operator*(const Dyadic& a, const Dyadic& b) {
        Limbs product(a.limbs_.size() + b.limbs_.size(), 0);
        for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
                const std::uint64_t t =
                    static_cast<std::uint64_t>(a.limbs_[i]) * b.limbs_[j] + product[i + j] + carry;
                product[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            product[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
        }
        return {a.negative_ != b.negative_, product, a.exponent_ + b.exponent_};
    }
    friend int compare(const Dyadic& a, const Dyadic& b) {
        const Dyadic d = a - b;
        return d.isZero() ? 0 : (d.negative_ ? -1 : 1);
    }
    friend bool operator==(const Dyadic& a, const Dyadic& b) { return compare(a, b) == 0; }
    friend bool operator<(const Dyadic& a, const Dyadic& b) { return compare(a, b) < 0; }
    friend bool operator<=(const Dyadic& a, const Dyadic& b) { return compare(a, b) <= 0; }

private:
    static void trim(Limbs& x) {
        while (!x.empty() && x.back() == 0) x.pop_back();
    }
    static int bitLength(const Limbs& x) {
        return x.empty() ? 0 : static_cast<int>(32 * (x.size() - 1)) + std::bit_width(x.back());
    }
    static bool bit(const Limbs& x, unsigned i) {
        return i / 32 < x.size() && (x[i / 32] >> (i % 32) & 1) != 0;
    }
    static bool anyBelow(const Limbs& x, unsigned k) {
        for (unsigned i = 0; i < k / 32 && i < x.size(); ++i) {
            if (x[i] != 0) return true;
        }
        return k % 32 != 0 && k / 32 < x.size() && (x[k / 32] & ((1u << (k % 32)) - 1)) != 0;
    }
    static Limbs shiftLeft(const Limbs& x, unsigned k) {
        Limbs r(k / 32, 0);
        std::uint32_t carry = 0;
        for (std::uint32_t limb : x) {
            r.push_back(k % 32 == 0 ? limb : (limb << (k % 32)) | carry);
            carry = k % 32 == 0 ? 0 : limb >> (32 - k % 32);
        }
        r.push_back(carry);
        trim(r);
        return r;
    }
    static Limbs shiftRight(const Limbs& x, unsigned k) {
        Limbs r;
        for (std::size_t i = k / 32; i < x.size(); ++i) {
            std::uint32_t limb = x[i] >> (k % 32);
            if (k % 32 != 0 && i + 1 < x.size()) limb |= x[i + 1] << (32 - k % 32);
            r.push_back(limb);
        }
        trim(r);
        return r;
    }
    static void addOne(Limbs& x) {
        for (std::uint32_t& limb : x) {
            if (++limb != 0) return;
        }
        x.push_back(1);
    }
    static int compareMagnitudes(const Limbs& x, const Limbs& y) {
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        for (std::size_t i = x.size(); i-- > 0;) {
            if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
        }
        return 0;
    }
    static Limbs add(const Limbs& x, const Limbs& y) {
        Limbs r(std::max(x.size(), y.size()) + 1, 0);
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            carry += static_cast<std::uint64_t>(i < x.size() ? x[i] : 0) + (i < y.size() ? y[i] : 0);
            r[i] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        r.back() = static_cast<std::uint32_t>(carry);
        trim(r);
        return r;
    }
    static Limbs subtract(const Limbs& x, const Limbs& y) {  // x >= y
        Limbs r(x.size(), 0);
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            std::int64_t t = static_cast<std::int64_t>(x[i]) - (i < y.size() ? y[i] : 0) - borrow;
            borrow = t < 0 ? 1 : 0;
            if (t < 0) t += std::int64_t{1} << 32;
            r[i] = static_cast<std::uint32_t>(t);
        }
        trim(r);
        return r;
    }

    bool negative_ = false;
    Limbs limbs_;
    int exponent_ = 0;
};

// The roundings of the proof: to a double, to 64 bits, to a single (with
// the singles' subnormals; infinite from 2^128 - 2^103 up).
Dyadic toDouble(const Dyadic& x) { return x.rounded(53, -1074); }
Dyadic to64Bits(const Dyadic& x) { return x.rounded(64, -20000); }
struct Single {
    Dyadic value;
    bool infinite = false;
};
Single toSingle(const Dyadic& x) {
    const Dyadic r = x.rounded(24, -149);
    return {r, !(r.magnitude() < Dyadic::power(128))};
}

const Dyadic u = Dyadic::power(-53);
const Dyadic v = Dyadic::power(-64);
const Dyadic one = Dyadic::power(0);
const Dyadic cube = (one + u) * (one + u) * (one + u) - one;  // (1 + u)^3 - 1
const Dyadic below = (one - u) * (one - u) * (one - u);       // (1 - u)^3
// E = errorTimesBelow / below (step 5).
const Dyadic errorTimesBelow = u * below + cube + v + v + v * v;

// Step 5's E, and the margin against it: E < 4.001 * 2^-53 <= 2^-49 (1 - u),
// with 2^-49 the ratio of the kernels' own scalings; |s| has u + v <= E.
TEST(NearStepsProof, TheMarginCoversTheStatedError) {
    const Dyadic margin = Dyadic::of(nearMarginScale);
    const Dyadic distance = Dyadic::of(nearDistanceScale);
    ASSERT_TRUE(margin == Dyadic::power(-49) * distance);
    EXPECT_TRUE(Dyadic::natural(1000) * errorTimesBelow < Dyadic::natural(4001) * Dyadic::power(-53) * below);
    EXPECT_TRUE(Dyadic::power(-49) == Dyadic::natural(16) * u);
    EXPECT_TRUE(Dyadic::natural(4001) * Dyadic::power(-53) <=
                Dyadic::natural(1000) * Dyadic::power(-49) * (one - u));
    EXPECT_TRUE((u + v) * below <= errorTimesBelow);
    // Far inside: the margin is more than three times the error.
    EXPECT_TRUE(Dyadic::natural(3) * errorTimesBelow < Dyadic::power(-49) * (one - u) * below);
}

// Steps 7 and 8 on every binade of the singles: the power of two P that the
// kernels take from f (1 - 2^-30), and P * 2^-24 within half the distance to
// each neighbour of f (the overflow threshold above FLT_MAX), at every power
// of two, its neighbours, the ends of each binade and the subnormals.
TEST(NearStepsProof, EverySingleRoundsFromWithinItsBound) {
    std::vector<float> singles = {FLT_MAX, FLT_MIN, FLT_TRUE_MIN, std::nextafter(FLT_MIN, 0.0f), 1.0f, 3.0f};
    for (int e = -149; e <= 127; ++e) {
        const float power = std::ldexp(1.0f, e);
        singles.push_back(power);
        singles.push_back(std::nextafter(power, 0.0f));
        singles.push_back(std::nextafter(power, INFINITY));
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random() % 0x7F800000u));
        singles.push_back(f);
    }
    const Dyadic belowPower = Dyadic::of(nearBelowPower);
    for (const float single : singles) {
        if (single == 0) continue;
        const Dyadic f = Dyadic::of(single);
        const Dyadic scaled = toDouble(f * belowPower);
        const Dyadic P = Dyadic::power(scaled.top());  // its exponent bits (a normal double)
        const bool isPower = f == Dyadic::power(f.top());
        EXPECT_TRUE(P == Dyadic::power(isPower ? f.top() - 1 : f.top())) << single;  // step 7
        const Dyadic bound = P * Dyadic::power(-24);
        const float towardZero = std::nextafter(single, 0.0f);
        const float away = std::nextafter(single, INFINITY);
        const Dyadic awayValue = std::isinf(away) ? Dyadic::power(128) : Dyadic::of(away);
        // Step 8: every x with |x - f| < bound rounds to f.
        EXPECT_TRUE(Dyadic::natural(2) * bound <= f - Dyadic::of(towardZero)) << single;
        EXPECT_TRUE(Dyadic::natural(2) * bound <= awayValue - f) << single;
        if (f.top() < -126) {
            EXPECT_TRUE(bound <= Dyadic::power(-151)) << single;
        }
        // The bound is half the spacing where the proof says it is.
        if (f.top() >= -126 && !isPower) {
            EXPECT_TRUE(Dyadic::natural(2) * bound == awayValue - f) << single;
        }
        // And the reals just inside it on either side round to f.
        for (const Dyadic& inside : {f + bound - Dyadic::power(-1100), f - bound + Dyadic::power(-1100)}) {
            EXPECT_FALSE(toSingle(inside).infinite) << single;
            EXPECT_TRUE(toSingle(inside).value == f) << single;
        }
    }
    // f = 0: P = 0, the test fails (step 9).
    EXPECT_TRUE(toDouble(Dyadic() * belowPower).isZero());
}

// One step in exact fractions, each of the proof's steps checked with its
// rounding, and the proof's decision (step 9) beside the kernels'.
struct ProofStep {
    SoftChains::Deviation later;
    float sum;
};

struct ProofTally {
    std::uint64_t kept = 0;
    std::uint64_t failed = 0;
};

// The deviation of x rounded to 64 bits.
SoftChains::Deviation deviationOf(const Dyadic& x) {
    if (x.isZero()) return {0, 0, 0, 0.0};
    const Dyadic r = to64Bits(x);
    return {r.top64(), r.top(), r.negative() ? 1u : 0u, toDouble(r).toDouble()};
}

// A deviation of 64 random bits in [2^exponent, 2^(exponent + 1)), either
// sign: a quarter of them a hair beside a halfway point between two doubles
// (the rounding of step 1 near its bound), a quarter of them doubles.
SoftChains::Deviation anyDeviation(std::mt19937_64& random, int exponent) {
    std::uint64_t significand = random() | std::uint64_t{1} << 63;
    const std::uint64_t kind = random() % 4;
    if (kind == 0) significand = (significand & ~std::uint64_t{0x7FF}) | (0x3FF + random() % 3);
    if (kind == 1) significand &= ~std::uint64_t{0x7FF};
    const auto negative = static_cast<std::uint32_t>(random() % 2);
    const Dyadic value = Dyadic::natural(significand, exponent - 63, negative != 0);
    return {significand, exponent, negative, toDouble(value).toDouble()};
}

// Checks one lane: the proof's steps on it, and the kernel's decision and
// sum against the proof's; counts the lane as kept or failed.
void checkProofStep(const SoftChains::Deviation& later, const SoftChains::Deviation& earlier, float sum,
                    std::uint32_t failedLane, float kernelSum, ProofTally& tally, const std::string& label) {
    SCOPED_TRACE(label);
    if (std::isinf(sum)) {
        EXPECT_NE(failedLane, 0u) << "an infinite sum kept";
        return;
    }
    const Dyadic d1 = Dyadic::of(later);
    const Dyadic d2 = Dyadic::of(earlier);
    const Dyadic s = Dyadic::of(sum);
    // The deviations' range (the proof's premise).
    for (const Dyadic& d : {d1, d2}) {
        if (!d.isZero()) {
            ASSERT_TRUE(Dyadic::power(-150) <= d.magnitude() && d.magnitude() < Dyadic::power(129))
                << d.text();
        }
    }
    // 1. The nearest doubles, the code's among them.
    const Dyadic a = toDouble(d1);
    const Dyadic b = toDouble(d2);
    ASSERT_TRUE(a == Dyadic::of(SoftChains::nearest(later))) << d1.text();
    ASSERT_TRUE(b == Dyadic::of(SoftChains::nearest(earlier))) << d2.text();
    EXPECT_TRUE((a - d1).magnitude() <= u * d1.magnitude());
    EXPECT_TRUE((b - d2).magnitude() <= u * d2.magnitude());
    // 2. The double product.
    const Dyadic ab = a * b;
    const Dyadic d1d2 = d1 * d2;
    if (!ab.isZero()) {
        EXPECT_TRUE(Dyadic::power(-300) <= ab.magnitude() && ab.magnitude() <= Dyadic::power(258));
    }
    const Dyadic p = toDouble(ab);
    EXPECT_TRUE((p - ab).magnitude() <= u * ab.magnitude());
    EXPECT_TRUE((p - d1d2).magnitude() <= cube * d1d2.magnitude());
    EXPECT_TRUE(d1d2.magnitude() * below <= p.magnitude());
    // 3. The double sum.
    const Dyadic y = toDouble(s + p);
    EXPECT_TRUE((y - (s + p)).magnitude() <= u * (s + p).magnitude());
    // 4. The exact step, and its single the code's.
    const Dyadic q = to64Bits(d1d2);
    const Dyadic R = to64Bits(s + q);
    EXPECT_TRUE((q - d1d2).magnitude() <= v * d1d2.magnitude());
    EXPECT_TRUE((R - (s + q)).magnitude() <= v * (s + q).magnitude());
    const Single exact = toSingle(R);
    const float step = SoftChains::chainStep(later, earlier, sum);
    if (exact.infinite) {
        EXPECT_TRUE(std::isinf(step)) << step;
    } else {
        EXPECT_TRUE(exact.value == Dyadic::of(step)) << step << " against " << exact.value.text();
    }
    // 5. The error of y, in the p the kernels have.
    const Dyadic size = s.magnitude() + p.magnitude();
    EXPECT_TRUE((y - R).magnitude() * below <= errorTimesBelow * size)
        << "y " << y.text() << " R " << R.text();
    // 6. The test's terms.
    const Single single = toSingle(y);
    if (single.infinite) {
        EXPECT_NE(failedLane, 0u) << "an overflowing step kept";
        EXPECT_TRUE(std::isinf(kernelSum)) << kernelSum;
        ++tally.failed;
        return;
    }
    const Dyadic f = single.value;
    EXPECT_TRUE(f == Dyadic::of(kernelSum)) << kernelSum << " against " << f.text();
    const Dyadic distance = (y - f).magnitude();
    EXPECT_TRUE(toDouble(y - f) == y - f) << "y - f not exact";
    const Dyadic A = distance * Dyadic::of(nearDistanceScale);
    EXPECT_TRUE(toDouble(A) == A);
    const Dyadic S = toDouble(size);
    EXPECT_TRUE((one - u) * size <= S);
    EXPECT_TRUE(S.isZero() || Dyadic::power(-300) <= S);
    const Dyadic B = S * Dyadic::of(nearMarginScale);
    EXPECT_TRUE(toDouble(B) == B);
    const Dyadic t = toDouble(A + B);
    // 7. The bound.
    const Dyadic P = f.isZero() ? Dyadic() : Dyadic::power(toDouble(f * Dyadic::of(nearBelowPower)).top());
    // 9. The decision, the kernels' too.
    const bool kept = t < P;
    EXPECT_EQ(failedLane == 0, kept) << "y " << y.text() << " f " << f.text() << " t " << t.text();
    if (!kept) {
        ++tally.failed;
        return;
    }
    ++tally.kept;
    EXPECT_TRUE(A + B < P);
    const Dyadic bound = P * Dyadic::power(-24);
    EXPECT_TRUE(distance + Dyadic::power(-49) * S < bound);
    // 10. R within the bound: its single is f.
    EXPECT_TRUE((R - f).magnitude() < bound) << "R " << R.text() << " f " << f.text();
    EXPECT_FALSE(exact.infinite);
    EXPECT_TRUE(exact.value == f);
}

// Blocks of 32 one-pass steps, as a kernel takes them: one earlier deviation
// from makeEarlier, and for each lane a later one and a sum from makeStep.
// Every kernel the processor runs must decide each lane as the proof does.
using MakeStep = std::function<ProofStep(std::mt19937_64&, const SoftChains::Deviation& earlier)>;
using MakeEarlier = std::function<SoftChains::Deviation(std::mt19937_64&)>;

void checkProof(const char* name, const MakeEarlier& makeEarlier, const MakeStep& makeStep, bool mustFail) {
    const std::vector<const NearStepKernelRow*> rows = kernelRows();
    ASSERT_FALSE(rows.empty());
    std::mt19937_64 random(20260101);
    std::vector<ProofTally> tallies(rows.size());
    const int blocks = 200;
    for (int block = 0; block < blocks; ++block) {
        const SoftChains::Deviation earlier = makeEarlier(random);
        ProofStep steps[nearLanes];
        double later[nearLanes];
        float start[nearLanes];
        for (std::uint32_t l = 0; l < nearLanes; ++l) {
            steps[l] = makeStep(random, earlier);
            later[l] = SoftChains::nearest(steps[l].later);
            start[l] = steps[l].sum;
        }
        const double first = SoftChains::nearest(earlier);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            float sums[nearLanes];
            std::copy(std::begin(start), std::end(start), sums);
            const std::uint32_t failed = rows[k]->kernel(&first, later, sums, 1);
            for (std::uint32_t l = 0; l < nearLanes; ++l) {
                checkProofStep(steps[l].later, earlier, steps[l].sum, failed >> l & 1, sums[l], tallies[k],
                               std::string(name) + " " + rows[k]->name + " block " + std::to_string(block) +
                                   " lane " + std::to_string(l));
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_GT(tallies[k].kept, 0u) << name << " " << rows[k]->name;
        if (mustFail) {
            EXPECT_GT(tallies[k].failed, 0u) << name << " " << rows[k]->name;
        }
    }
}

int between(std::mt19937_64& random, int low, int high) {
    return low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low + 1));
}

// A later deviation whose product with `earlier` is about 2^k, its exponent
// kept within the deviations' range.
SoftChains::Deviation productNear(std::mt19937_64& random, const SoftChains::Deviation& earlier, int k) {
    return anyDeviation(random, std::clamp(k - earlier.exponent, -149, 127));
}

float withSign(std::mt19937_64& random, float x) { return random() % 2 == 0 ? x : -x; }

// Sums at a power of two, beside it and across it: products from about the
// sum's size down to 2^-60 of it.
TEST(NearStepsProof, PowersOfTwo) {
    checkProof(
        "powers of two", [](std::mt19937_64& r) { return anyDeviation(r, between(r, -60, 60)); },
        [](std::mt19937_64& r, const SoftChains::Deviation& earlier) {
            const int e = between(r, -149, 127);
            const float power = std::ldexp(1.0f, e);
            const float choices[] = {power, std::nextafter(power, 0.0f), std::nextafter(power, INFINITY)};
            const float sum = withSign(r, choices[r() % 3]);
            return ProofStep{productNear(r, earlier, e - between(r, 1, 60)), sum};
        },
        true);
}

// Sums and products in the singles' subnormal range and about its top.
TEST(NearStepsProof, SubnormalRange) {
    checkProof(
        "subnormal range", [](std::mt19937_64& r) { return anyDeviation(r, between(r, -80, -70)); },
        [](std::mt19937_64& r, const SoftChains::Deviation& earlier) {
            float sum = std::ldexp(static_cast<float>(r() % (1u << 23)), -149);
            if (r() % 8 == 0) sum = FLT_MIN;
            if (r() % 8 == 0) sum = 0;
            return ProofStep{productNear(r, earlier, between(r, -178, -118)), withSign(r, sum)};
        },
        true);
}

// Sums a little off a halfway point between two singles (an odd number of
// half spacings of the starting sum away, times 1 +- 2^-j): where rounding
// twice and rounding once part.
TEST(NearStepsProof, BesideHalfwayPoints) {
    checkProof(
        "beside halfway points",
        [](std::mt19937_64& r) {
            const int e = between(r, -40, 40);  // a power of two: the product is the later deviation's double
            const std::uint32_t negative = static_cast<std::uint32_t>(r() % 2);
            return SoftChains::Deviation{std::uint64_t{1} << 63, e, negative,
                                         std::ldexp(negative != 0 ? -1.0 : 1.0, e)};
        },
        [](std::mt19937_64& r, const SoftChains::Deviation& earlier) {
            // The later deviation, about 2^(e - 24 - earlier.exponent), within range.
            const int e =
                between(r, std::max(-100, earlier.exponent - 110), std::min(100, earlier.exponent + 140));
            float sum = std::ldexp(1.0f + static_cast<float>(r() % (1u << 23)) * 0x1p-23f, e);
            if (r() % 4 == 0) sum = std::nextafter(std::ldexp(1.0f, e), 0.0f);
            sum = withSign(r, sum);
            const float spacing = std::nextafter(std::fabs(sum), INFINITY) - std::fabs(sum);
            const Dyadic half = Dyadic::of(spacing) * Dyadic::power(-1);
            const int j = between(r, 8, 70);
            const Dyadic off = Dyadic::power(0) + (r() % 2 == 0 ? Dyadic::power(-j) : -Dyadic::power(-j));
            Dyadic target = half * Dyadic::natural(2 * (r() % 4) + 1) * off;
            if (r() % 2 == 0) target = -target;
            const Dyadic later = target * Dyadic::power(-earlier.exponent) *
                                 (earlier.negative != 0 ? -Dyadic::power(0) : Dyadic::power(0));
            return ProofStep{deviationOf(later), sum};
        },
        true);
}

// A sum that cancels the product but for its last bits, or altogether.
TEST(NearStepsProof, CancellingSums) {
    checkProof(
        "cancelling sums", [](std::mt19937_64& r) { return anyDeviation(r, between(r, -60, 60)); },
        [](std::mt19937_64& r, const SoftChains::Deviation& earlier) {
            const SoftChains::Deviation later = productNear(r, earlier, between(r, -140, 120));
            const Dyadic product = Dyadic::of(later) * Dyadic::of(earlier);
            const Dyadic cut = product.rounded(between(r, 8, 24), -149);
            return ProofStep{later, static_cast<float>(-cut.toDouble())};
        },
        true);
}

// Sums at the top of the singles: a step that stays at FLT_MAX or overflows.
TEST(NearStepsProof, TheLargestSingles) {
    checkProof(
        "the largest singles", [](std::mt19937_64& r) { return anyDeviation(r, between(r, 40, 64)); },
        [](std::mt19937_64& r, const SoftChains::Deviation& earlier) {
            const float choices[] = {FLT_MAX, std::nextafter(FLT_MAX, 0.0f), 0x1p127f};
            return ProofStep{productNear(r, earlier, between(r, 90, 128)), withSign(r, choices[r() % 3])};
        },
        true);
}

// The deviations of real samples about a mean, and any sums.
TEST(NearStepsProof, AnySamples) {
    checkProof(
        "any samples",
        [](std::mt19937_64& r) {
            return SoftChains::deviationOf(chainSample(r), r() % 2 == 0 ? chainSample(r) : 0.0f);
        },
        [](std::mt19937_64& r, const SoftChains::Deviation&) {
            const float mean = r() % 2 == 0 ? chainSample(r) : 0.0f;
            return ProofStep{SoftChains::deviationOf(chainSample(r), mean), chainSample(r)};
        },
        true);
}

// A deviation times 2^k, negated where asked: exact within the deviations'
// range.
SoftChains::Deviation scaled(SoftChains::Deviation d, int k, bool negated) {
    d.exponent += k;
    d.negative ^= negated ? 1u : 0u;
    d.approximate = std::ldexp(negated ? -d.approximate : d.approximate, k);
    return d;
}

float scaled(float x, int k, bool negated) { return std::ldexp(negated ? -x : x, k); }
#if !AUTOCOR_SOFT_ARITHMETIC
double scaled(double x, int k, bool negated) { return std::ldexp(negated ? -x : x, k); }
#endif

// Steps whose double sum lies two doubles' spacings beyond a halfway point
// between two singles, within the proved error bound, and whose exact sum
// lies on the other side (tests/analysis/near_bound_steps.h), at scales from
// 2^-80 to 2^120 and of either sign, each in a lane of its own of a block
// whose other lanes add 0. Every kernel must decline each step, and the exact
// chains redo it to the neighbour of the near step's single. Each step is
// more than 3 * 2^-53 of |s| + |p| from the halfway point, so that a margin
// that small (the kernels' is 2^-49; the error bound about 2^-51) would keep
// the wrong single.
TEST(NearStepsProof, ErrorsNearTheBoundBesideHalfwayPoints) {
    setArithmeticMode();
    const std::vector<const NearStepKernelRow*> rows = kernelRows();
    ASSERT_FALSE(rows.empty());
    std::mt19937_64 random(20260320);
    std::vector<ProofTally> tallies(rows.size());
    int made = 0;
    for (std::uint32_t meanHigh = 4097; meanHigh < 6143; meanHigh += 2 + 2 * static_cast<std::uint32_t>(random() % 4)) {
        const bool away = made % 2 == 0;
        const auto step = nearBoundStep(meanHigh, 1 + static_cast<std::uint32_t>(random() % 7), away,
                                        (1u << 23) + (1u << 16) + static_cast<std::uint32_t>(random() % (1u << 19)));
        if (!step) continue;
        const std::uint32_t lane = static_cast<std::uint32_t>(made++) % nearLanes;
        const int kLater = between(random, -60, 60);
        const int kEarlier = between(random, std::max(-60, -80 - kLater), std::min(60, 120 - kLater));
        const bool negateLater = random() % 2 == 0;
        const bool negateEarlier = random() % 2 == 0;
        const bool negative = negateLater != negateEarlier;   // the product's sign, and the sum's
        const SoftChains::Deviation later =
            scaled(SoftChains::deviationOf(step->later, step->mean), kLater, negateLater);
        const SoftChains::Deviation earlier =
            scaled(SoftChains::deviationOf(step->earlier, step->mean), kEarlier, negateEarlier);
        const float sum = scaled(step->sum, kLater + kEarlier, negative);
        const float nearSum = scaled(step->nearSum, kLater + kEarlier, negative);
        const float exactSum = scaled(step->exactSum, kLater + kEarlier, negative);
        const std::string label = "step " + std::to_string(made) + " (mean " + std::to_string(meanHigh) +
                                  (away ? ", away from 0" : ", towards 0") + ", lane " + std::to_string(lane) + ")";
        SCOPED_TRACE(label);

        // The step in exact fractions: y and R on either side of the halfway
        // point, y more than 3 * 2^-53 (|s| + |p|) from it.
        const Dyadic s = Dyadic::of(sum);
        const Dyadic p = toDouble(toDouble(Dyadic::of(later)) * toDouble(Dyadic::of(earlier)));
        const Dyadic y = toDouble(s + p);
        const Dyadic R = to64Bits(s + to64Bits(Dyadic::of(later) * Dyadic::of(earlier)));
        ASSERT_TRUE(toSingle(y).value == Dyadic::of(nearSum)) << y.text();
        ASSERT_TRUE(toSingle(R).value == Dyadic::of(exactSum)) << R.text();
        ASSERT_NE(bitsOf(nearSum), bitsOf(exactSum));
        const Dyadic halfway = (Dyadic::of(nearSum) + Dyadic::of(exactSum)) * Dyadic::power(-1);
        EXPECT_LT(compare(y, halfway) * compare(R, halfway), 0);
        EXPECT_TRUE(Dyadic::natural(3) * Dyadic::power(-53) * (s.magnitude() + p.magnitude()) <
                    (y - halfway).magnitude());

        // Every kernel declines it and leaves the other lanes as they were.
        double laterNearest[nearLanes] = {};
        laterNearest[lane] = SoftChains::nearest(later);
        const double earlierNearest = SoftChains::nearest(earlier);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            float sums[nearLanes];
            std::fill(std::begin(sums), std::end(sums), 1.0f);
            sums[lane] = sum;
            const std::uint32_t failed = rows[k]->kernel(&earlierNearest, laterNearest, sums, 1);
            EXPECT_EQ(failed, 1u << lane) << rows[k]->name;
            checkProofStep(later, earlier, sum, failed >> lane & 1, sums[lane], tallies[k],
                           std::string(rows[k]->name) + " " + label);
            for (std::uint32_t l = 0; l < nearLanes; ++l) {
                if (l != lane) {
                    EXPECT_EQ(sums[l], 1.0f) << rows[k]->name << " lane " << l;
                }
            }
        }

        // The exact chains, which redo it.
        EXPECT_EQ(bitsOf(SoftChains::chainStep(later, earlier, sum)), bitsOf(exactSum));
#if !AUTOCOR_SOFT_ARITHMETIC
        const auto x87 = [](float sample, float mean, int k, bool negated) {
            const X87Chains::Deviation d = X87Chains::deviationOf(sample, mean);
            return X87Chains::Deviation{scaled(d.high, k, negated), scaled(d.low, k, negated)};
        };
        EXPECT_EQ(bitsOf(X87Chains::chainStep(x87(step->later, step->mean, kLater, negateLater),
                                              x87(step->earlier, step->mean, kEarlier, negateEarlier), sum)),
                  bitsOf(exactSum));
#endif
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(made, 64);
    for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(tallies[k].kept, 0u) << rows[k]->name;
}

}  // namespace
}  // namespace autocor
