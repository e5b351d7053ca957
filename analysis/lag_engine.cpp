#include "analysis/lag_engine.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "analysis/lag_chains.h"
#include "analysis/near_steps.h"
#include "runtime/arithmetic.h"

namespace autocor {

namespace {

// One lag's product loop: its limit as stored and its number of passes.
struct LagWork {
    float indexLimit;
    std::uint32_t passes;
};

template <class Chains>
struct LagPlan {
    // Deviations 0 .. the largest subscript of any lag, then lagsPerBlock - 1
    // zeros read by the unused chains of the last block.
    std::vector<typename Chains::Deviation> deviations;
    // Their nearest doubles, for the near steps (empty without a kernel).
    std::vector<double> nearest;
    NearStepKernel kernel = nullptr;
    std::vector<LagWork> lags;   // lag 0 .. the last lag of the loop
    std::uint64_t products = 0;
};

// The lags of the loop that startLagLoop began and their product loops, from
// the counted-loop rule: the limit lastIndex - lag is stored once as a single,
// and the counter passes every whole number from 0 to the limit. The counters
// stay whole numbers far below 2^24, so every increment and every subscript is
// exact. Gives an empty plan when the loop makes no pass, or when a subscript
// would leave the samples array (the run's loops never do): the statements
// then run the loop themselves. Throws std::bad_alloc.
template <class Chains>
LagPlan<Chains> planLags(const SeriesAnalysis& series, NearStepKernel kernel) {
    LagPlan<Chains> plan;
    const SeriesState& s = series.state();
    const SeriesArraysView a = series.arrays();
    if (!(s.lagLimit >= 0) || !(s.lagLimit < static_cast<float>(a.correlation.elementCount))) return plan;
    const auto lagCount = static_cast<std::uint32_t>(s.lagLimit) + 1;
    const ArrayView& samples = a.samples;

    std::vector<LagWork> lags(lagCount);
    long largestSubscript = -1;
    for (std::uint32_t lag = 0; lag < lagCount; ++lag) {
        // The statement indexLimit = lastIndex - lag: both exact in extended,
        // small, finite; its only rounding is the store.
        const float limit = store(Ext(s.lastIndex) - Ext(static_cast<float>(lag)));
        const std::uint32_t passes = limit >= 0 ? static_cast<std::uint32_t>(limit) + 1 : 0;
        lags[lag] = {limit, passes};
        plan.products += passes;
        if (passes > 0) largestSubscript = std::max(largestSubscript, static_cast<long>(lag + passes - 1));
    }
    if (largestSubscript >= 0 &&
        (samples.data == nullptr || samples.lowerBound != 0 || largestSubscript >= long{samples.elementCount})) {
        return LagPlan<Chains>{};
    }

    const std::size_t size = static_cast<std::size_t>(largestSubscript + 1) + lagsPerBlock - 1;
    plan.deviations.reserve(size);
    for (long i = 0; i <= largestSubscript; ++i) {
        plan.deviations.push_back(Chains::deviationOf(samples.data[i], s.mean));
    }
    plan.deviations.resize(size, typename Chains::Deviation{});
    if (kernel != nullptr) {
        plan.nearest.reserve(size);
        for (const auto& d : plan.deviations) plan.nearest.push_back(Chains::nearest(d));
        plan.kernel = kernel;
    }
    plan.lags = std::move(lags);
    return plan;
}

// The passes a kernel runs between two looks at its failures: a chain that
// fails a near step is redone from its sum before them, by the exact steps.
constexpr std::uint64_t nearStretch = 128;

// `passes` steps of the chains of lanes 0 .. count - 1 from `sums`, as in
// advanceEightChains: by the near steps where the plan has a kernel, each
// stretch of passes checked, and its failing chains redone by the exact
// steps; else by the exact steps, eight chains at a time. Adds the steps
// that the near steps made to `nearCount`.
template <class Chains>
void advanceBlock(const LagPlan<Chains>& plan, std::uint32_t first, std::uint32_t count, float (&sums)[lagsPerBlock],
                  std::uint64_t passes, std::uint64_t& nearCount) noexcept {
    const typename Chains::Deviation* deviations = plan.deviations.data();
    if (plan.kernel == nullptr) {
        for (std::uint32_t l = 0; l < count; l += lagsPerPass) {
            Chains::advanceEightChains(deviations, deviations + first + l, sums + l, passes);
        }
        return;
    }
    static_assert(nearLanes == lagsPerBlock && lagsPerBlock == 32);
    const std::uint32_t used = count == lagsPerBlock ? ~0u : (1u << count) - 1;
    for (std::uint64_t start = 0; start < passes; start += nearStretch) {
        const std::uint64_t stretch = std::min(nearStretch, passes - start);
        float before[lagsPerBlock];
        std::copy(std::begin(sums), std::end(sums), before);
        std::uint32_t failed = plan.kernel(plan.nearest.data() + start, plan.nearest.data() + first + start, sums,
                                           stretch) & used;
        nearCount += stretch * (count - static_cast<std::uint32_t>(std::popcount(failed)));
        for (; failed != 0; failed &= failed - 1) {
            const auto l = static_cast<std::uint32_t>(std::countr_zero(failed));
            float sum = before[l];
            for (std::uint64_t j = start; j < start + stretch; ++j) {
                sum = Chains::chainStep(deviations[first + l + j], deviations[j], sum);
            }
            sums[l] = sum;
        }
    }
}

// The product sums of the lags first .. first + 31 (those that exist), into
// `out`: the passes the lags share advance together, the few more that the
// lower lags make follow one chain at a time. Adds the block's steps to
// `counts` when there are counts.
template <class Chains>
void computeBlock(const LagPlan<Chains>& plan, std::uint32_t first, float (&out)[lagsPerBlock],
                  LagStepCounts* counts) {
    const auto count = std::min<std::uint32_t>(lagsPerBlock, static_cast<std::uint32_t>(plan.lags.size()) - first);
    std::uint32_t shared = plan.lags[first].passes;
    for (std::uint32_t l = 1; l < count; ++l) shared = std::min(shared, plan.lags[first + l].passes);

    const typename Chains::Deviation* deviations = plan.deviations.data();
    float sums[lagsPerBlock] = {};   // lagProductSum = 0, a +0
    std::uint64_t nearCount = 0;
    advanceBlock(plan, first, count, sums, shared, nearCount);
    if (counts != nullptr) {
        std::uint64_t steps = 0;
        for (std::uint32_t l = 0; l < count; ++l) steps += plan.lags[first + l].passes;
        const std::lock_guard<std::mutex> lock(counts->mutex);
        counts->near += nearCount;
        counts->exact += steps - nearCount;
    }
    for (std::uint32_t l = 0; l < count; ++l) {
        const LagWork& lag = plan.lags[first + l];
        float sum = sums[l];
        for (std::uint32_t j = shared; j < lag.passes; ++j) {
            sum = Chains::chainStep(deviations[first + l + j], deviations[j], sum);
        }
        out[l] = sum;
    }
}

// The near-step kernel for the chains `Chains` in this thread's mode. The
// near steps stand for a step at 64 bits rounding to nearest: the x87
// chains compute it only in that mode of the control word.
template <class Chains>
NearStepKernel kernelFor(NearStepPath path) noexcept {
#if !AUTOCOR_SOFT_ARITHMETIC
    if constexpr (std::is_same_v<Chains, X87Chains>) {
        if ((x87ControlWord() & 0x0F00) != 0x0300) return nullptr;
        // Two doubles at a time are slower than the x87 chains' exact steps
        // (81 ms against 66 for the largest series on one thread): where the
        // best is the portable kernel (no AVX2), the x87 chains serve.
        const NearStepKernel kernel = nearStepKernel(path);
        if (path == NearStepPath::best && kernel == nearStepKernel(NearStepPath::portable)) return nullptr;
        return kernel;
    }
#endif
    return nearStepKernel(path);
}

unsigned threadsFor(std::uint64_t products, std::uint64_t blocks, const LagEngineOptions& options) {
    if (options.workers == nullptr) return 1;
    std::uint64_t threads = products / std::max<std::uint64_t>(options.productsPerThread, 1);
    threads = std::min<std::uint64_t>(threads, blocks);
    if (threads <= 1) return 1;
    return static_cast<unsigned>(
        std::min<std::uint64_t>(threads, options.threads != 0 ? options.threads : options.workers->processors()));
}

// The products and blocks of the lag loop that a lastIndex will give, without
// a statement: lagLimit = (1 + lastIndex) / 4 and the passes lastIndex - lag + 1
// of each lag, near enough for the number of threads.
void estimateWork(float lastIndex, std::uint64_t& products, std::uint64_t& blocks) noexcept {
    products = blocks = 0;
    const double n = static_cast<double>(lastIndex) + 1;
    if (!(n >= 1) || n > 1e6) return;
    const double lags = std::floor(n / 4) + 1;
    products = static_cast<std::uint64_t>(lags * n - lags * (lags - 1) / 2);
    blocks = static_cast<std::uint64_t>((lags + lagsPerBlock - 1) / lagsPerBlock);
}

}  // namespace

// What the calling thread and the helpers share. The helpers wait until the
// work is posted (phase working) or they are sent home (phase stopping);
// then they take blocks of 32 lags, in lag order, until none is left.
template <class Chains>
struct BasicLagEngine<Chains>::Work {
    enum Phase : std::uint32_t { waiting, working, stopping };
    std::atomic<std::uint32_t> phase{waiting};
    std::atomic<std::uint32_t> nextBlock{0};
    std::uint32_t blocks = 0;
    std::unique_ptr<std::atomic<std::uint32_t>[]> done;  // per block: 1 once its sums are in productSums
    // The product loops of every lag, planned when the work is posted and
    // freed once the loop is over.
    LagPlan<Chains> plan;
    // Where each block's sums go once computed (lag = block * 32 + l).
    std::unique_ptr<float[]> productSums;
    // The calling thread, waiting for a block under way: the block, and the
    // notice the helper that finishes it gives.
    std::atomic<std::uint32_t> awaited{~0u};
    std::mutex mutex;
    std::condition_variable finished;
    std::chrono::microseconds lateBlock{};
    LagStepCounts* counts = nullptr;
    LagWorkers* workers = nullptr;   // told of each block taken
#if !AUTOCOR_SOFT_ARITHMETIC
    std::uint16_t controlWord = 0;   // the helpers compute in the calling thread's
#endif
    // Takes the next block and computes it, in a helper or in the calling
    // thread; false when none is left.
    bool computeNextBlock(bool byHelper) noexcept {
        const std::uint32_t block = nextBlock.fetch_add(1, std::memory_order_relaxed);
        if (block >= blocks) return false;
        if (workers != nullptr) workers->blockTaken(block, byHelper);
        float sums[lagsPerBlock] = {};
        computeBlock(plan, block * lagsPerBlock, sums, counts);
        std::copy(std::begin(sums), std::end(sums), &productSums[std::size_t{block} * lagsPerBlock]);
        done[block].store(1, std::memory_order_seq_cst);
        if (awaited.load(std::memory_order_seq_cst) == block) {
            const std::lock_guard<std::mutex> lock(mutex);
            finished.notify_one();
        }
        return true;
    }

    // The product sums of block `block`, by whoever took it; the calling
    // thread takes blocks itself while there are any. It waits for one under
    // way only about as long as a block takes: a helper that the machine has
    // put aside (a loaded machine) would hold the loop up for a whole time
    // slice, so the calling thread then computes the block itself, into
    // `own`, with the same bits. Returns the sums to use.
    const float* awaitBlock(std::uint32_t block, float (&own)[lagsPerBlock]) noexcept {
        const float* sums = &productSums[std::size_t{block} * lagsPerBlock];
        while (done[block].load(std::memory_order_acquire) == 0) {
            if (computeNextBlock(false)) continue;
            awaited.store(block, std::memory_order_seq_cst);
            bool ready = done[block].load(std::memory_order_seq_cst) != 0;
            if (!ready) {
                std::unique_lock<std::mutex> lock(mutex);
                ready = finished.wait_for(lock, lateBlock, [&] {
                    return done[block].load(std::memory_order_acquire) != 0;
                });
            }
            awaited.store(~0u, std::memory_order_relaxed);
            if (!ready) {
                computeBlock(plan, block * lagsPerBlock, own, counts);
                return own;
            }
        }
        return sums;
    }

    // A helper's work: it waits for the blocks, then takes them until none
    // is left.
    static void helperMain(void* argument) noexcept {
        Work& work = *static_cast<Work*>(argument);
        work.phase.wait(waiting, std::memory_order_acquire);
        if (work.phase.load(std::memory_order_acquire) != working) return;
#if !AUTOCOR_SOFT_ARITHMETIC
        loadX87ControlWord(work.controlWord);
#endif
        while (work.phase.load(std::memory_order_relaxed) == working && work.computeNextBlock(true)) {
        }
    }
};

template <class Chains>
BasicLagEngine<Chains>::BasicLagEngine(const LagEngineOptions& options) : options_(options) {}

template <class Chains>
BasicLagEngine<Chains>::~BasicLagEngine() {
    stopHelpers();
}

template <class Chains>
unsigned BasicLagEngine<Chains>::helperCount() const noexcept {
    return options_.workers != nullptr ? options_.workers->started() : 0;
}

template <class Chains>
void BasicLagEngine<Chains>::startThreads(const SeriesAnalysis& series) noexcept {
    if (threadsAsked_) return;
    threadsAsked_ = true;
    std::uint64_t products = 0, blocks = 0;
    estimateWork(series.state().lastIndex, products, blocks);
    startHelpers(threadsFor(products, blocks, options_) - 1);
}

// Asks the workers for up to `helpers` threads, which wait for the work.
template <class Chains>
void BasicLagEngine<Chains>::startHelpers(unsigned helpers) noexcept {
    if (helpers == 0 || options_.workers == nullptr) return;
    try {
        if (!work_) work_ = std::make_unique<Work>();
    } catch (const std::bad_alloc&) {
        return;
    }
    options_.workers->start(helpers, &Work::helperMain, work_.get());
}

template <class Chains>
void BasicLagEngine<Chains>::stopHelpers() noexcept {
    if (!work_) return;
    // No block is taken any more; those under way are finished.
    work_->nextBlock.store(work_->blocks, std::memory_order_relaxed);
    if (work_->phase.load(std::memory_order_relaxed) == Work::waiting) {
        work_->phase.store(Work::stopping, std::memory_order_release);
    }
    work_->phase.notify_all();
    if (options_.workers != nullptr) options_.workers->join();
}

template <class Chains>
void BasicLagEngine<Chains>::run(SeriesAnalysis& series, LagSink& sink) {
    // Whatever way the loop ends, no helper runs on after it.
    struct Stop {
        BasicLagEngine& engine;
        ~Stop() {
            engine.stopHelpers();
            if (engine.work_) engine.work_->plan = LagPlan<Chains>{};
        }
    } stop{*this};

    bool more = series.startLagLoop();
    const std::vector<LagWork>* lags = more && post(series) ? &work_->plan.lags : nullptr;

    // The lag loop itself, with its own statements, in lag order: each lag is
    // finished from its product sum once its block is done, or computed by
    // the statements if the plan has none for it.
    std::uint32_t lag = 0;
    const float* sums = nullptr;   // of the block of `lag`
    float own[lagsPerBlock] = {};
    for (; more; more = series.nextLagPass()) {
        if (lags != nullptr && lag < lags->size()) {
            if (lag % lagsPerBlock == 0) sums = work_->awaitBlock(lag / lagsPerBlock, own);
            const LagWork& work = (*lags)[lag];
            const float productSum = sums[lag % lagsPerBlock];
            if (!std::isfinite(productSum)) {
                // It overflowed: the statements replay the lag and fail where it did.
                series.computeLagCoefficient();
            } else {
                series.finishLagCoefficient({productSum, work.indexLimit, work.passes});
            }
        } else {
            series.computeLagCoefficient();
        }
        sink.lagComputed(series.state().lag, series.correlationAtLag());
        ++lag;
    }
}

// Plans the product loops and gives the blocks to the helpers (starting them
// if startThreads did not); false when the statements are to compute every
// lag, also when the host has no memory for the plan.
template <class Chains>
bool BasicLagEngine<Chains>::post(const SeriesAnalysis& series) noexcept {
    try {
        if (!work_) work_ = std::make_unique<Work>();
        Work& work = *work_;
        work.plan = planLags<Chains>(series, kernelFor<Chains>(options_.nearSteps));
        if (work.plan.lags.empty()) return false;
        const auto blocks =
            static_cast<std::uint32_t>((work.plan.lags.size() + lagsPerBlock - 1) / lagsPerBlock);
        work.done = std::make_unique<std::atomic<std::uint32_t>[]>(blocks);
        work.productSums = std::make_unique<float[]>(std::size_t{blocks} * lagsPerBlock);
        work.counts = options_.counts;
        work.workers = options_.workers;
        work.lateBlock = options_.lateBlock;
        work.blocks = blocks;
    } catch (const std::bad_alloc&) {
        if (work_) work_->plan = LagPlan<Chains>{};
        return false;
    }
    Work& work = *work_;
#if !AUTOCOR_SOFT_ARITHMETIC
    work.controlWord = x87ControlWord();
#endif
    if (!threadsAsked_) {
        threadsAsked_ = true;
        startHelpers(threadsFor(work.plan.products, work.blocks, options_) - 1);
    }
    work.phase.store(Work::working, std::memory_order_release);
    work.phase.notify_all();
    if (options_.workers != nullptr) options_.workers->workPosted();
    return true;
}

template <class Chains>
LagLoopOutcome runLagLoop(SeriesAnalysis& series, const LagEngineOptions& options) {
    struct Count final : LagSink {
        std::uint32_t lags = 0;
        void lagComputed(float, float) override { ++lags; }
    } count;
    LagLoopOutcome outcome;
    try {
        BasicLagEngine<Chains> engine(options);
        engine.run(series, count);
    } catch (const RunFailure& failure) {
        outcome.failure = failure;
    }
    outcome.lagsDone = count.lags;
    return outcome;
}

template class BasicLagEngine<SoftChains>;
template LagLoopOutcome runLagLoop<SoftChains>(SeriesAnalysis&, const LagEngineOptions&);
#if !AUTOCOR_SOFT_ARITHMETIC
template class BasicLagEngine<X87Chains>;
template LagLoopOutcome runLagLoop<X87Chains>(SeriesAnalysis&, const LagEngineOptions&);
#endif

}  // namespace autocor
