// The thread that waits for a file's lock on behalf of
// PosixFileSystem::waitForLock (posix_file_system.cpp).
//
// A lock has no descriptor that tells when it is let go, so a thread of its
// own waits for it: it blocks in flock(LOCK_EX) on the same open file, and
// when it has the lock (the open file's, so the caller's next try succeeds at
// once) or the call has failed, it says so on a pipe that the wait polls
// beside the signals and the keys. No timer, no processor while it waits.
// A wait given up (the run ends during it, the file is closed) interrupts the
// thread's flock with the thread interrupt of host/process/signals.h and joins it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>

#include "host/files/file_system.h"
#include "host/process/signals.h"

namespace autocor::host {

class LockWaiter {
public:
    // Null when the host has no thread or pipe to give.
    static std::unique_ptr<LockWaiter> start(FileHandle handle);
    ~LockWaiter();
    LockWaiter(const LockWaiter&) = delete;
    LockWaiter& operator=(const LockWaiter&) = delete;

    FileHandle handle() const noexcept { return handle_; }
    int doneDescriptor() const noexcept { return done_[0]; }

private:
    explicit LockWaiter(FileHandle handle) noexcept : handle_(handle) {}

    bool begin() noexcept;
    static void* main(void* self);

    FileHandle handle_;
    int done_[2] = {-1, -1};
    pthread_t thread_{};
    bool running_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    ThreadInterrupt interrupt_;   // for as long as the thread may be in flock
};

}  // namespace autocor::host
