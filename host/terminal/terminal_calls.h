// The calls that the terminal's session, frames and keys make on the
// terminal: the change of its settings, the reads and writes of its bytes
// and the writes' waits for room, behind one seam, so that a test can make
// any of them fail, or take only part of a write, on a real pseudo-terminal
// (the whole program under the system-call fault shim of the end-to-end
// tests meets the same faults from outside). Each returns what the system
// call returns: -1 with errno set on a failure; the wait returns what the
// one poll does (host/process/poll.h). The key wait polls the terminal
// itself (Terminal::waitForBytes), not through the seam.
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
#include "host/process/poll.h"

namespace autocor::host {

class TerminalCalls {
public:
    virtual ~TerminalCalls() = default;

    // tcsetattr with TCSANOW: keys typed ahead are never flushed.
    virtual int setAttributes(int descriptor, const termios& settings) noexcept;
    virtual ssize_t read(int descriptor, void* bytes, std::size_t count) noexcept;
    virtual ssize_t write(int descriptor, const void* bytes, std::size_t count) noexcept;
    // A write's wait until the terminal takes more (its descriptor in
    // `watch.frames`), and what else `watch` says.
    virtual Woken awaitAny(const Watch& watch) noexcept { return host::awaitAny(watch); }

    // The host's own calls.
    static TerminalCalls& system() noexcept;
};

}  // namespace autocor::host
