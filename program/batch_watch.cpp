/*
 * Turns what the data files report during a batch run into names, warnings and facts for the words
 * on standard error. The constructor sets the names from the settings, and fileNamed replaces them
 * with those found, so words built later show the newer names. Fields pass through to the held
 * warnings, while a lock wait is written at once.
 */
#include "program/batch_watch.h"

#include <optional>

#include "analysis/series_analysis.h"
#include "number_text/number_text.h"
#include "program/analysis_run.h"
#include "program/batch_error_lines.h"
#include "program/front_end.h"

namespace autocor {

namespace {

// Both are "-": which stream it means depends on the option it was given to.
constexpr std::string_view standardInputName = standardStreamName;
constexpr std::string_view standardOutputName = standardStreamName;

}  // namespace

// The warnings are built from inputShown_, so that member must stay declared before warnings_.
BatchWatch::BatchWatch(const BatchSettings& settings, host::OutputStream& errors)
    : countText_(settings.countText),
      countAll_(settings.countAll),
      strict_(settings.strict),
      errors_(errors),
      inputShown_(!settings.input                        ? std::string(inputFileName)
                  : *settings.input == standardInputName ? std::string("standard input")
                                                         : shownText(*settings.input)),
      outputShown_(!settings.output                         ? std::string(outputFileName)
                   : *settings.output == standardOutputName ? std::string("standard output")
                                                            : shownText(*settings.output)),
      warnings_(inputShown_, !settings.table) {}

// The facts view this object's strings, so a later fileNamed can leave them stale; with no sample
// array, facts.samples keeps its default.
RunFacts BatchWatch::facts(const SeriesAnalysis& series) const noexcept {
    const ArrayView samples = series.arrays().samples;
    RunFacts facts;
    facts.state = series.state();
    if (samples.data != nullptr) facts.samples = {samples.data, samples.elementCount};
    facts.countText = countText_;
    facts.countAll = countAll_;
    facts.input = inputShown_;
    facts.output = outputShown_;
    facts.inputLink = inputLink_;
    facts.outputLink = outputLink_;
    facts.tableColumn = tableColumn_;
    return facts;
}

// The count stays "?" when formatNumber gives no text; otherwise one blank is cut at each end, so
// " 0 " would become "0".
std::string BatchWatch::noPointWarning(const SeriesState& state, bool emptied) const {
    std::string count = "?";
    if (const std::optional<NumberText> text = formatNumber(state.pointCount)) {
        std::string_view body = text->view();
        body.remove_suffix(1);   // the end blank
        if (body.front() == ' ') body.remove_prefix(1);
        count = body;
    }
    const std::string start = "no point was read (the point count is " + count + "): ";
    return emptied ? start + outputShown_ + " is left empty" : start + "no line is written to " + outputShown_;
}

// The warning is recorded before strict_ is tested, so it is already held when FieldRefused is
// thrown, and a run without --strict records it too.
void BatchWatch::fieldRead(std::int16_t, std::size_t ordinal, std::string_view text, const ParsedNumber& number) {
    if (warnings_.fieldRead(ordinal, text, number) && strict_) throw FieldRefused{};
}

// A table's point: its column names it in the words (its line comes with
// the failure's cause); a missing value read as 0 is warned of.
void BatchWatch::tableFieldRead(std::int16_t, std::size_t, const TableField& field) {
    // The first column name that is not empty is kept for the whole run.
    if (tableColumn_.empty()) tableColumn_ = field.column;
    if (field.missing) warnings_.missingReadAsZero(field.line, field.column, field.text);
}

// The names as found: the search may find "Autocor.dat" for autocor.dat.
void BatchWatch::fileNamed(std::int16_t fileNumber, const host::NameFound& found) {
    // Any number but the input's is taken as the output's.
    const bool input = fileNumber == inputFileNumber;
    (input ? inputShown_ : outputShown_) = shownText(found.name);
    (input ? inputLink_ : outputLink_) = shownText(found.danglingTarget);
    // The warnings began with the name as given and must follow the change.
    if (input) warnings_.renameInput(inputShown_);
}

// One write for the line, so that it stays whole among other writers of the
// stream.
void BatchWatch::waitingForLock(std::int16_t fileNumber) {
    const std::string& name = fileNumber == outputFileNumber ? outputShown_ : inputShown_;
    writeWordsLine(errors_, name + ": waiting for another run to finish");
}

}  // namespace autocor
