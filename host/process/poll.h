// The one poll of the program: every wait of the host watches, in one
// call, what it needs of the terminal's input, the terminal's output while
// a frame is on its way, the file or the lock waiter's pipe, and the
// self-pipe of the signal handlers. The waits that use it are listed in
// host/wait_service.h.
#pragma once

namespace autocor::host {

// What one wait watches. A descriptor of -1 is not watched.
struct Watch {
    int keys = -1;            // readable: the terminal's input
    int frames = -1;          // writable: the terminal, with a frame on its way
    int file = -1;            // the file waited on, or the lock waiter's pipe
    bool fileWrites = false;  // the file is waited on for writing (else for reading)
    bool signals = true;      // the self-pipe of the signal handlers
    int timeoutMs = -1;       // -1: no limit
};

// What ended the wait; nothing set when the time ran out.
struct Woken {
    bool keys = false;     // input, its end or a failure of it: the next read tells
    bool frames = false;   // room for the frame, or the terminal is gone
    bool file = false;     // ready, at its end or failed: the next call on it tells
    bool signal = false;   // a signal came; the self-pipe is left full (drainWakeups)
    bool interrupted = false;   // the poll itself was interrupted (EINTR, EAGAIN)
    bool failed = false;        // the poll itself failed otherwise
    int error = 0;              // failed: the poll's errno
};

// The one poll of the program.
Woken awaitAny(const Watch& watch) noexcept;

}  // namespace autocor::host
