// The order of the analysis run, written once: the statements of the series
// analysis with the steps between them that are not statements (the
// dialogue and the data files), which the caller gives. The program's run
// (program/analysis_run.cpp) and the tests follow it.
//
//   1-3  askPointCount                 setPointCount
//   4-5                                createArrays, setLastIndex
//   6    openInput
//   7    for each pass of the reading loop:
//          readSample                  storeSample, addToSum
//          showSum
//   8                                  computeMeanAndSigma
//   9    showMeanAndSigma
//   10                                 computeVariance
//   11   openOutput
//   12   for each lag of the lag loop:  computeLagCoefficient
//          lagComputed (write its line)
//
// A failing step or statement ends the run where it is (RunFailure,
// RunStopped, host::RunTerminated pass through).
#pragma once

#include "analysis/lag_engine.h"
#include "analysis/series_analysis.h"

namespace autocor {

class RunSteps : public LagSink {
public:
    // Steps 1 to 3 up to the value typed: the screen cleared, the heading
    // shown, the point count asked for.
    virtual soft::Extended askPointCount() = 0;
    // Step 6: "autocor.dat" opened.
    virtual void openInput() = 0;
    // Step 7.1: the value of the next field, for storeSample.
    virtual soft::Extended readSample() = 0;
    // The field of the value readSample gave last, as the cause of a store
    // that fails (FailureCause::ofField); none by default.
    virtual const FailureCause& sampleSource() const {
        static const FailureCause none;
        return none;
    }
    // Step 7.3: the running sum shown.
    virtual void showSum(float sum) = 0;
    // Step 9: the mean and sigma shown.
    virtual void showMeanAndSigma(float mean, float sigma) = 0;
    // Step 11: "autograf.dat" created.
    virtual void openOutput() = 0;
    // Step 12.2 (LagSink::lagComputed): the line of the lag written.

protected:
    ~RunSteps() = default;
};

// How the lag loop of step 12 is computed: by the lag engine (the program's
// way, on all cores, with the same bits), or statement by statement.
enum class LagLoopBy : unsigned char { engine, statements };

// No option of the command line reaches these (the table of which settings
// an option belongs to is at BatchSettings, program/batch_settings.h): the
// program runs the engine on the host's helper threads, the tests and
// benchmarks set the rest.
struct RunOrderOptions {
    LagLoopBy lagLoop = LagLoopBy::engine;
    LagEngineOptions engine;
};

// Steps 3 to 12 on `series` (reset by the caller), its arrays from `pool`.
// The lag engine's helpers are started once the point count is known, so
// that they are ready when the series has been read.
void runInOrder(SeriesAnalysis& series, ArrayPool& pool, RunSteps& steps, const RunOrderOptions& options = {});

// Steps 3 to 11, up to the lag loop; `engine`, when given, starts its
// helpers once the point count is known.
void runToLagLoop(SeriesAnalysis& series, ArrayPool& pool, RunSteps& steps, LagEngine* engine = nullptr);

// Step 12 statement by statement: startLagLoop, then for each lag
// computeLagCoefficient, sink.lagComputed and nextLagPass.
void runLagLoopByStatements(SeriesAnalysis& series, LagSink& sink);

}  // namespace autocor
