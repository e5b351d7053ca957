// The life of one run of the program: start-up checks, the run, the error
// report, the end, around either front end (program/front_end.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "program/analysis_run.h"
#include "program/batch_settings.h"
#include "runtime/errors.h"

namespace autocor {

class FrontEnd;
class LagWorkers;

// What the environment variable 87 says about the coprocessor.
enum class CoprocessorSetting { present, absent, detect };
CoprocessorSetting coprocessorSetting(const char* value) noexcept;

// The error report as one text: "Error", the code and " at pgm-ctr:", the
// location, each number in the number text ("Error 62  at pgm-ctr: 703 ").
std::string errorReport(ErrorCode code, Location location);

// What the life cycle runs once the front end is started: analysisRun for
// the program; the console test driver runs a dialogue of its own.
using ProgramRun = std::function<void(Dialogue&, DataFiles&, SeriesAnalysis&, ArrayPool&, LagWorkers&)>;

// The life cycle around `run`. Returns the exit status: 0 after a normal end
// and after Break; the error code after an error report; 1 after a failed
// start-up check; refusedFieldStatus (65) after a batch run's --strict met
// a field that is not a number; 128 + the signal after a signal that asks
// the program to end (host/process/signals.h; in a batch run SIGINT too) and after a
// closed standard output (SIGPIPE).
int runLifeCycle(FrontEnd& frontEnd, const ProgramRun& run);

// The same with the console dialogue on the controlling terminal; 1, with a
// line on standard error, when there is no usable terminal.
int runLifeCycle(const ProgramRun& run);

// The program: the dialogue on the terminal, or a batch run as the
// command line asks (65 when --strict meets a field that is not a number).
int runProgram();
int runBatchProgram(const BatchSettings& settings);

}  // namespace autocor
