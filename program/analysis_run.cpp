#include "program/analysis_run.h"

#include <cstdint>

#include "analysis/lag_engine.h"
#include "analysis/locations.h"
#include "analysis/series_analysis.h"
#include "runtime/statement.h"
#include "textio/console.h"
#include "textio/data_files.h"

namespace autocor {

namespace {
constexpr std::int16_t inputFile = 1;
constexpr std::int16_t outputFile = 2;
constexpr std::int16_t recordLength = 128;

void showResult(Console& console, const char* text, float value, Location at) {
    console.showText(text);
    callAt(at, [&] { console.showNumber(value); });
    console.endScreenLine();
}
}  // namespace

void analysisRun(Console& console, DataFiles& files, SeriesAnalysis& series, ArrayPool& pool) {
    const SeriesState& s = series.state();

    console.clearScreen();                                                   // 1
    console.showText(headingText);                                           // 2
    console.endScreenLine();
    series.setPointCount(console.askNumber());                               // 3
    series.createArrays(pool);                                               // 4
    series.setLastIndex();                                                   // 5
    callAt(loc::openInput, [&] {                                             // 6
        files.openDataFile("I", inputFile, inputFileName, recordLength);
    });
    for (bool more = series.startReadingLoop(); more; more = series.nextReadingPass()) {  // 7
        series.storeSample(callAt(loc::readNumber, [&] { return files.readNumber(inputFile); }));
        series.addToSum();
        showResult(console, sumText, s.sum, loc::showSum);
    }
    series.computeMeanAndSigma();                                            // 8
    showResult(console, meanText, s.mean, loc::showMean);                    // 9
    showResult(console, sigmaText, s.sigma, loc::showSigma);
    series.computeVariance();                                                // 10
    callAt(loc::openOutput, [&] {                                            // 11
        files.openDataFile("O", outputFile, outputFileName, recordLength);
    });
    // 12: the lag loop. The lags are independent, so every coefficient is
    // computed first, on all cores, exactly as the statements compute them;
    // then the lines are written in lag order, and a lag whose statements
    // fail hands off its failure after the lines of the lags before it, as
    // it would have between them.
    const LagLoopOutcome lags = runLagLoop(series);
    const float* correlation = series.arrays().correlation.data;
    for (std::uint32_t lag = 0; lag < lags.lagsDone; ++lag) {
        callAt(loc::writeLag, [&] { files.writeNumber(outputFile, static_cast<float>(lag)); });
        callAt(loc::writeZone, [&] { files.writeZoneSeparator(outputFile); });
        callAt(loc::writeCorrelation, [&] { files.writeNumber(outputFile, correlation[lag]); });
        callAt(loc::endLine, [&] { files.endFileLine(outputFile); });
    }
    if (lags.failure) throw *lags.failure;
}                                                                            // 13

}  // namespace autocor
