// Asynchronous requests from outside the flow of the program. Each handler
// only records a flag (and wakes a waiting key read through a self-pipe); the
// flow acts on them at fixed points.
//
//   SIGINT    breakRequested = 255: the Break key (the terminal sends it for
//             Ctrl+Backslash, see host/terminal.h) or an interrupt from outside
//   SIGTERM   terminationSignal = the signal, unless one is recorded already
//   SIGHUP    the same (not taken over when it was ignored at start)
//   SIGTSTP   stopRequested: the terminal is given back, then the process stops
//             (not taken over when it was ignored at start)
//   SIGCONT   continued: the terminal is taken again and the screen repainted
//   SIGWINCH  resized: the screen is repainted
#pragma once

#include <csignal>

namespace autocor::host {

// Set to 255 by the Break key (and by SIGINT); read and cleared by checkBreak.
extern volatile std::sig_atomic_t breakRequested;

// 0, or the number of a SIGTERM or SIGHUP that asks the program to end.
extern volatile std::sig_atomic_t terminationSignal;

// Requests that the terminal layer serves when it next writes or waits.
extern volatile std::sig_atomic_t stopRequested;
extern volatile std::sig_atomic_t continued;
extern volatile std::sig_atomic_t resized;

// The hand-off of a termination request: files are closed as at a normal
// end and the program exits with status 128 + signal.
struct RunTerminated {
    int signal;
};

// Throws RunTerminated when a termination request is recorded. Called at
// the points where the flow may stop: the Break checks and the data-file
// system calls.
void checkTermination();

// Takes over the signals above, keeping the previous handlers, and opens the
// self-pipe. Calling it twice changes nothing.
void installHandlers();

// Puts the previous handlers back and closes the self-pipe.
void restoreHandlers() noexcept;

// The read end of the self-pipe, readable after any of the signals above;
// -1 while the handlers are not installed.
int wakeDescriptor() noexcept;

// Empties the self-pipe.
void drainWakeups() noexcept;

// Stops the process as the default action of SIGTSTP would and returns once
// it is continued. The caller has given the terminal back.
void stopProcess() noexcept;

}  // namespace autocor::host
