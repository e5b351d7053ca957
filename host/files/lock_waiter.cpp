#include "host/files/lock_waiter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "host/process/interrupted.h"
#include "host/process/poll.h"

namespace autocor::host {

std::unique_ptr<LockWaiter> LockWaiter::start(FileHandle handle) {
    std::unique_ptr<LockWaiter> waiter(new (std::nothrow) LockWaiter(handle));
    if (waiter == nullptr || !waiter->begin()) return nullptr;
    return waiter;
}

LockWaiter::~LockWaiter() {
    if (running_) {
        stopping_.store(true);
        // The signal may come just before the thread enters flock; it is
        // sent again until the thread has ended.
        while (!finished_.load()) {
            ThreadInterrupt::send(thread_);
            awaitAny({.file = done_[0], .signals = false, .timeoutMs = 10});
        }
        pthread_join(thread_, nullptr);
    }
    if (done_[0] >= 0) ::close(done_[0]);
    if (done_[1] >= 0) ::close(done_[1]);
}

bool LockWaiter::begin() noexcept {
    if (::pipe2(done_, O_CLOEXEC) != 0) {
        done_[0] = done_[1] = -1;
        return false;
    }
    // The thread starts with every signal blocked but its own, so that
    // the signals of the program reach the thread that serves them.
    const NewThreadMask mask(NewThreadMask::Faults::blocked);
    running_ = pthread_create(&thread_, nullptr, &LockWaiter::main, this) == 0;
    return running_;
}

void* LockWaiter::main(void* self) {
    auto& waiter = *static_cast<LockWaiter*>(self);
    ThreadInterrupt::acceptInThisThread();
    while (!waiter.stopping_.load()) {
        if (::flock(waiter.handle_, LOCK_EX) == 0 || errno != EINTR) break;
    }
    waiter.finished_.store(true);
    const char done = 1;
    [[maybe_unused]] const ssize_t written = uninterrupted([&] { return ::write(waiter.done_[1], &done, 1); });
    return nullptr;
}

}  // namespace autocor::host
