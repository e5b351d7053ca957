#include "program/life_cycle.h"

#include <exception>
#include <memory>
#include <new>

#include "analysis/lag_workers.h"
#include "analysis/locations.h"
#include "analysis/series_analysis.h"
#include "data_files/data_files.h"
#include "host/files/posix_file_system.h"
#include "host/process/signals.h"
#include "host/wait_service.h"
#include "host/process/shared_helpers.h"
#include "program/batch_settings.h"
#include "program/error_report.h"
#include "program/front_end.h"
#include "program/startup_checks.h"
#include "runtime/arithmetic.h"
#include "runtime/array_storage.h"

namespace autocor {

namespace {

// startProgram: every quantity 0, no array, an empty text space, no file
// open, nothing pending (no Break either), the arithmetic mode set.
void startProgram(SeriesAnalysis& series, ArrayPool& pool, host::WaitService& waits) {
    series.reset();
    pool.reset();
    waits.startRun();
    startRunArithmetic();
}

// The status of a batch run whose table --csv refused: 2 when no column
// could be chosen, else refusedFieldStatus.
int statusOfRefusedTable(const TableRefused& refused) noexcept {
    using Why = TableRefused::Why;
    switch (refused.why) {
    case Why::noColumn:
    case Why::severalColumns:
    case Why::noColumnNamed:
    case Why::noColumnNumbered: return usageErrorStatus;
    case Why::missingValue:
    case Why::notANumber:
    case Why::badQuotes:
    case Why::fieldTooLong: break;
    }
    return refusedFieldStatus;
}

}  // namespace

int runLifeCycle(FrontEnd& frontEnd, const ProgramRun& run, host::FileSystem* fileSystem) {
    const bool coprocessor = coprocessorPresent();

    host::SignalHooks hooks(frontEnd.signalUse());

    // The start-up checks, in their order; the first that fails shows its
    // message and ends the program.
    const StartupChecked checked = makeStartupChecks(coprocessor);
    if (checked.failed) {
        frontEnd.showStartupMessage(checked.failed->message);
        return startupFailedStatus;
    }
    ArrayPool* const pool = checked.pool.get();

    host::PosixFileSystem hostFiles;
    // Every wait of the run, and the Break and the requests to end read from
    // them: the dialogue's keys and the data files' waits.
    host::WaitService waits(frontEnd.terminalSide());
    DataFiles files(fileSystem != nullptr ? *fileSystem : hostFiles, *pool, &waits);
    files.watchFields(frontEnd.fieldWatcher());
    files.watchLockWaits(frontEnd.lockWaitWatcher());
    SeriesAnalysis series;
    // The lag engine's helpers, which until the lag loop's work is posted
    // parse a regular file's fields cut ahead and make their sums' texts.
    LagWorkersOf<host::SharedHelpers> helpers;
    files.shareHelpers(&helpers.threads());

    const auto report = [&](const RunFailure& failure) noexcept {
        try {
            frontEnd.showErrorReport(errorReport(failure.code, failure.location));
        } catch (const std::bad_alloc&) {
            // In the reporting state no further error is raised.
        }
        frontEnd.explainFailure(failure, series);
    };
    int status = 0;
    try {
        Dialogue& dialogue = frontEnd.start(waits);
        startProgram(series, *pool, waits);
        run(dialogue, files, series, *pool, helpers);
        frontEnd.runReturned();
        frontEnd.runSucceeded(series);
    } catch (const RunFailure& failure) {
        setArithmeticMode();
        report(failure);
        status = failure.code;
    } catch (const RunStopped&) {
        status = 0;
    } catch (const FieldRefused&) {
        status = refusedFieldStatus;
    } catch (const TableRefused& refused) {
        frontEnd.showRefusedTable(refused);
        status = statusOfRefusedTable(refused);
    } catch (const SameFileRefused& refused) {
        frontEnd.showSameFileRefused(refused);
        status = usageErrorStatus;
    } catch (const host::RunTerminated& termination) {
        status = 128 + termination.signal;
    } catch (const std::bad_alloc&) {
        // Memory the host could not give outside the pool: out of memory.
        report(RunFailure{code::outOfMemory, loc::outsideTheRun, true});
        status = code::outOfMemory;
    } catch (const std::exception&) {
        // A failure of the host outside every check point of the run.
        report(RunFailure{code::deviceFault, loc::outsideTheRun, true});
        status = code::deviceFault;
    }

    // endProgram: files closed in opening order, the display handed back; the
    // hooks are put back as `hooks` goes.
    files.closeAllFiles();
    frontEnd.finish();
    return status;
}

}  // namespace autocor
