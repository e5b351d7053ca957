// The life of one run of the program around either front end
// (program/front_end.h): the start-up checks made (program/startup_checks.h),
// the run started and run, its hand-off taken (the error report,
// program/error_report.h), the end and the exit status. The front ends are
// wired to it in program/programs.h.
#pragma once

#include <functional>

#include "program/analysis_run.h"

namespace autocor {

class FrontEnd;
class LagWorkers;

// What the life cycle runs once the front end is started: analysisRun for
// the program; the console test driver runs a dialogue of its own.
using ProgramRun = std::function<void(Dialogue&, DataFiles&, SeriesAnalysis&, ArrayPool&, LagWorkers&)>;

// The life cycle around `run`. Returns the exit status: 0 after a normal end
// and after Break; the error code after an error report; 1 after a failed
// start-up check; refusedFieldStatus (65) after a batch run's --strict met
// a field that is not a number; usageErrorStatus (2) after an output found,
// once opened, to be the input (both untouched); 128 + the signal after a signal that asks
// the program to end (host/process/signals.h; in a batch run SIGINT too) and after a
// closed standard output (SIGPIPE). The data files are on `fileSystem`
// (null: the host's own, host/files/posix_file_system.h), so that a test can
// run whole runs on a file system that injects faults.
int runLifeCycle(FrontEnd& frontEnd, const ProgramRun& run, host::FileSystem* fileSystem = nullptr);

}  // namespace autocor
