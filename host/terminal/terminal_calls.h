// The calls that the terminal's session, frames and keys make on the
// terminal: the change of its settings and the reads and writes of its
// bytes, behind one seam, so that a test can make any of them fail on a real
// pseudo-terminal (the whole program under the system-call fault shim of the
// end-to-end tests meets the same faults from outside). Each returns what
// the system call returns: -1 with errno set on a failure.
//
// EINTR is never a failure of the terminal: every call of host/terminal/ is
// made again when a signal interrupts it (uninterrupted,
// host/process/interrupted.h), except close, which has released the
// descriptor even then; a wait that a signal ends goes back to the flow,
// which looks at the requests and waits again.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>

#include "host/process/interrupted.h"

namespace autocor::host {

class TerminalCalls {
public:
    virtual ~TerminalCalls() = default;

    // tcsetattr with TCSANOW: keys typed ahead are never flushed.
    virtual int setAttributes(int descriptor, const termios& settings) noexcept;
    virtual ssize_t read(int descriptor, void* bytes, std::size_t count) noexcept;
    virtual ssize_t write(int descriptor, const void* bytes, std::size_t count) noexcept;

    // The host's own calls.
    static TerminalCalls& system() noexcept;
};

}  // namespace autocor::host
