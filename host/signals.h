// Asynchronous requests from outside the flow of the program. Each handler
// only records a flag; the flow acts on them at fixed points.
#pragma once

#include <csignal>

namespace autocor::host {

// Set to 255 by the Break key (and by SIGINT); read and cleared by checkBreak.
extern volatile std::sig_atomic_t breakRequested;

// 0, or the number of a SIGTERM or SIGHUP that asks the program to end.
extern volatile std::sig_atomic_t terminationSignal;

// The hand-off of a termination request: files are closed as at a normal
// end and the program exits with status 128 + signal.
struct RunTerminated {
    int signal;
};

// Throws RunTerminated when a termination request is recorded. Called at
// the points where the flow may stop: the Break checks and the data-file
// system calls.
void checkTermination();

}  // namespace autocor::host
