// The protocol of every system call on a data file: the device error is
// cleared before the call and recorded after it; an interrupted call is made
// again after a check for a termination request. What the call reported is
// given back; its code is codeOfStatus (runtime/errors.h: a device error
// signalled during the call first, even when the call succeeded, then a
// failure), and the caller raises it where it knows the failure's cause:
// raiseOnFailure with the file number and the host's errno for most calls,
// FileTransfers::write with the piece of the text a failed write hit.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "data_files/file_waits.h"
#include "data_files/open_files.h"
#include "host/files/file_system.h"
#include "runtime/errors.h"

namespace autocor {

// Told when an output's lock is held by another run, so that its open waits
// until that run has ended: once an open, before its wait begins.
class LockWaitWatcher {
public:
    virtual void waitingForLock(std::int16_t fileNumber) = 0;

protected:
    ~LockWaitWatcher() = default;
};

// Told, right after a file that is not a device has been opened (or has
// failed to open, before its failure is raised), of the name the open found
// it under (the words name the file opened, "Autocor.dat" where the search
// found it so).
class NameWatcher {
public:
    virtual void fileNamed(std::int16_t fileNumber, const host::NameFound& found) = 0;

protected:
    ~NameWatcher() = default;
};

// The hand-off of an open whose output turned out to be a regular file
// that the run reads: the opened files themselves are compared (their
// device and inode), after the lock and before the output is emptied, so
// that a name that has come to stand for the input since it was looked at
// (a link changed meanwhile) empties nothing. The output is closed again;
// both files are as they were.
struct SameFileRefused {
    std::int16_t fileNumber = 0;        // the output's
    std::int16_t inputFileNumber = 0;   // the file it is
    std::string name;                   // the output as the open found it (else as spelled)
};

class SystemCalls {
public:
    SystemCalls(host::FileSystem& fileSystem, FileWaits& waits) noexcept
        : fileSystem_(fileSystem), waits_(waits) {}

    host::FileSystem& fileSystem() noexcept { return fileSystem_; }

    // `call` (giving a result with a `status`) under the protocol: made
    // again while it is interrupted without a device error; its result,
    // failed or not, is the caller's to raise (raiseOnFailure).
    template <class Call>
    auto call(Call call) {
        for (;;) {
            pendingDeviceError_ = host::noDeviceError;
            auto result = call();
            pendingDeviceError_ = result.status.deviceError;
            if (pendingDeviceError_ != host::noDeviceError || !result.status.interrupted) return result;
            waits_.afterInterruption();
        }
    }
    // Opens the file `fileNumber` in `mode`: the device, else `name`, which
    // output creates (or empties) and append and the modes for reading and
    // writing create when it is missing. The screen is shown first (an open
    // may wait). An open that succeeds while a device error is signalled
    // still fails: its handle is closed again before the error is raised.
    //
    // An output that is a regular file is locked before it is emptied, and
    // stays locked until it is closed: it is opened as it is, locked, and
    // only then emptied, so that two runs writing one file take turns and
    // the file is always one run's whole result. While another run holds
    // the lock the open waits (FileWaits::awaitLock), the watcher told once;
    // a file that cannot be locked (a FIFO, a device, a file system without
    // locks) is written as it is. A failure of the lock or of the emptying
    // is raised like any other, the handle closed first. Between the lock
    // and the emptying the output is compared with each of `reading` (the
    // open files the run reads): when it is one of them, SameFileRefused is
    // thrown, the handle closed first. The name watcher is told of the name
    // found before a failure of the open is raised, and before a wait for
    // the lock. `emptied`: the output was emptied, so every byte in it is
    // this run's own.
    struct Opened {
        host::OpenResult result;
        bool emptied = false;
    };
    Opened open(std::int16_t fileNumber, FileMode mode, const host::Device* device,
                const host::FileName& name, std::span<const ReadFile> reading = {});
    // Raises the code of a call's status (codeOfStatus) with the file
    // number and the host's errno, if it has one.
    static void raiseOnFailure(const host::SystemStatus& status, std::int16_t fileNumber);
    // Closes `handle`; the device error of the close is recorded, nothing is raised.
    void close(host::FileHandle handle) noexcept;

    // The device error recorded during the last system call (host::noDeviceError: none).
    std::int8_t pendingDeviceError() const noexcept { return pendingDeviceError_; }

    void watchLockWaits(LockWaitWatcher* watcher) noexcept { lockWatcher_ = watcher; }
    void watchNames(NameWatcher* watcher) noexcept { nameWatcher_ = watcher; }

private:
    void lockAndEmpty(std::int16_t fileNumber, host::FileHandle handle, std::span<const ReadFile> reading,
                      const std::string& name);

    host::FileSystem& fileSystem_;
    FileWaits& waits_;
    LockWaitWatcher* lockWatcher_ = nullptr;
    NameWatcher* nameWatcher_ = nullptr;
    std::int8_t pendingDeviceError_ = host::noDeviceError;
};

}  // namespace autocor
