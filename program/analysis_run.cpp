#include "program/analysis_run.h"

#include <cstdint>

#include "analysis/lag_engine.h"
#include "analysis/locations.h"
#include "analysis/series_analysis.h"
#include "runtime/statement.h"
#include "textio/dialogue.h"
#include "textio/data_files.h"

namespace autocor {

namespace {
constexpr std::int16_t inputFile = 1;
constexpr std::int16_t outputFile = 2;
constexpr std::int16_t recordLength = 128;

// A result line. A failure of the line is reported at `at`: the number
// without text, or in a batch run a write of the finished line that fails.
void showResult(Dialogue& dialogue, const char* text, float value, Location at) {
    callAt(at, [&] {
        dialogue.showText(text);
        dialogue.showNumber(value);
        dialogue.endScreenLine();
    });
}
}  // namespace

void analysisRun(Dialogue& dialogue, DataFiles& files, SeriesAnalysis& series, ArrayPool& pool) {
    const SeriesState& s = series.state();

    dialogue.clearScreen();                                                  // 1
    dialogue.showText(headingText);                                          // 2
    dialogue.endScreenLine();
    series.setPointCount(dialogue.askNumber());                              // 3
    series.createArrays(pool);                                               // 4
    series.setLastIndex();                                                   // 5
    callAt(loc::openInput, [&] {                                             // 6
        files.openDataFile("I", inputFile, inputFileName, recordLength);
    });
    for (bool more = series.startReadingLoop(); more; more = series.nextReadingPass()) {  // 7
        series.storeSample(callAt(loc::readNumber, [&] { return files.readNumber(inputFile); }));
        series.addToSum();
        showResult(dialogue, sumText, s.sum, loc::showSum);
    }
    series.computeMeanAndSigma();                                            // 8
    showResult(dialogue, meanText, s.mean, loc::showMean);                    // 9
    showResult(dialogue, sigmaText, s.sigma, loc::showSigma);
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
