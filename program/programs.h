// The program's front ends wired to the life cycle (program/life_cycle.h):
// the console dialogue on the controlling terminal, or a batch run on the
// standard streams as the command line asks. Each returns the exit status
// of runLifeCycle, or that of a refusal before the life cycle begins.
#pragma once

#include "program/batch_settings.h"
#include "program/life_cycle.h"

namespace autocor {

// `run` with the console dialogue on the controlling terminal; 1, with a
// line on standard error, when there is no usable terminal; 129, with a line
// on standard error after the hand-back, when the terminal failed meanwhile
// (program/console_front_end.h).
int runLifeCycle(const ProgramRun& run);

// The program: the dialogue on the terminal, or a batch run as the
// command line asks (65 when --strict meets a field that is not a number;
// 2, with both files untouched, when the output is the input; 141, with no
// report, when the reader of the standard stream the output is written
// through goes away).
int runProgram();
int runBatchProgram(const BatchSettings& settings);

}  // namespace autocor
