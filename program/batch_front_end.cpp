#include "program/batch_front_end.h"

#include <new>

#include "analysis/precision_estimate.h"
#include "analysis/series_analysis.h"
#include "program/batch_error_lines.h"
#include "program/error_words.h"

namespace autocor {

namespace {

DataFileName::Kind kindOfStream(StandardStream stream) noexcept {
    using Kind = DataFileName::Kind;
    switch (stream) {
    case StandardStream::input: return Kind::standardInput;
    case StandardStream::output: return Kind::standardOutput;
    case StandardStream::error: return Kind::standardError;
    }
    return Kind::standardInput;
}

}  // namespace

BatchFrontEnd::BatchFrontEnd(const BatchSettings& settings, host::OutputStream& output,
                             host::OutputStream& errors, std::size_t gatherBytes, const OutputPlan& plan)
    : settings_(settings),
      plan_(plan),
      errors_(errors),
      lines_(settings.countText, output, plan.sharesStandardOutput ? 0 : gatherBytes, !settings.quiet),
      watch_(settings, errors) {}

RunSettings BatchFrontEnd::runSettings() const {
    using Kind = DataFileName::Kind;
    RunSettings run;
    if (plan_.readThrough) {
        run.input = DataFileName{watch_.inputShown(), kindOfStream(*plan_.readThrough)};
    } else if (settings_.input) {
        run.input = DataFileName{*settings_.input, Kind::given};
    }
    if (plan_.writtenThrough) {
        run.output = DataFileName{watch_.outputShown(), kindOfStream(*plan_.writtenThrough)};
    } else if (settings_.output) {
        run.output = DataFileName{*settings_.output, Kind::given};
    }
    if (settings_.table) run.input.table = &*settings_.table;
    run.countAll = settings_.countAll;
    return run;
}

void BatchFrontEnd::refuseSameFile() noexcept {
    try {
        writeWordsLine(errors_, watch_.outputShown() + ": the input file is the output file");
    } catch (const std::bad_alloc&) {
        writeWordsLine(errors_, "the input file is the output file");
    }
}

void BatchFrontEnd::showStartupMessage(std::string_view message) noexcept { writeErrorLine(errors_, message); }

void BatchFrontEnd::showErrorReport(std::string_view report) noexcept {
    writeGatheredQuietly();
    writeErrorLine(errors_, report);
}

void BatchFrontEnd::explainFailure(const RunFailure& failure, const SeriesAnalysis& series) noexcept {
    try {
        writeWordsLine(errors_, failureWords(failure, watch_.facts(series)));
    } catch (const std::bad_alloc&) {
        // In the reporting state no further error is raised.
    }
}

void BatchFrontEnd::showRefusedTable(const TableRefused& refused) noexcept {
    try {
        writeWordsLine(errors_, tableRefusalWords(watch_.inputShown(), refused));
    } catch (const std::bad_alloc&) {
        writeWordsLine(errors_, "the table is refused");
    }
}

// A count from -1.5 to 0 fails nowhere and reads no point, so the output
// gets no line: a warning says so. The series far from 0 whose coefficients
// have lost their digits gets one too, after the others. The results stand
// as they are, and so does the status.
void BatchFrontEnd::runSucceeded(const SeriesAnalysis& series) noexcept {
    try {
        if (!(series.state().lastIndex >= 0)) {
            noPointWarning_ = watch_.noPointWarning(series.state(), !plan_.writtenThrough);
            return;
        }
        const PrecisionEstimate estimate = estimatePrecision(series.state(), series.arrays());
        if (precisionLost(estimate)) precisionWarning_ = precisionWarning(watch_.inputShown(), estimate);
    } catch (const std::bad_alloc&) {
        // Without memory for its words the warning is left out.
    }
}

void BatchFrontEnd::finish() noexcept {
    writeGatheredQuietly();
    watch_.writeWarnings([this](std::string_view warning) noexcept { writeWordsLine(errors_, warning); });
    if (!noPointWarning_.empty()) writeWordsLine(errors_, noPointWarning_);
    if (!precisionWarning_.empty()) writeWordsLine(errors_, precisionWarning_);
}

// Unlike runReturned, which lets a failed write become the run's error, this catches everything:
// its callers are noexcept, and an escaping exception would terminate the program.
void BatchFrontEnd::writeGatheredQuietly() noexcept {
    try {
        lines_.writeGathered();
    } catch (...) {
        // The run has ended already; what the stream did not take is dropped.
    }
}

}  // namespace autocor
