#include "program/analysis_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "analysis/locations.h"
#include "analysis/run_order.h"
#include "analysis/near_steps.h"
#include "analysis/series_analysis.h"
#include "analysis/series_near_steps.h"
#include "runtime/statement.h"
#include "data_files/data_files.h"
#include "dialogue/dialogue.h"
#include "program/step_times.h"

namespace autocor {

namespace {
constexpr std::int16_t inputFile = inputFileNumber;
constexpr std::int16_t outputFile = outputFileNumber;
constexpr std::int16_t recordLength = 128;

// The passes of the reading loop that counts 0, 1, ... up to `lastIndex`
// (at most one more than there is room for: the run fails before that).
std::size_t readingPasses(float lastIndex) noexcept {
    if (!(lastIndex >= 0.0f)) return 0;
    return static_cast<std::size_t>(std::min(lastIndex, static_cast<float>(largestPointCount))) + 1;
}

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
    // A regular file's fields for every pass of the reading loop are cut
    // here and parsed on the helpers (data_files/fields_ahead.h); each is
    // then read as the loop asks for it. Their running sums are known so,
    // and the texts of the lines that show them are made on the helpers too.
    void openInput() override {
        step_times::mark(step_times::Step::helpersStarted);
        if (!settings_.countAll) open();
        files_.readFieldsAhead(inputFile, readingPasses(state_.lastIndex));
        prepareSums();
        step_times::mark(step_times::Step::inputOpened);
    }
    soft::Extended readSample() override {
        return callAt(loc::readNumber, [&] { return files_.readNumber(inputFile, &sampleSource_); });
    }
    const FailureCause& sampleSource() const override { return sampleSource_; }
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
    // The sums the reading loop will show, from the samples read ahead
    // (analysis/series_near_steps.h), for the dialogue to make their texts.
    void prepareSums() noexcept {
        const std::span<const float> samples = files_.singlesAhead(inputFile);
        if (samples.empty() || nearStepRow(NearStepPath::portable) == nullptr) return;
        try {
            std::vector<float> sums(samples.size());
            sums.resize(runningSumsNear(samples.data(), samples.size(), state_.sum, sums.data()));
            dialogue_.prepareNumbers(sums, files_.helpers());
        } catch (const std::bad_alloc&) {
            // Without them each text is made as its line is shown.
        }
    }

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
