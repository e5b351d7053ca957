// The lag loop at full speed: every coefficient of the lag loop, bit for bit
// as the statements of SeriesAnalysis compute them, on all cores.
//
// The lags are independent of each other. Each lag's product sum is one chain
// of exact steps (the product of two extended deviations rounded to 64 bits,
// the sum with the stored lagProductSum rounded to 64 bits, then stored as a
// single), and nothing shortens a chain; the speed comes from running many
// chains side by side: several lags in one pass over the samples, so that the
// latency of one chain's store and reload is hidden by the others, and blocks
// of lags on the helper threads.
//
// The engine touches no file and shows nothing. The calling thread runs the
// lag loop's own statements in lag order and hands each lag to the sink as
// soon as its block of product sums is done, while the helpers compute the
// blocks after it; so the lines of the lags are written while the later lags
// are still being computed. A lag whose statements fail raises its failure
// after the sink has had the lags before it, as the statements would.
//
// The helpers are started early, once the point count is known
// (startThreads, while the series is read), and wait for the work; their
// number follows the work: a short series has none.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "analysis/lag_chains.h"
#include "analysis/lag_workers.h"
#include "analysis/near_steps.h"
#include "analysis/series_analysis.h"
#include "runtime/errors.h"

namespace autocor {

// Told of every lag of the loop, in lag order, once correlation[lag] holds
// its coefficient: the lag counter and the coefficient as stored.
class LagSink {
public:
    virtual void lagComputed(float lag, float coefficient) = 0;

protected:
    ~LagSink() = default;
};

// The steps of the chains, counted for the benchmark: those that the near
// steps made and kept (near_steps.h), and those made exactly (redone after
// a failed near step, the extra passes of the lower lags of a block, every
// step where there is no kernel).
// Read them once the loop is over. (A mutex rather than 64-bit atomics,
// which some 32-bit hosts have only in a library of their own.)
struct LagStepCounts {
    std::mutex mutex;
    std::uint64_t near = 0;
    std::uint64_t exact = 0;
};

// Set by the program (the workers) and by the tests and benchmarks; no
// option of the command line reaches them (program/batch_settings.h).
struct LagEngineOptions {
    // The helper threads (analysis/lag_workers.h), the host's in the
    // program; without workers, the calling thread alone computes. One
    // engine at a time uses them.
    LagWorkers* workers = nullptr;
    // At most this many threads, the calling one included; 0 takes the
    // processors the workers have.
    unsigned threads = 0;
    // A thread is added only for this many products of work (the sum over
    // the lags of their passes): below it, a thread costs more than it saves.
    // A series of 1,000 points stays on the calling thread.
    std::uint64_t productsPerThread = std::uint64_t{1} << 18;
    // How long the calling thread waits for a block that a helper is still
    // computing, about the time a block takes; then it computes the block
    // itself (the helper may have been put aside by a loaded machine).
    std::chrono::microseconds lateBlock{500};
    // The near-step kernel that the chains use where it proves a step
    // (`none`: every step exact; a path the processor lacks: the same). For
    // the x87 chains `best` is AVX-512 or AVX2 only: their exact steps are
    // faster than two doubles at a time.
    NearStepPath nearSteps = NearStepPath::best;
    // Where the steps are counted, if anywhere.
    LagStepCounts* counts = nullptr;
};

// One lag loop, its product sums in the chains `Chains`: ActiveChains, the
// arithmetic in use (the x87 unit's where it computes), or SoftChains, the
// software arithmetic's, with the same bits (for comparisons and the
// benchmark). The engine's helpers are started before the loop and compute
// in the chains of their engine; the two kinds are instantiated in
// lag_engine.cpp. Not copyable; the helpers are stopped and joined when run()
// returns or unwinds, and when the engine goes without having run.
template <class Chains>
class BasicLagEngine {
public:
    explicit BasicLagEngine(const LagEngineOptions& options = {});
    ~BasicLagEngine();
    BasicLagEngine(const BasicLagEngine&) = delete;
    BasicLagEngine& operator=(const BasicLagEngine&) = delete;

    // Starts the helpers that the lag loop of `series` will want, sized from
    // its lastIndex (after setLastIndex); they wait for run(). Changes no
    // state and never fails: without memory or threads there are fewer
    // helpers, or none.
    void startThreads(const SeriesAnalysis& series) noexcept;

    // The whole lag loop of `series` after computeVariance(): startLagLoop,
    // then for every lag computeLagCoefficient, sink.lagComputed and
    // nextLagPass, with the same results: correlation[k], the code and
    // location of the first failure (raised as RunFailure after the sink had
    // the lags before it; nothing stays pending) and every field of the
    // SeriesState are what the statements leave. Elements of correlation
    // above the failing lag are not touched. Starts the helpers itself when
    // startThreads was not called. Computes in the calling thread's x87
    // control word (where the x87 unit computes). Once per engine.
    //
    // Memory: 24 bytes per sample (32 in the software arithmetic's chains;
    // 8 fewer without a near-step kernel) and 13 per lag, freed on return; when the host cannot give them, the
    // statements compute every lag themselves, with the same bits.
    void run(SeriesAnalysis& series, LagSink& sink);

    // The helpers running now (not counting the calling thread).
    unsigned helperCount() const noexcept;

    struct Work;

private:
    bool post(const SeriesAnalysis& series) noexcept;
    void startHelpers(unsigned helpers) noexcept;
    void stopHelpers() noexcept;

    LagEngineOptions options_;
    std::unique_ptr<Work> work_;
    bool threadsAsked_ = false;
};

// The program's engine, in the arithmetic in use.
using LagEngine = BasicLagEngine<ActiveChains>;

struct LagLoopOutcome {
    // correlation[0] .. correlation[lagsDone - 1] hold their coefficients,
    // exactly as the statements leave them.
    std::uint32_t lagsDone = 0;
    // The failure of lag lagsDone, the first lag (in lag order) whose
    // statements fail, with the code and location of the failing statement;
    // empty when the loop ran to its end. A failure of the lag loop's own
    // increment after lag k (none can occur) would come with lagsDone k + 1.
    std::optional<RunFailure> failure;
};

// BasicLagEngine<Chains>::run with no sink, the failure in the outcome (for
// the benchmark and the tests).
template <class Chains = ActiveChains>
LagLoopOutcome runLagLoop(SeriesAnalysis& series, const LagEngineOptions& options = {});

}  // namespace autocor
