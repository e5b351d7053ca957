// The one place the program waits for a descriptor: the terminal's keys, the
// terminal taking a frame, the file or the lock being waited on, and the
// self-pipe of the signal handlers (host/signals.h), in one poll with no
// busy waiting.
//
// Where each wait is made:
//   a key           KeyReader::waitForBytes (host/key_reader.cpp): the
//                   terminal's input, its output while a frame is on its
//                   way, the self-pipe; a pending escape sequence bounds it
//   a frame         FrameWriter::writeQueue (host/frame_writer.cpp): the
//                   output and the self-pipe; writeAll: the output alone,
//                   after a blocking write's EAGAIN
//   a data file     PosixFileSystem::waitUntilReady (host/file_system.cpp):
//                   the file, the self-pipe and, while reading, the input
//   the lock        PosixFileSystem::waitForLock: the lock waiter's pipe,
//                   the self-pipe and the input (tries 50 ms apart where no
//                   waiter thread can be had)
//   a waiter's end  LockWaiter (host/file_system.cpp): 10 ms between two
//                   interruptions of its flock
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
};

// The one poll of the program.
Woken awaitAny(const Watch& watch) noexcept;

}  // namespace autocor::host
