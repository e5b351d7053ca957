// A bound on a wait under test: if the test has not dismissed the watchdog
// within `bound`, it runs its rescue (which lets the wait end: gives a lock
// back, writes to a pipe) and remembers that it had to. So a fault that keeps
// a wait from ending fails the test by assertion, in seconds and with words of
// its own, instead of hanging it until the test runner's limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace autocor::testing {

class Watchdog {
public:
    Watchdog(std::chrono::milliseconds bound, std::function<void()> rescue)
        : thread_([this, bound, rescue = std::move(rescue)] {
              std::unique_lock lock(mutex_);
              running_ = true;
              wake_.notify_all();
              if (wake_.wait_for(lock, bound, [this] { return dismissed_; })) return;
              fired_ = true;
              lock.unlock();
              rescue();
          }) {
        // Running before the test goes on, so that nothing of its start is
        // left for a moment the test has made hard (a low limit of descriptors).
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return running_; });
    }
    ~Watchdog() { dismiss(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Ends the watch; true when the rescue had to run (the wait did not end by itself).
    bool dismiss() {
        {
            std::lock_guard lock(mutex_);
            dismissed_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool dismissed_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace autocor::testing
