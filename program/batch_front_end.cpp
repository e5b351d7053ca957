#include "program/batch_front_end.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "analysis/precision_estimate.h"
#include "analysis/series_analysis.h"
#include "program/error_words.h"
#include "number_text/number_text.h"
#include "runtime/ascii.h"

namespace autocor {

namespace {

constexpr std::string_view standardInputName = standardStreamName;
constexpr std::string_view standardOutputName = standardStreamName;

// A program's name as the data files ask for it: upper-cased, spelled as written.
std::optional<host::FileIdentity> identityOfProgramName(std::string_view spelling) {
    std::string upper(spelling);
    for (char& c : upper) c = upperCaseLetter(c);
    return host::identityOfName({}, host::FileName{upper, spelling, false});
}

std::optional<host::FileIdentity> identityOfGivenName(std::string_view name) {
    return host::identityOfName({}, host::FileName{name, name, true});
}

}  // namespace

BatchFileIdentities identitiesOfBatchFiles(const BatchSettings& settings) {
    BatchFileIdentities files;
    files.standardOutput = host::identityOfDescriptor(STDOUT_FILENO);
    if (!settings.input) {
        files.input = identityOfProgramName(inputFileName);
    } else if (*settings.input == standardInputName) {
        files.input = host::identityOfDescriptor(STDIN_FILENO);
    } else {
        files.input = identityOfGivenName(*settings.input);
    }
    if (!settings.output) {
        files.output = identityOfProgramName(outputFileName);
    } else if (*settings.output == standardOutputName) {
        files.output = files.standardOutput;
    } else {
        files.output = identityOfGivenName(*settings.output);
    }
    return files;
}

OutputPlan planOutput(const BatchSettings& settings, const BatchFileIdentities& files) noexcept {
    OutputPlan plan;
    const bool dash = settings.output && *settings.output == standardOutputName;
    plan.throughStandardOutput = dash || (files.output && files.output == files.standardOutput);
    plan.sameAsInput = files.input && files.input->regular && files.input == files.output;
    return plan;
}

BatchFrontEnd::BatchFrontEnd(const BatchSettings& settings, host::OutputStream& output,
                             host::OutputStream& errors, std::size_t gatherBytes, const OutputPlan& plan)
    : settings_(settings),
      plan_(plan),
      inputShown_(!settings.input                        ? std::string(inputFileName)
                  : *settings.input == standardInputName ? std::string("standard input")
                                                         : shownText(*settings.input)),
      outputShown_(!settings.output                         ? std::string(outputFileName)
                   : *settings.output == standardOutputName ? std::string("standard output")
                                                            : shownText(*settings.output)),
      errors_(errors),
      lines_(settings.countText, output, plan.throughStandardOutput ? 0 : gatherBytes, !settings.quiet),
      warnings_(inputShown_, !settings.table) {}

RunSettings BatchFrontEnd::runSettings() const {
    using Kind = DataFileName::Kind;
    RunSettings run;
    if (settings_.input) {
        run.input = *settings_.input == standardInputName
                        ? DataFileName{"standard input", Kind::standardInput}
                        : DataFileName{*settings_.input, Kind::given};
    }
    if (plan_.throughStandardOutput) {
        run.output = DataFileName{outputShown_, Kind::standardOutput};
    } else if (settings_.output) {
        run.output = DataFileName{*settings_.output, Kind::given};
    }
    if (settings_.table) run.input.table = &*settings_.table;
    run.countAll = settings_.countAll;
    return run;
}

void BatchFrontEnd::refuseSameFile() noexcept {
    try {
        writeWordsLine(outputShown_ + ": the input file is the output file");
    } catch (const std::bad_alloc&) {
        writeWordsLine("the input file is the output file");
    }
}

void BatchFrontEnd::showStartupMessage(std::string_view message) noexcept { writeErrorLine(message); }

void BatchFrontEnd::showErrorReport(std::string_view report) noexcept {
    writeGatheredQuietly();
    writeErrorLine(report);
}

void BatchFrontEnd::explainFailure(const RunFailure& failure, const SeriesAnalysis& series) noexcept {
    const ArrayView samples = series.arrays().samples;
    RunFacts facts;
    facts.state = series.state();
    if (samples.data != nullptr) facts.samples = {samples.data, samples.elementCount};
    facts.countText = settings_.countText;
    facts.countAll = settings_.countAll;
    facts.input = inputShown_;
    facts.output = outputShown_;
    facts.inputLink = inputLink_;
    facts.outputLink = outputLink_;
    facts.tableColumn = tableColumn_;
    try {
        writeWordsLine(failureWords(failure, facts));
    } catch (const std::bad_alloc&) {
        // In the reporting state no further error is raised.
    }
}

void BatchFrontEnd::fieldRead(std::int16_t, std::size_t ordinal, std::string_view text,
                              const ParsedNumber& number) {
    if (warnings_.fieldRead(ordinal, text, number) && settings_.strict) throw FieldRefused{};
}

// A table's point: its column names it in the words (its line comes with
// the failure's cause); a missing value read as 0 is warned of.
void BatchFrontEnd::tableFieldRead(std::int16_t, std::size_t, const TableField& field) {
    if (tableColumn_.empty()) tableColumn_ = field.column;
    if (field.missing) warnings_.missingReadAsZero(field.line, field.column, field.text);
}

void BatchFrontEnd::showRefusedTable(const TableRefused& refused) noexcept {
    try {
        writeWordsLine(tableRefusalWords(inputShown_, refused));
    } catch (const std::bad_alloc&) {
        writeWordsLine("the table is refused");
    }
}

// The names as found: the search may find "Autocor.dat" for autocor.dat.
void BatchFrontEnd::fileNamed(std::int16_t fileNumber, const host::NameFound& found) {
    const bool input = fileNumber == inputFileNumber;
    (input ? inputShown_ : outputShown_) = shownText(found.name);
    (input ? inputLink_ : outputLink_) = shownText(found.danglingTarget);
    if (input) warnings_.renameInput(inputShown_);
}

// The series far from 0 whose coefficients have lost their digits gets a
// warning, after the others; the results stand as they are.
void BatchFrontEnd::runSucceeded(const SeriesAnalysis& series) noexcept {
    const PrecisionEstimate estimate = estimatePrecision(series.state(), series.arrays());
    if (!precisionLost(estimate)) return;
    try {
        precisionWarning_ = precisionWarning(inputShown_, estimate);
    } catch (const std::bad_alloc&) {
        // Without memory for its words the warning is left out.
    }
}

void BatchFrontEnd::finish() noexcept {
    writeGatheredQuietly();
    warnings_.writeAll([this](std::string_view warning) noexcept { writeWordsLine(warning); });
    if (!precisionWarning_.empty()) writeWordsLine(precisionWarning_);
}

void BatchFrontEnd::writeGatheredQuietly() noexcept {
    try {
        lines_.writeGathered();
    } catch (...) {
        // The run has ended already; what the stream did not take is dropped.
    }
}

// One write for the line, so that it stays whole among other writers of the
// stream. The texts are the fixed messages and the report, far below the room.
void BatchFrontEnd::waitingForLock(std::int16_t fileNumber) {
    const std::string& name = fileNumber == outputFileNumber ? outputShown_ : inputShown_;
    writeWordsLine(name + ": waiting for another run to finish");
}

void BatchFrontEnd::writeErrorLine(std::string_view text) noexcept {
    char line[128];
    const std::size_t length = std::min(text.size(), sizeof line - 1);
    std::copy_n(text.data(), length, line);
    line[length] = '\n';
    host::writeWhole(errors_, {line, length + 1});
}

// "autocor: ", the words and LF, in one write, with no memory of the
// host's (the words of error 7 must get out too); a line beyond the room is
// cut short.
void BatchFrontEnd::writeWordsLine(std::string_view words) noexcept {
    static constexpr std::string_view prefix = "autocor: ";
    char line[2048];
    const std::size_t length = std::min(words.size(), sizeof line - prefix.size() - 1);
    std::copy(prefix.begin(), prefix.end(), line);
    std::copy_n(words.data(), length, line + prefix.size());
    line[prefix.size() + length] = '\n';
    host::writeWhole(errors_, {line, prefix.size() + length + 1});
}

}  // namespace autocor
