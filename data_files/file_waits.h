// The waits of the data files, and a Break during them, through the
// program's waits (host/wait_service.h).
//
// A file that is not a regular file (a FIFO, a pipe, a device) may keep the
// program waiting, as may its open (a FIFO without its other end). The wait
// is one poll on the file together with the signals and, while reading, the
// terminal's keys, which the waits serve meanwhile: the screen goes out
// whole first, Ctrl+Z stops the program with the terminal given back. While
// a file is read, a Break ends the run through stopRun(), in a wait as
// before each block; while one is written it has no effect. Before every
// other read and write the waits are told that work goes on.
//
// The open of an output whose lock another run holds waits too: one poll on
// the lock's release, the signals and the terminal's keys (see
// host::FileSystem::waitForLock), after which the lock is tried again; a
// Break ends the run there as while reading, before anything is written.
#pragma once

#include "host/files/file_system.h"
#include "host/wait_service.h"

namespace autocor {

class FileWaits {
public:
    FileWaits(host::FileSystem& fileSystem, host::WaitService& waits) noexcept
        : fileSystem_(fileSystem), waits_(waits) {}

    // The screen shown before a call that may wait; a termination asked for
    // meanwhile is honoured before the wait begins.
    void beforeWait();
    // Before a block of a regular file, and before each write of one: the
    // screen keeps its pace, the keys and requests are served (a Break only
    // while reading).
    void betweenSteps(host::Access access);
    // Until `handle` can be read or written: one poll on it, the signals and,
    // while reading, the terminal's keys. Each wake-up serves the terminal;
    // a termination ends the run, and while reading so does a Break.
    void awaitFile(host::FileHandle handle, host::Access access);
    // After a system call that a signal interrupted: a termination ends the
    // run, a stop asked meanwhile is served.
    void afterInterruption();
    // One wait while another holds the lock of `handle`: the signals and the
    // terminal's keys are watched and served; a termination or a Break ends the run.
    void awaitLock(host::FileHandle handle);
    // A termination asked for ends the run (host::RunTerminated).
    void checkTermination() const { waits_.checkTermination(); }

private:
    void honourBreak();

    host::FileSystem& fileSystem_;
    host::WaitService& waits_;
};

}  // namespace autocor
