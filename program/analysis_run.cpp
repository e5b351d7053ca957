#include "program/analysis_run.h"

#include <cstddef>
#include <cstdint>

#include "analysis/locations.h"
#include "analysis/run_order.h"
#include "analysis/series_analysis.h"
#include "runtime/statement.h"
#include "data_files/data_files.h"
#include "dialogue/dialogue.h"
#include "program/step_times.h"

namespace autocor {

namespace {
constexpr std::int16_t inputFile = inputFileNumber;
constexpr std::int16_t outputFile = outputFileNumber;
constexpr std::int16_t recordLength = 128;

// The run's steps between the statements (analysis/run_order.h): the
// dialogue and the two data files, each failure at its location. With
// --all the count of step 3 is the input's fields: the input is opened and
// counted there, and step 6 has it open already.
class ProgramSteps final : public RunSteps {
public:
    ProgramSteps(Dialogue& dialogue, DataFiles& files, const RunSettings& settings, const SeriesState& state)
        : dialogue_(dialogue), files_(files), settings_(settings), state_(state) {}

    soft::Extended askPointCount() override {
        step_times::mark(step_times::Step::countAsked);
        dialogue_.clearScreen();                                               // 1
        dialogue_.showText(headingText);                                       // 2
        dialogue_.endScreenLine();
        if (!settings_.countAll) {
            const soft::Extended count = dialogue_.askNumber();                // 3
            step_times::mark(step_times::Step::countKnown);
            return count;
        }
        open();
        const std::size_t fields =
            callAt(loc::readNumber, [&] { return files_.countFields(inputFile, largestPointCount + 1); });
        dialogue_.countTakenFromData();
        return soft::fromUnsigned(fields);
    }
    void openInput() override {
        step_times::mark(step_times::Step::helpersStarted);
        if (!settings_.countAll) open();
        step_times::mark(step_times::Step::inputOpened);
    }
    soft::Extended readSample() override {
        return callAt(loc::readNumber, [&] { return files_.readNumber(inputFile, &sampleSource_); });
    }
    FailureCause sampleSource() const override { return sampleSource_; }
    void showSum(float sum) override {
        showResult(sumText, sum, loc::showSum);
        if constexpr (AUTOCOR_STEP_TIMES) {
            if (state_.indexLimit < state_.index + 1.0f) step_times::mark(step_times::Step::seriesRead);
        }
    }
    void showMeanAndSigma(float mean, float sigma) override {
        step_times::mark(step_times::Step::meanAndSigma);
        showResult(meanText, mean, loc::showMean);
        showResult(sigmaText, sigma, loc::showSigma);
        step_times::mark(step_times::Step::shownMean);
    }
    void openOutput() override {
        step_times::mark(step_times::Step::variance);
        callAt(loc::openOutput, [&] { files_.openDataFile("O", outputFile, settings_.output, recordLength); });
        step_times::mark(step_times::Step::outputOpened);
    }
    // The line of a lag in one write: the lag, the blanks to column 14, the
    // coefficient and the line end, each failing at its own location.
    void lagComputed(float lag, float coefficient) override {
        static constexpr Location at[] = {loc::writeLag, loc::writeZone, loc::writeCorrelation, loc::endLine};
        const LinePiece line[] = {
            LinePiece::number(lag),
            LinePiece::zone(),
            LinePiece::number(coefficient),
            LinePiece::lineEnd(),
        };
        step_times::startPart();
        callAt(at, [&] { files_.writeLine(outputFile, line); });
        step_times::endPart(step_times::Part::lagLineWrites);
    }

private:
    void open() {
        callAt(loc::openInput, [&] { files_.openDataFile("I", inputFile, settings_.input, recordLength); });
    }

    // A result line. A failure of the line is reported at `at`: the number
    // without text, or in a batch run a write of the finished line that fails.
    void showResult(const char* text, float value, Location at) {
        callAt(at, [&] {
            dialogue_.showText(text);
            dialogue_.showNumber(value);
            dialogue_.endScreenLine();
        });
    }

    Dialogue& dialogue_;
    DataFiles& files_;
    const RunSettings& settings_;
    const SeriesState& state_;    // for the timed build's marks only
    FailureCause sampleSource_;   // the field readSample read last
};
}  // namespace

void analysisRun(Dialogue& dialogue, DataFiles& files, SeriesAnalysis& series, ArrayPool& pool,
                 LagWorkers& workers, const RunSettings& settings) {
    ProgramSteps steps(dialogue, files, settings, series.state());
    runInOrder(series, pool, steps, {.engine = {.workers = &workers}});
    step_times::mark(step_times::Step::lagsWritten);
}

}  // namespace autocor
