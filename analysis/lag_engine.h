// The lag loop at full speed: every coefficient of the lag loop, bit for bit
// as the statements of SeriesAnalysis compute them, on all cores.
//
// The lags are independent of each other. Each lag's product sum is one chain
// of exact steps (the product of two extended deviations rounded to 64 bits,
// the sum with the stored lagProductSum rounded to 64 bits, then stored as a
// single), and nothing shortens a chain; the speed comes from running many
// chains side by side: several lags in one pass over the samples, so that the
// latency of one chain's store and reload is hidden by the others, and blocks
// of lags on every core.
//
// The engine touches no file and shows nothing. It only computes; the caller
// writes the results in lag order and hands off the failure, if any, after
// the lines of the lags before it:
//
//     const LagLoopOutcome outcome = runLagLoop(series);
//     for (std::uint32_t lag = 0; lag < outcome.lagsDone; ++lag) {
//         write line: static_cast<float>(lag), series.arrays().correlation.data[lag]
//     }
//     if (outcome.failure) throw *outcome.failure;
#pragma once

#include <cstdint>
#include <optional>

#include "analysis/series_analysis.h"
#include "runtime/errors.h"

namespace autocor {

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

struct LagEngineOptions {
    // At most this many threads, the calling one included; 0 takes
    // std::thread::hardware_concurrency().
    unsigned threads = 0;
    // A thread is added only for this many products of work (the sum over
    // the lags of their passes): below it, starting a thread costs more than
    // it saves. A series of 1,000 points stays on the calling thread.
    std::uint64_t productsPerThread = std::uint64_t{1} << 18;
    // Where the x87 unit computes: the product sums in the software
    // arithmetic's chains instead, with the same bits (for comparisons and
    // the benchmark). The software arithmetic has only those.
    bool softwareChains = false;
};

// The whole lag loop of a SeriesAnalysis after computeVariance():
// startLagLoop, then for every lag computeLagCoefficient and nextLagPass, with
// the same results. correlation[k] for every k below lagsDone, the code and
// location of the failure, and every field of the SeriesState are what the
// statements leave; elements of correlation above the failing lag are not
// touched. pendingArithmeticError of the calling thread is 0 on return (the
// failure is in the outcome, not pending). The threads are joined before it
// returns. Computes in the calling thread's x87 control word (where the x87
// unit computes).
//
// Memory: 16 bytes per sample (24 in the software arithmetic's chains) and 12
// per lag, freed on return.
LagLoopOutcome runLagLoop(SeriesAnalysis& series, const LagEngineOptions& options = {});

}  // namespace autocor
