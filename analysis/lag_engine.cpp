#include "analysis/lag_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/locations.h"

namespace autocor {

namespace {

constexpr float one = 1.0f;

// Lags whose chains advance together in one pass over the samples. A chain
// step is a load of the stored sum, an add, a store to a single and the
// reload of the next step: about 19 cycles of latency on current cores, where
// the eight independent steps of a pass issue in about 24 cycles.
constexpr std::uint32_t lagsPerPass = 8;

// sample - mean, the extended difference, held as two doubles whose sum is
// that value exactly: an extended value loads from memory several times more
// slowly than two doubles and an add. `high` is the difference rounded to 53
// bits, `low` the rest (at most 11 significant bits, and no smaller than
// 2^-212 since the difference of two singles is a multiple of 2^-149 when it is
// not 0): high + low is exact at 64 bits.
struct Deviation {
    double high;
    double low;
};

Deviation deviationOf(long double difference) {
    const double high = static_cast<double>(difference);
    const long double rest = difference - high;  // exact: high is within a factor 2
    // A zero rest keeps the sign of high, so that -0 comes back as -0.
    const double low = rest == 0 ? std::copysign(0.0, high) : static_cast<double>(rest);
    return {high, low};
}

inline long double extended(const Deviation& d) {
    return static_cast<long double>(d.high) + d.low;
}

// One step of the chain of lagProductSum, the statement
//   lagProductSum = (samples[lag + index] - mean) * (samples[index] - mean) + lagProductSum
// from its two deviations: the product and the sum rounded to 64 bits, the sum
// stored as a single. An overflow of the single gives an infinity, and it stays
// one for the rest of the chain, since every product is finite (the deviations
// are below 2^129, their products below 2^258).
inline float chainStep(const Deviation& later, const Deviation& earlier, float productSum) {
    const long double product = extended(later) * extended(earlier);
    return static_cast<float>(product + productSum);
}

// `passes` steps of the eight chains of the lags lag .. lag + 7: for j from 0
// to passes - 1 and each l, sums[l] = chainStep(later[j + l], earlier[j],
// sums[l]), with later = deviations + lag and earlier = deviations. Each
// chain's steps stay in order; the order among the chains is free. Written in
// assembly so that no compiler keeps a sum in a register (a single must go
// through memory to be rounded) or carries deviations from one pass to the
// next through spilled registers, as both optimisers tried.
void advanceEightChains(const Deviation* earlier, const Deviation* later, float* sums,
                        std::uint64_t passes) {
    static_assert(lagsPerPass == 8 && sizeof(Deviation) == 16);
    if (passes == 0) return;
    __asm__ volatile(
        "1:\n\t"
        "fldl (%[earlier])\n\t"           // st0 = earlier[j]
        "faddl 8(%[earlier])\n\t"
        ".set .Lautocor_lag, 0\n\t"
        ".rept 8\n\t"
        "fldl 16*.Lautocor_lag(%[later])\n\t"     // st0 = later[j + l], st1 = earlier[j]
        "faddl 16*.Lautocor_lag+8(%[later])\n\t"
        "fmul %%st(1), %%st\n\t"                  // the product, rounded to 64 bits
        "fadds 4*.Lautocor_lag(%[sums])\n\t"      // + lagProductSum, rounded to 64 bits
        "fstps 4*.Lautocor_lag(%[sums])\n\t"      // stored as a single
        ".set .Lautocor_lag, .Lautocor_lag+1\n\t"
        ".endr\n\t"
        "fstp %%st(0)\n\t"
        "add $16, %[earlier]\n\t"
        "add $16, %[later]\n\t"
        "dec %[passes]\n\t"
        "jnz 1b\n\t"
        : [earlier] "+r"(earlier), [later] "+r"(later), [passes] "+r"(passes)
        : [sums] "r"(sums)
        : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

// What one lag's product loop gives: its limit as stored, its number of
// passes and the lagProductSum it ends with.
struct LagWork {
    float indexLimit;
    std::uint32_t passes;
    float productSum;
};

struct LagPlan {
    // Deviations 0 .. the largest subscript of any lag, then lagsPerPass - 1
    // zeros read by the unused chains of the last block.
    std::vector<Deviation> deviations;
    std::vector<LagWork> lags;   // lag 0 .. the last lag of the loop
    std::uint64_t products = 0;
};

// The lags of the loop that startLagLoop began and their product loops, from
// the counted-loop rule: the limit lastIndex - lag is stored once as a single,
// and the counter passes every whole number from 0 to the limit. The counters
// stay whole numbers far below 2^24, so every increment and every subscript is
// exact. Gives an empty plan when the loop makes no pass, or when a subscript
// would leave the samples array (the run's loops never do): the statements
// then run the loop themselves.
LagPlan planLags(const SeriesAnalysis& series) {
    LagPlan plan;
    const SeriesState& s = series.state();
    const SeriesArrays& a = series.arrays();
    if (!(s.lagLimit >= 0) || !(s.lagLimit < static_cast<float>(a.correlation.elementCount))) return plan;
    const auto lagCount = static_cast<std::uint32_t>(s.lagLimit) + 1;
    const ArrayDescriptor& samples = a.samples;

    std::vector<LagWork> lags(lagCount);
    long largestSubscript = -1;
    for (std::uint32_t lag = 0; lag < lagCount; ++lag) {
        // The statement indexLimit = lastIndex - lag: both exact in extended,
        // small, finite; its only rounding is the store.
        const float limit = static_cast<float>(static_cast<long double>(s.lastIndex) - lag);
        const std::uint32_t passes = limit >= 0 ? static_cast<std::uint32_t>(limit) + 1 : 0;
        lags[lag] = {limit, passes, 0.0f};
        plan.products += passes;
        if (passes > 0) largestSubscript = std::max(largestSubscript, static_cast<long>(lag + passes - 1));
    }
    if (largestSubscript >= 0 &&
        (samples.data == nullptr || samples.lowerBound != 0 || largestSubscript >= long{samples.elementCount})) {
        return LagPlan{};
    }

    plan.deviations.reserve(static_cast<std::size_t>(largestSubscript + 1) + lagsPerPass - 1);
    for (long i = 0; i <= largestSubscript; ++i) {
        plan.deviations.push_back(deviationOf(static_cast<long double>(samples.data[i]) - s.mean));
    }
    plan.deviations.resize(plan.deviations.size() + lagsPerPass - 1, Deviation{0.0, 0.0});
    plan.lags = std::move(lags);
    return plan;
}

// The product sums of the lags first .. first + 7 (those that exist): the
// passes the eight lags share advance together, the few more that the lower
// lags make follow one chain at a time.
void computeBlock(LagPlan& plan, std::uint32_t first) {
    const auto count = std::min<std::uint32_t>(lagsPerPass, static_cast<std::uint32_t>(plan.lags.size()) - first);
    std::uint32_t shared = plan.lags[first].passes;
    for (std::uint32_t l = 1; l < count; ++l) shared = std::min(shared, plan.lags[first + l].passes);

    const Deviation* deviations = plan.deviations.data();
    float sums[lagsPerPass] = {};   // lagProductSum = 0, a +0
    advanceEightChains(deviations, deviations + first, sums, shared);
    for (std::uint32_t l = 0; l < count; ++l) {
        LagWork& lag = plan.lags[first + l];
        float sum = sums[l];
        for (std::uint32_t j = shared; j < lag.passes; ++j) {
            sum = chainStep(deviations[first + l + j], deviations[j], sum);
        }
        lag.productSum = sum;
    }
}

unsigned hardwareThreads() {
    // Asked once: the query reads a system file, which costs more than the
    // whole lag loop of a short series.
    static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    return count;
}

unsigned threadsFor(const LagPlan& plan, std::uint32_t blocks, const LagEngineOptions& options) {
    std::uint64_t threads = plan.products / std::max<std::uint64_t>(options.productsPerThread, 1);
    threads = std::min<std::uint64_t>(threads, blocks);
    if (threads <= 1) return 1;
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, options.threads != 0 ? options.threads : hardwareThreads()));
}

// Every lag's product sum. The blocks of eight lags go, in lag order (the
// longest first), to whichever thread asks next, so that the threads finish
// within about one block of each other. The helpers wait for nothing but
// their next block, and the calling thread works with them once it has
// started them all.
void computeProductSums(LagPlan& plan, const LagEngineOptions& options) {
    const auto blocks = static_cast<std::uint32_t>((plan.lags.size() + lagsPerPass - 1) / lagsPerPass);
    std::atomic<std::uint32_t> nextBlock{0};
    auto work = [&plan, &nextBlock, blocks] {
        for (std::uint32_t b = nextBlock.fetch_add(1, std::memory_order_relaxed); b < blocks;
             b = nextBlock.fetch_add(1, std::memory_order_relaxed)) {
            computeBlock(plan, b * lagsPerPass);
        }
    };

    const unsigned threads = threadsFor(plan, blocks, options);
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    const std::uint16_t controlWord = x87ControlWord();
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back([&work, controlWord] {
                loadX87ControlWord(controlWord);
                work();
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those running share the blocks
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

// The rest of computeLagCoefficient for the current lag, from its product sum:
// the product loop's counters as the loop leaves them, then the statements of
// lagCovariance and correlation[lag]. A product sum that overflowed is
// replayed by the statements themselves, which fail where it overflowed.
void finishLag(SeriesAnalysis& series, const LagWork& work) {
    if (!std::isfinite(work.productSum)) {
        series.computeLagCoefficient();
        return;
    }
    SeriesState& s = series.state();
    s.lagProductSum = work.productSum;
    s.indexLimit = work.indexLimit;
    s.indexStep = one;
    s.index = static_cast<float>(work.passes);
    series.finishLagCoefficient();
}

}  // namespace

LagLoopOutcome runLagLoop(SeriesAnalysis& series, const LagEngineOptions& options) {
    LagLoopOutcome outcome;
    try {
        bool more = series.startLagLoop();
        LagPlan plan = more ? planLags(series) : LagPlan{};
        if (!plan.lags.empty()) computeProductSums(plan, options);
        // The lag loop itself, with its own statements: each lag is finished
        // from its product sum, or computed by the statements if the plan has
        // none for it.
        for (; more; more = series.nextLagPass()) {
            if (outcome.lagsDone < plan.lags.size()) {
                finishLag(series, plan.lags[outcome.lagsDone]);
            } else {
                series.computeLagCoefficient();
            }
            ++outcome.lagsDone;
        }
    } catch (const RunFailure& failure) {
        outcome.failure = failure;
    }
    return outcome;
}

}  // namespace autocor
