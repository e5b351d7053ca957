// The batch front end: a run without a terminal. The count comes from the
// command line, the result lines go to standard output (dialogue/
// batch_lines.h); the start-up message and the error report go to standard
// error as one line each, ended by LF. No terminal is opened, read or
// written, even when there is one.
//
// Result lines gathered for a file are written when the run returns (a
// failure then is the run's error), before an error report (so that the
// report follows them where both streams meet), and at the end after a
// signal; in the last two a failure is passed over, the run has ended.
//
// Standard error, in this order: the report line (always its first line, as
// scripts parse it), a line "autocor: " with the report in plain words (the
// file and the cause), then the warnings. A warning is one line for each
// field that is not empty and was read as 0 because it is not a number (a
// text that is rejected, more than 18 digits, an exponent out of range, a
// radix value beyond 16 bits); after five of them one line gives the count
// of the rest. They are held until the end of the run, so that a report
// stays first. With --strict the first such field ends the run (FieldRefused):
// its warning is the only line, and nothing more is read.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/output_stream.h"
#include "program/analysis_run.h"
#include "program/batch_settings.h"
#include "program/front_end.h"
#include "dialogue/batch_lines.h"

namespace autocor {

class BatchFrontEnd final : public FrontEnd, private FieldWatcher {
public:
    static constexpr std::size_t warningsShown = 5;

    // `gatherBytes`: see BatchLines (0 for a terminal or a pipe).
    BatchFrontEnd(const BatchSettings& settings, host::OutputStream& output, host::OutputStream& errors,
                  std::size_t gatherBytes);

    // The names and the count of the run, as the settings ask.
    RunSettings runSettings() const;

    host::SignalUse signalUse() const noexcept override { return host::SignalUse::batch; }
    void showStartupMessage(std::string_view message) noexcept override;
    Dialogue& start() override { return lines_; }
    void runReturned() override { lines_.writeGathered(); }
    void showErrorReport(std::string_view report) noexcept override;
    void explainFailure(const RunFailure& failure, const SeriesState& state) noexcept override;
    void finish() noexcept override;
    FieldWatcher* fieldWatcher() noexcept override { return this; }

private:
    void fieldRead(std::int16_t fileNumber, std::size_t ordinal, std::string_view text,
                   const ParsedNumber& number) override;
    void writeErrorLine(std::string_view text) noexcept;
    void writeWordsLine(std::string_view words) noexcept;
    void writeGatheredQuietly() noexcept;

    BatchSettings settings_;
    std::string inputShown_;    // the names in the words and warnings
    std::string outputShown_;
    host::OutputStream& errors_;
    BatchLines lines_;
    std::vector<std::string> warnings_;   // the first warningsShown
    std::size_t zeroFields_ = 0;          // every field read as 0 that is not empty
    std::size_t lastOrdinal_ = 0;         // the last field read, for the words of its store
    std::array<char, fieldLimit> lastField_{};
    std::size_t lastFieldLength_ = 0;
};

}  // namespace autocor
