// The life of one run of the program: start-up checks, the run, the error
// report, the end.
#pragma once

#include <functional>

#include "program/analysis_run.h"

namespace autocor {

// What the environment variable 87 says about the coprocessor.
enum class CoprocessorSetting { present, absent, detect };
CoprocessorSetting coprocessorSetting(const char* value) noexcept;

// The program entry. Returns the exit status: 0 after a normal end and
// after Break; the error code after an error report; 1 after a failed
// start-up check or when there is no usable terminal; 128 + the signal
// after a signal that asks the program to end (host/signals.h).
int runProgram();

// What the life cycle runs once the screen is taken over: analysisRun for
// the program; the console test driver runs a dialogue of its own.
using ProgramRun = std::function<void(Console&, DataFiles&, SeriesAnalysis&, ArrayPool&)>;

// The life cycle around `run`, with the statuses of runProgram.
int runLifeCycle(const ProgramRun& run);

}  // namespace autocor
