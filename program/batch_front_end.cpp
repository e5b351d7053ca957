#include "program/batch_front_end.h"

#include <algorithm>
#include <new>

#include "program/error_words.h"
#include "number_text/number_text.h"

namespace autocor {

namespace {
constexpr std::string_view standardInputName = "-";
}  // namespace

BatchFrontEnd::BatchFrontEnd(const BatchSettings& settings, host::OutputStream& output,
                             host::OutputStream& errors, std::size_t gatherBytes)
    : settings_(settings),
      inputShown_(!settings.input                        ? std::string(inputFileName)
                  : *settings.input == standardInputName ? std::string("standard input")
                                                         : shownText(*settings.input)),
      outputShown_(settings.output ? shownText(*settings.output) : std::string(outputFileName)),
      errors_(errors),
      lines_(settings.countText, output, gatherBytes),
      warnings_(inputShown_) {}

RunSettings BatchFrontEnd::runSettings() const {
    using Kind = DataFileName::Kind;
    RunSettings run;
    if (settings_.input) {
        run.input = *settings_.input == standardInputName
                        ? DataFileName{"standard input", Kind::standardInput}
                        : DataFileName{*settings_.input, Kind::given};
    }
    if (settings_.output) run.output = DataFileName{*settings_.output, Kind::given};
    run.countAll = settings_.countAll;
    return run;
}

void BatchFrontEnd::showStartupMessage(std::string_view message) noexcept { writeErrorLine(message); }

void BatchFrontEnd::showErrorReport(std::string_view report) noexcept {
    writeGatheredQuietly();
    writeErrorLine(report);
}

void BatchFrontEnd::explainFailure(const RunFailure& failure, const SeriesState& state) noexcept {
    RunFacts facts;
    facts.state = state;
    facts.countText = settings_.countText;
    facts.countAll = settings_.countAll;
    facts.input = inputShown_;
    facts.output = outputShown_;
    facts.fieldOrdinal = lastOrdinal_;
    facts.fieldText = {lastField_.data(), lastFieldLength_};
    try {
        writeWordsLine(failureWords(failure, facts));
    } catch (const std::bad_alloc&) {
        // In the reporting state no further error is raised.
    }
}

void BatchFrontEnd::fieldRead(std::int16_t, std::size_t ordinal, std::string_view text,
                              const ParsedNumber& number) {
    lastOrdinal_ = ordinal;
    lastFieldLength_ = std::min(text.size(), lastField_.size());
    std::copy_n(text.data(), lastFieldLength_, lastField_.data());
    if (warnings_.fieldRead(ordinal, text, number) && settings_.strict) throw FieldRefused{};
}

void BatchFrontEnd::finish() noexcept {
    writeGatheredQuietly();
    warnings_.writeAll([this](std::string_view warning) noexcept { writeWordsLine(warning); });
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
