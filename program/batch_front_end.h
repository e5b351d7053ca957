// The batch front end: a run without a terminal. The count comes from the
// command line, the result lines go to standard output (dialogue/
// batch_lines.h); the start-up message and the error report go to standard
// error as one line each, ended by LF. No terminal is opened, read or
// written, even when there is one. What the run watches (the names found,
// the fields read, the wait for a lock) and the facts of its words are the
// watch's (program/batch_watch.h), which the front end owns and hands to the
// data files; how the output is written is planned before it is made
// (program/output_plan.h).
//
// Result lines gathered for a file are written when the run returns (a
// failure then is the run's error), before an error report (so that the
// report follows them where both streams meet), and at the end after a
// signal; in the last two a failure is passed over, the run has ended.
//
// Standard error, in this order: the report line (always its first line, as
// scripts parse it), a line "autocor: " with the report in plain words (the
// file and the cause), then the warnings for fields read as 0
// (program/zero_field_warnings.h), then that of a run that read no point
// (a count from -1.5 to 0, which fails nowhere) or that of coefficients
// single precision cannot carry; before them, once, a line that the run
// waits for another run's lock on the output. With --strict the first such field ends
// the run (FieldRefused): its warning is the only line (with the line that
// points at --csv when the field shows a table), and nothing more is read.
//
// With --quiet no result line is written. An input or an output that names
// a standard stream ("-", /dev/stdin, /dev/stderr, /dev/fd/1, a link to
// one) is read or written through that descriptor, and an output that is
// the file open as descriptor 1 or 2, by any name, through that one, never
// emptied (program/output_plan.h); the words still name it as given. When
// the output is the standard output's file the result lines are written as
// each ends (not gathered), so that the coefficient lines follow them in
// the order written whatever the standard output is; through descriptor 2
// the coefficient lines, the warnings and the report follow one another so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dialogue/batch_lines.h"
#include "host/files/output_stream.h"
#include "program/analysis_run.h"
#include "program/batch_settings.h"
#include "program/batch_watch.h"
#include "program/front_end.h"
#include "program/output_plan.h"

namespace autocor {

class BatchFrontEnd final : public FrontEnd {
public:
    // `gatherBytes`: see BatchLines (0 for a terminal or a pipe, and when
    // the output is the standard output's file too).
    BatchFrontEnd(const BatchSettings& settings, host::OutputStream& output, host::OutputStream& errors,
                  std::size_t gatherBytes, const OutputPlan& plan = {});
    BatchFrontEnd(const BatchFrontEnd&) = delete;  // the watch holds the input's name
    BatchFrontEnd& operator=(const BatchFrontEnd&) = delete;

    // The names and the count of the run, as the settings ask.
    RunSettings runSettings() const;
    // The one line of a run refused because its output is its input:
    // "autocor: NAME: the input file is the output file", NAME the output
    // as the words of the run name it. Before the run (its names stand for
    // one file), or when its opened output turns out to be the input.
    void refuseSameFile() noexcept;
    void showSameFileRefused(const SameFileRefused& /*refused*/) noexcept override { refuseSameFile(); }

    host::SignalUse signalUse() const noexcept override { return host::SignalUse::batch; }
    void showStartupMessage(std::string_view message) noexcept override;
    Dialogue& start(host::WaitService& /*waits*/) override { return lines_; }
    void runReturned() override { lines_.writeGathered(); }
    void showErrorReport(std::string_view report) noexcept override;
    void explainFailure(const RunFailure& failure, const SeriesAnalysis& series) noexcept override;
    void runSucceeded(const SeriesAnalysis& series) noexcept override;
    void finish() noexcept override;
    FieldWatcher* fieldWatcher() noexcept override { return &watch_; }
    LockWaitWatcher* lockWaitWatcher() noexcept override { return &watch_; }

private:
    void showRefusedTable(const TableRefused& refused) noexcept override;
    void writeGatheredQuietly() noexcept;

    BatchSettings settings_;
    OutputPlan plan_;
    host::OutputStream& errors_;
    BatchLines lines_;
    BatchWatch watch_;
    std::string noPointWarning_;    // for a run that read no point (empty: none)
    std::string precisionWarning_;  // for coefficients single precision cannot carry (empty: none)
};

}  // namespace autocor
