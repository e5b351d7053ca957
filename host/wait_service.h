// The waits of the program and the requests it reads from them: one
// service, owned by the life cycle (program/life_cycle.cpp) and handed down
// to the console dialogue (its key wait and Break checks) and to the data
// files (the waits on a FIFO, a pipe, a device and on another run's lock).
// The Break request and the request to end, which the signal handlers and
// the key reader note (host/process/signals.h, host/terminal/key_reader.h), are read here;
// above the host only the batch line writer reads the request to end
// itself, in its write loop (dialogue/batch_lines.cpp), having no wait.
//
// Every wait is one poll, awaitAny (host/process/poll.h), which watches what that wait needs of
// the terminal's input, the terminal's output while a frame is on its way,
// the file or the lock waited on, and the self-pipe of the signals. Where
// each wait is made:
//   a key           Terminal::nextKey (host/terminal/terminal.cpp), reached through
//                   WaitService::nextKey: the input, the output, the
//                   self-pipe; a pending escape sequence bounds it
//   an answer       Terminal::takeOver's cursor position query, for at
//                   most 250 ms: the same
//   a frame         FrameWriter::writeQueue (host/terminal/frame_writer.cpp): the
//                   output and the self-pipe; writeAll: the output alone,
//                   after a blocking write's EAGAIN
//   a data file     PosixFileSystem::waitUntilReady (host/files/posix_file_system.cpp),
//                   reached through WaitService::awaitFile: the file, the
//                   self-pipe and, while reading, the input
//   the lock        PosixFileSystem::waitForLock, reached through
//                   WaitService::awaitLock: the lock waiter's pipe, the
//                   self-pipe and the input (tries 50 ms apart where no
//                   waiter thread can be had)
//   a waiter's end  LockWaiter (host/files/lock_waiter.cpp): 10 ms between two
//                   interruptions of its flock
//   a batch stream  DescriptorStream::write (host/files/output_stream.cpp):
//                   the standard output or error, after a write's EAGAIN
//                   (an open file left non-blocking), and the self-pipe
//
// What a wait serves when it wakes is the terminal's (TerminalSide): the
// keys typed taken in, a stop, continue or resize served, the screen drawn.
// A batch run has no terminal side: its waits watch the file or the stream
// and the signals only.
#pragma once

#include <optional>

#include "host/files/file_system.h"
#include "host/terminal/keys.h"
#include "host/terminal/terminal_side.h"

namespace autocor::host {

class WaitService final : public KeySource {
public:
    // `terminal`: the dialogue's terminal; null for a run without one.
    explicit WaitService(TerminalSide* terminal = nullptr) noexcept : terminal_(terminal) {}

    // A run without a terminal whose waits need nothing else (the data
    // files' own tests, which wait as a batch run does).
    static WaitService& withoutTerminal() noexcept;

    // --- Break and the request to end.
    // A new run: no Break noted (SIGINT's nor the Break key's).
    void startRun() noexcept;
    // Whether a Break was asked for (the Break key, or SIGINT in the
    // dialogue) since the last look; it is no longer afterwards.
    bool takeBreak() noexcept;
    // Throws RunTerminated when a request to end is recorded (a signal, the
    // terminal hung up).
    void checkTermination() const;

    // --- The dialogue's keys (KeySource): the terminal's key wait, and
    // nothing while a Break is noted, so that it overtakes the keys typed
    // before it.
    std::optional<Key> nextKey() override;
    void takeTypedKeys() override;
    void discardWaiting() noexcept override;

    // --- The waits of the data files. A Break is taken by the caller.
    // A call that may wait follows: the screen goes out whole, then a
    // request to end is honoured.
    void beforeWait();
    // A step of work that shows nothing (TerminalSide::keepUp), then a
    // request to end is honoured.
    void betweenSteps();
    // One wait until `handle` can be read or written (the file system's
    // waitUntilReady), watching the terminal's keys when `watchKeys`; the
    // wake-up served, then a request to end honoured. True when the file is
    // ready (or failed: the next call tells).
    bool awaitFile(FileSystem& fileSystem, FileHandle handle, Access access, bool watchKeys);
    // One wait while another holds the lock of `handle` (waitForLock),
    // watching the keys; served as awaitFile's. The caller tries the lock again.
    void awaitLock(FileSystem& fileSystem, FileHandle handle);
    // After a system call that a signal interrupted: a request to end is
    // honoured, a stop asked meanwhile served.
    void afterInterruption();

private:
    TerminalSide* terminal_;
};

}  // namespace autocor::host
