#include "program/life_cycle.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "analysis/lag_workers.h"
#include "analysis/locations.h"
#include "analysis/series_analysis.h"
#include "data_files/data_files.h"
#include "host/files/posix_file_system.h"
#include "host/files/output_stream.h"
#include "host/process/signals.h"
#include "host/process/startup_message.h"
#include "host/process/wait_service.h"
#include "host/process/workers.h"
#include "number_text/number_text.h"
#include "program/analysis_run.h"
#include "program/batch_front_end.h"
#include "program/console_front_end.h"
#include "program/error_words.h"
#include "runtime/arithmetic.h"
#include "runtime/array_storage.h"

namespace autocor {

namespace {

struct StartupCheck {
    ErrorCode code;
    const char* message;
};
constexpr StartupCheck systemTooOld{code::systemTooOld, "Requires DOS #2.XX/3.XX"};
constexpr StartupCheck programTooBig{code::programTooBig, "Program too big to fit in memory"};
constexpr StartupCheck noCoprocessor{code::noCoprocessor, "Missing numeric co-processor"};

// The host's version check: every Linux kernel that runs this program is
// new enough, so the check always passes.
constexpr bool systemVersionSufficient() noexcept { return true; }

// The memory a run needs besides what the program holds when it starts: the
// array pool, and a megabyte for the rest (the files' records, the dialogue,
// the lag engine's plan, the objects of the hand-off). Asked of the host in
// one piece and given back at once, with no exception (an exception needs
// memory of its own), so that a run that starts has it.
constexpr std::size_t runMemoryBytes = ArrayPool::defaultCapacity + (std::size_t{1} << 20);

bool memoryForTheRun() noexcept {
    void* room = std::malloc(runMemoryBytes);
    if (room == nullptr) return false;
    std::free(room);
    return true;
}

// Asked as the program starts, before anything else of it takes memory: when
// the host cannot give it, not even an exception can be thrown safely, so the
// message is written before any front end is made.
const bool memoryAtStart = memoryForTheRun();

// The start-up message of too little memory, with no memory: to standard
// error for a batch run, to the terminal (or standard error without one) for
// the dialogue, where the console would write it.
int tooLittleMemory(bool batch) noexcept {
    host::writeStartupMessage(programTooBig.message, !batch);
    return 1;
}

// startProgram: every quantity 0, no array, an empty text space, no file
// open, nothing pending (no Break either), the arithmetic mode set.
void startProgram(SeriesAnalysis& series, ArrayPool& pool, host::WaitService& waits) {
    series.reset();
    pool.reset();
    pendingArithmeticError = 0;
    waits.startRun();
    setArithmeticMode();
}

}  // namespace

std::string errorReport(ErrorCode code, Location location) {
    std::string report = "Error";
    if (auto text = formatNumber(static_cast<std::uint32_t>(code))) report += text->view();
    report += " at pgm-ctr:";
    if (auto text = formatNumber(static_cast<std::uint32_t>(location))) report += text->view();
    return report;
}

CoprocessorSetting coprocessorSetting(const char* value) noexcept {
    if (value == nullptr) return CoprocessorSetting::detect;
    switch (value[0]) {
    case 'Y': case 'y': case 'T': case 't': return CoprocessorSetting::present;
    case 'F': case 'f': return CoprocessorSetting::absent;
    default: return CoprocessorSetting::detect;
    }
}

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

int runLifeCycle(FrontEnd& frontEnd, const ProgramRun& run) {
    const CoprocessorSetting setting = coprocessorSetting(std::getenv("87"));
    const bool coprocessor = setting == CoprocessorSetting::present ||
                             (setting == CoprocessorSetting::detect && coprocessorDetected());

    host::SignalHooks hooks(frontEnd.signalUse());

    // The start-up checks, in their order; the first that fails shows its
    // message and ends the program.
    std::optional<StartupCheck> failed;
    std::unique_ptr<ArrayPool> pool;
    if (!systemVersionSufficient()) {
        failed = systemTooOld;
    } else {
        if (!memoryAtStart || !memoryForTheRun()) {
            failed = programTooBig;
        } else {
            try {
                pool = std::make_unique<ArrayPool>();
            } catch (const std::bad_alloc&) {
                failed = programTooBig;
            }
        }
        if (!failed && !coprocessor) failed = noCoprocessor;
    }
    if (failed) {
        frontEnd.showStartupMessage(failed->message);
        return 1;
    }

    host::PosixFileSystem fileSystem;
    // Every wait of the run, and the Break and the requests to end read from
    // them: the dialogue's keys and the data files' waits.
    host::WaitService waits(frontEnd.terminalSide());
    DataFiles files(fileSystem, *pool, &waits);
    files.watchFields(frontEnd.fieldWatcher());
    files.watchLockWaits(frontEnd.lockWaitWatcher());
    SeriesAnalysis series;
    LagWorkersOf<host::HelperThreads> helpers;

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

int runLifeCycle(const ProgramRun& run) {
    if (!memoryAtStart) return tooLittleMemory(false);
    // Conditions only this host has come first: without a usable terminal
    // nothing is drawn and no file is touched.
    std::string reason;
    std::unique_ptr<ConsoleFrontEnd> console = ConsoleFrontEnd::open(reason);
    if (!console) {
        std::fprintf(stderr, "autocor: %s\n", reason.c_str());
        return 1;
    }
    return runLifeCycle(*console, run);
}

int runProgram() {
    return runLifeCycle([](Dialogue& dialogue, DataFiles& files, SeriesAnalysis& series, ArrayPool& pool,
                           LagWorkers& helpers) { analysisRun(dialogue, files, series, pool, helpers); });
}

int runBatchProgram(const BatchSettings& settings) {
    if (!memoryAtStart) return tooLittleMemory(true);
    host::DescriptorStream output(STDOUT_FILENO);
    host::DescriptorStream errors(STDERR_FILENO);
    // Lines into a file are gathered (one write per 64 KiB rather than one
    // per line); a terminal or a pipe gets each line as it ends.
    constexpr std::size_t fileGatherBytes = 64 * 1024;
    // Which files the names stand for is settled before anything is opened,
    // so that an output that is the input is refused with both untouched.
    const OutputPlan plan = planOutput(settings, identitiesOfBatchFiles(settings));
    BatchFrontEnd batch(settings, output, errors, output.isRegularFile() ? fileGatherBytes : 0, plan);
    if (plan.sameAsInput) {
        batch.refuseSameFile();
        return usageErrorStatus;
    }
    const RunSettings run = batch.runSettings();
    const auto runWithSettings = [&run](Dialogue& dialogue, DataFiles& files, SeriesAnalysis& series,
                                        ArrayPool& pool, LagWorkers& helpers) {
        analysisRun(dialogue, files, series, pool, helpers, run);
    };
    return runLifeCycle(batch, runWithSettings);
}

}  // namespace autocor
