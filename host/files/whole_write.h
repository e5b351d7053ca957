// Writing bytes until all are taken: the one loop behind every write of the
// program (the data files, the batch run's standard output and error, the
// help text, the terminal's frames). Each try is one write of the host,
// reported as the host's status (file_system.h); the policy says what an
// interrupted try and a try that would wait lead to, and the caller says
// what the end means (a report, a signal, nothing).
//
// A try that took bytes is followed by one for the rest. The writing ends
//   done         every byte taken;
//   failed       a try failed, or a critical device error was signalled
//                during it (even one that took bytes: they are not counted);
//   noRoom       a try would wait (EAGAIN) and the policy does not wait;
//   tookNothing  a try took no byte without a failure (a full medium:
//                ENOSPC and the like on a write, or a count of 0).
// An interrupted try (EINTR) without a failure is made again, after the
// policy's `beforeRetry` (a termination check, which may end the writing by
// throwing).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/files/errno_status.h"
#include "host/files/file_system.h"

namespace autocor::host {

enum class WriteEnd : std::uint8_t { done, failed, noRoom, tookNothing };

struct WholeWrite {
    std::size_t written = 0;   // bytes taken, in order from the first
    WriteEnd end = WriteEnd::done;
    SystemStatus status;       // the try that ended the writing (done: none)
};

struct WritePolicy {
    // A try that would wait: wait for room (the caller's wait), then try
    // again; else the writing ends (noRoom) with the rest not written.
    bool waitForRoom = false;
    // Called after an interrupted try, before it is made again (null: none).
    void (*beforeRetry)() = nullptr;
};

// The policies in use: a stream that waits for room (a data file, the
// terminal written blocking), and one whose writing ends where the stream
// takes no more now (a stream written blocking, where EAGAIN is a failure
// of its own; the terminal's frames, which are finished later).
inline constexpr WritePolicy waitingForRoom{true, nullptr};
inline constexpr WritePolicy endingWithoutRoom{false, nullptr};

// One write of the host as a try: `count` bytes taken, or (count < 0) what
// `error` is by the host's table for writes (statusOfErrno), the errno kept
// with it whatever it is (EAGAIN too).
inline TransferResult writeTry(long count, int error) noexcept {
    if (count >= 0) return {SystemStatus{}, static_cast<std::size_t>(count)};
    SystemStatus status = statusOfErrno(error, CallKind::write);
    status.hostError = error;
    return {status, 0};
}

// Writes `bytes` by `tryWrite(rest)` (giving a TransferResult) under
// `policy`; `waitForRoom()` waits until the stream takes more, for a policy
// that waits.
template <class Try, class Wait>
WholeWrite writeUntilDone(std::span<const char> bytes, const WritePolicy& policy, Try&& tryWrite,
                          Wait&& waitForRoom) {
    WholeWrite whole;
    while (whole.written < bytes.size()) {
        const std::span<const char> rest = bytes.subspan(whole.written);
        const TransferResult result = tryWrite(rest);
        const SystemStatus& status = result.status;
        if (status.failed() || status.deviceError != noDeviceError) {
            whole.end = WriteEnd::failed;
        } else if (status.interrupted) {
            if (policy.beforeRetry != nullptr) policy.beforeRetry();
            continue;
        } else if (status.wouldWait) {
            if (policy.waitForRoom) {
                waitForRoom();
                continue;
            }
            whole.end = WriteEnd::noRoom;
        } else if (result.count == 0) {
            whole.end = WriteEnd::tookNothing;
        } else {
            whole.written += result.count < rest.size() ? result.count : rest.size();
            continue;
        }
        whole.status = status;
        return whole;
    }
    return whole;
}

// The same for a policy that never waits.
template <class Try>
WholeWrite writeUntilDone(std::span<const char> bytes, const WritePolicy& policy, Try&& tryWrite) {
    return writeUntilDone(bytes, policy, static_cast<Try&&>(tryWrite), [] {});
}

}  // namespace autocor::host
