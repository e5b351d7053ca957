/*
 * Takes a series from its point count to its written coefficients, alternating the statements of
 * the series with the caller's steps. Both ways of doing the lag loop share one path up to it, so
 * they differ only in how the coefficients are computed. Nothing is caught here, so an exception
 * leaves the series as far as it had come.
 */
#include "analysis/run_order.h"

namespace autocor {

void runLagLoopByStatements(SeriesAnalysis& series, LagSink& sink) {
    // The sink is called before the next pass begins, because nextLagPass moves the lag by which
    // both arguments are found.
    for (bool more = series.startLagLoop(); more; more = series.nextLagPass()) {
        series.computeLagCoefficient();
        sink.lagComputed(series.state().lag, series.correlationAtLag());
    }
}

void runToLagLoop(SeriesAnalysis& series, ArrayPool& pool, RunSteps& steps, LagEngine* engine) {
    series.setPointCount(steps.askPointCount());                               // 1-3
    series.createArrays(pool);                                                 // 4
    series.setLastIndex();                                                     // 5
    if (engine != nullptr) engine->startThreads(series);
    steps.openInput();                                                         // 6
    for (bool more = series.startReadingLoop(); more; more = series.nextReadingPass()) {  // 7
        const soft::Extended sample = steps.readSample();
        series.storeSample(sample, steps.sampleSource());
        series.addToSum();
        steps.showSum(series.state().sum);
    }
    series.computeMeanAndSigma();                                              // 8
    steps.showMeanAndSigma(series.state().mean, series.state().sigma);         // 9
    series.computeVariance();                                                  // 10
    steps.openOutput();                                                        // 11
}

void runInOrder(SeriesAnalysis& series, ArrayPool& pool, RunSteps& steps, const RunOrderOptions& options) {
    if (options.lagLoop == LagLoopBy::statements) {
        runToLagLoop(series, pool, steps);
        runLagLoopByStatements(series, steps);                                // 12
        return;
    }
    // Built before the shared path, which starts its threads, and kept until the lag loop is done.
    LagEngine engine(options.engine);
    runToLagLoop(series, pool, steps, &engine);
    engine.run(series, steps);                                                 // 12
}

}  // namespace autocor
