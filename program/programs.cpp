#include "program/programs.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "host/files/output_stream.h"
#include "host/process/signals.h"
#include "program/analysis_run.h"
#include "program/batch_front_end.h"
#include "program/console_front_end.h"
#include "program/output_plan.h"
#include "program/startup_checks.h"
#include "program/step_times.h"

namespace autocor {

namespace {

// A write of the output that found no reader (EPIPE; SIGPIPE is ignored for
// the run, so the write fails instead).
bool readerWentAway(const RunFailure& failure) noexcept {
    return failure.cause.subject == FailureCause::Subject::dataFile &&
           failure.cause.fileNumber == outputFileNumber && failure.cause.hostError == EPIPE;
}

}  // namespace

int runLifeCycle(const ProgramRun& run) {
    if (!memoryAtStart()) return tooLittleMemory(false);
    // Conditions only this host has come first: without a usable terminal
    // nothing is drawn and no file is touched.
    std::string reason;
    std::unique_ptr<ConsoleFrontEnd> console = ConsoleFrontEnd::open(reason);
    if (!console) {
        std::fprintf(stderr, "autocor: %s\n", reason.c_str());
        return 1;
    }
    return console->endStatus(runLifeCycle(*console, run));
}

int runProgram() {
    return runLifeCycle([](Dialogue& dialogue, DataFiles& files, SeriesAnalysis& series, ArrayPool& pool,
                           LagWorkers& helpers) { analysisRun(dialogue, files, series, pool, helpers); });
}

int runBatchProgram(const BatchSettings& settings) {
    if (!memoryAtStart()) return tooLittleMemory(true);
    host::DescriptorStream output(STDOUT_FILENO);
    host::DescriptorStream errors(STDERR_FILENO);
    // Lines into a file are gathered (one write per 64 KiB rather than one
    // per line); a terminal or a pipe gets each line as it ends.
    constexpr std::size_t fileGatherBytes = 64 * 1024;
    // Which files the names stand for is settled before anything is opened,
    // so that an output that is the input is refused with both untouched.
    // An output written through a standard stream whose reader goes away
    // (a closed pipe) ends the run as the result lines' own reader does: as
    // by SIGPIPE, status 141, no report, the files closed as they stand.
    const OutputPlan plan = planOutput(settings, identitiesOfBatchFiles(settings));
    BatchFrontEnd batch(settings, output, errors, output.isRegularFile() ? fileGatherBytes : 0, plan);
    if (plan.sameAsInput) {
        batch.refuseSameFile();
        return usageErrorStatus;
    }
    const RunSettings run = batch.runSettings();
    const auto runWithSettings = [&run, &plan](Dialogue& dialogue, DataFiles& files, SeriesAnalysis& series,
                                               ArrayPool& pool, LagWorkers& helpers) {
        try {
            analysisRun(dialogue, files, series, pool, helpers, run);
        } catch (const RunFailure& failure) {
            if (plan.writtenThrough && readerWentAway(failure)) throw host::RunTerminated{SIGPIPE};
            throw;
        }
    };
    const int status = runLifeCycle(batch, runWithSettings);
    step_times::mark(step_times::Step::runEnded);
    return status;
}

}  // namespace autocor
