// The side of the program that meets the user, as the life cycle sees it:
// the console dialogue on the terminal (console_front_end.h) or the batch
// line writer on the standard streams (batch_front_end.h). The analysis run
// talks to its Dialogue only; the life cycle adds the start-up message, the
// error report and the hand-back.
#pragma once

#include <string_view>

#include "data_files/data_files.h"
#include "dialogue/dialogue.h"
#include "host/process/signals.h"
#include "host/wait_service.h"
#include "runtime/errors.h"

namespace autocor {

class SeriesAnalysis;

// The hand-off of a batch run that --strict ended at a field read as 0: no
// report; the status is refusedFieldStatus (program/batch_settings.h).
struct FieldRefused {};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Which signals the run takes over, and what SIGINT means to it.
    virtual host::SignalUse signalUse() const noexcept = 0;
    // The message of a failed start-up check; nothing has been taken over.
    virtual void showStartupMessage(std::string_view message) noexcept = 0;
    // Takes the display over (startScreen) and gives the run its dialogue,
    // which reads its keys, Break and the request to end from `waits`.
    virtual Dialogue& start(host::WaitService& waits) = 0;
    // The run has returned: what is still held back is shown, with the
    // failures of the run's own output (an error is then reported at 0, the
    // location outside every check point).
    virtual void runReturned() = 0;
    // The run has ended without a failure, its output shown: the series as
    // it ended, which a batch run weighs for the precision of its coefficients.
    virtual void runSucceeded(const SeriesAnalysis& /*series*/) noexcept {}
    // The error report, one text: "Error 62  at pgm-ctr: 703 ".
    virtual void showErrorReport(std::string_view report) noexcept = 0;
    // Right after the report: the failure's record and the series at the
    // failure (its quantities and arrays), for the words that a batch run
    // adds (the console shows only the report and ignores the cause).
    virtual void explainFailure(const RunFailure& /*failure*/, const SeriesAnalysis& /*series*/) noexcept {}
    // A table that --csv refused (data_files/table_reader.h): its words, no
    // report. Only a batch run reads tables.
    virtual void showRefusedTable(const TableRefused& /*refused*/) noexcept {}
    // An output found, once opened, to be the file the run reads
    // (data_files/system_calls.h): its words, no report; nothing was emptied.
    virtual void showSameFileRefused(const SameFileRefused& refused) noexcept = 0;
    // Hands the display back (restoreScreen); at every end after start().
    virtual void finish() noexcept = 0;
    // The terminal's side of the program's waits (its keys, its screen sent
    // before a wait, its requests served during one); null without a terminal.
    virtual host::TerminalSide* terminalSide() noexcept { return nullptr; }
    // Told of every field read from a data file; null when nobody watches.
    virtual FieldWatcher* fieldWatcher() noexcept { return nullptr; }
    // Told when the output's open waits for another run's lock; null when nobody is told.
    virtual LockWaitWatcher* lockWaitWatcher() noexcept { return nullptr; }
};

}  // namespace autocor
