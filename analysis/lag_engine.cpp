#include "analysis/lag_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/lag_chains.h"
#include "analysis/locations.h"

namespace autocor {

namespace {

constexpr float one = 1.0f;

// What one lag's product loop gives: its limit as stored, its number of
// passes and the lagProductSum it ends with.
struct LagWork {
    float indexLimit;
    std::uint32_t passes;
    float productSum;
};

template <class Chains>
struct LagPlan {
    // Deviations 0 .. the largest subscript of any lag, then lagsPerPass - 1
    // zeros read by the unused chains of the last block.
    std::vector<typename Chains::Deviation> deviations;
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
template <class Chains>
LagPlan<Chains> planLags(const SeriesAnalysis& series) {
    LagPlan<Chains> plan;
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
        return LagPlan<Chains>{};
    }

    plan.deviations.reserve(static_cast<std::size_t>(largestSubscript + 1) + lagsPerPass - 1);
    for (long i = 0; i <= largestSubscript; ++i) {
        plan.deviations.push_back(Chains::deviationOf(samples.data[i], s.mean));
    }
    plan.deviations.resize(plan.deviations.size() + lagsPerPass - 1, typename Chains::Deviation{});
    plan.lags = std::move(lags);
    return plan;
}

// The product sums of the lags first .. first + 7 (those that exist): the
// passes the eight lags share advance together, the few more that the lower
// lags make follow one chain at a time.
template <class Chains>
void computeBlock(LagPlan<Chains>& plan, std::uint32_t first) {
    const auto count = std::min<std::uint32_t>(lagsPerPass, static_cast<std::uint32_t>(plan.lags.size()) - first);
    std::uint32_t shared = plan.lags[first].passes;
    for (std::uint32_t l = 1; l < count; ++l) shared = std::min(shared, plan.lags[first + l].passes);

    const typename Chains::Deviation* deviations = plan.deviations.data();
    float sums[lagsPerPass] = {};   // lagProductSum = 0, a +0
    Chains::advanceEightChains(deviations, deviations + first, sums, shared);
    for (std::uint32_t l = 0; l < count; ++l) {
        LagWork& lag = plan.lags[first + l];
        float sum = sums[l];
        for (std::uint32_t j = shared; j < lag.passes; ++j) {
            sum = Chains::chainStep(deviations[first + l + j], deviations[j], sum);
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

unsigned threadsFor(std::uint64_t products, std::uint32_t blocks, const LagEngineOptions& options) {
    std::uint64_t threads = products / std::max<std::uint64_t>(options.productsPerThread, 1);
    threads = std::min<std::uint64_t>(threads, blocks);
    if (threads <= 1) return 1;
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, options.threads != 0 ? options.threads : hardwareThreads()));
}

// Every lag's product sum. The blocks of eight lags go, in lag order (the
// longest first), to whichever thread asks next, so that the threads finish
// within about one block of each other. The helpers wait for nothing but
// their next block, and the calling thread works with them once it has
// started them all.
template <class Chains>
void computeProductSums(LagPlan<Chains>& plan, const LagEngineOptions& options) {
    const auto blocks = static_cast<std::uint32_t>((plan.lags.size() + lagsPerPass - 1) / lagsPerPass);
    std::atomic<std::uint32_t> nextBlock{0};
    auto work = [&plan, &nextBlock, blocks] {
        for (std::uint32_t b = nextBlock.fetch_add(1, std::memory_order_relaxed); b < blocks;
             b = nextBlock.fetch_add(1, std::memory_order_relaxed)) {
            computeBlock(plan, b * lagsPerPass);
        }
    };

    const unsigned threads = threadsFor(plan.products, blocks, options);
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
#if !AUTOCOR_SOFT_ARITHMETIC
    // The helpers compute in the calling thread's control word.
    const std::uint16_t controlWord = x87ControlWord();
    auto helperWork = [&work, controlWord] {
        loadX87ControlWord(controlWord);
        work();
    };
#else
    auto& helperWork = work;  // the software arithmetic has no mode
#endif
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(helperWork);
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

// Every lag's product loop, in the chains of one arithmetic; empty when the
// plan is.
template <class Chains>
std::vector<LagWork> productLoops(const SeriesAnalysis& series, const LagEngineOptions& options) {
    LagPlan<Chains> plan = planLags<Chains>(series);
    if (!plan.lags.empty()) computeProductSums(plan, options);
    return std::move(plan.lags);
}

}  // namespace

LagLoopOutcome runLagLoop(SeriesAnalysis& series, const LagEngineOptions& options) {
    LagLoopOutcome outcome;
    try {
        bool more = series.startLagLoop();
        std::vector<LagWork> lags;
        if (more) {
#if !AUTOCOR_SOFT_ARITHMETIC
            lags = options.softwareChains ? productLoops<SoftChains>(series, options)
                                          : productLoops<X87Chains>(series, options);
#else
            lags = productLoops<SoftChains>(series, options);
#endif
        }
        // The lag loop itself, with its own statements: each lag is finished
        // from its product sum, or computed by the statements if the plan has
        // none for it.
        for (; more; more = series.nextLagPass()) {
            if (outcome.lagsDone < lags.size()) {
                finishLag(series, lags[outcome.lagsDone]);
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
