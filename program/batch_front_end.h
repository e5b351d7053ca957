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
// file and the cause), then the warnings for fields read as 0
// (program/zero_field_warnings.h); before them, once, a line that the run
// waits for another run's lock on the output. With --strict the first such field ends
// the run (FieldRefused): its warning is the only line, and nothing more is read.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "dialogue/batch_lines.h"
#include "host/output_stream.h"
#include "program/analysis_run.h"
#include "program/batch_settings.h"
#include "program/front_end.h"
#include "program/zero_field_warnings.h"

namespace autocor {

class BatchFrontEnd final : public FrontEnd, private FieldWatcher, private LockWaitWatcher {
public:
    // `gatherBytes`: see BatchLines (0 for a terminal or a pipe).
    BatchFrontEnd(const BatchSettings& settings, host::OutputStream& output, host::OutputStream& errors,
                  std::size_t gatherBytes);
    BatchFrontEnd(const BatchFrontEnd&) = delete;  // the warnings hold the input's name
    BatchFrontEnd& operator=(const BatchFrontEnd&) = delete;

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
    LockWaitWatcher* lockWaitWatcher() noexcept override { return this; }

private:
    void fieldRead(std::int16_t fileNumber, std::size_t ordinal, std::string_view text,
                   const ParsedNumber& number) override;
    // "autocor: autograf.dat: waiting for another run to finish"
    void waitingForLock(std::int16_t fileNumber) override;
    void writeErrorLine(std::string_view text) noexcept;
    void writeWordsLine(std::string_view words) noexcept;
    void writeGatheredQuietly() noexcept;

    BatchSettings settings_;
    std::string inputShown_;    // the names in the words and warnings
    std::string outputShown_;
    host::OutputStream& errors_;
    BatchLines lines_;
    ZeroFieldWarnings warnings_;
    std::size_t lastOrdinal_ = 0;         // the last field read, for the words of its store
    std::array<char, fieldLimit> lastField_{};
    std::size_t lastFieldLength_ = 0;
};

}  // namespace autocor
