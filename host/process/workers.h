// Helper threads for the computations (the lag engine's, analysis/lag_workers.h,
// through the program): how many processors the process may use, the
// threads on stacks of their own, and their signal masks.
//
// The helpers run with every signal blocked but the processor faults
// (NewThreadMask, host/process/signals.h), so that a signal for the process always
// reaches the calling thread and interrupts its waits. The calling thread
// starts the first helper and the first starts the others, so that the
// calling thread goes on at once.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>

namespace autocor::host {

// A helper's stack: a chain of the lag loop needs little, and a tight
// address-space limit leaves room for more of them. ThreadSanitizer keeps
// its own state for a thread at the top of a stack it is given and wants
// 1 MiB.
#if defined(__SANITIZE_THREAD__)
inline constexpr std::size_t helperStackBytes = std::size_t{1} << 20;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr std::size_t helperStackBytes = std::size_t{1} << 20;
#else
inline constexpr std::size_t helperStackBytes = std::size_t{256} << 10;
#endif
#else
inline constexpr std::size_t helperStackBytes = std::size_t{256} << 10;
#endif

class HelperThreads {
public:
    // Starts one thread (pthread_create's contract). Tests put a failing one
    // here.
    using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

    explicit HelperThreads(CreateThread createThread = pthread_create) noexcept
        : createThread_(createThread) {}
    // Joins the helpers still running.
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // The processors this process may run on (taskset, cgroups' cpusets),
    // at least 1.
    unsigned processors() const noexcept;

    // Starts up to `count` helpers, each calling work(argument) once, and
    // returns once the first is started. Fewer are started when the
    // address-space limit leaves room for fewer stacks (with a megabyte to
    // spare for the rest of the run), and the starting stops at the first
    // that cannot be started (no memory for its stack, the process's limit
    // of threads): no failure. Nothing is started while helpers of an
    // earlier start are not joined.
    void start(unsigned count, void (*work)(void*), void* argument) noexcept;

    // The helpers started so far; the first may still be starting more.
    unsigned started() const noexcept { return started_.load(std::memory_order_acquire); }

    // Starts no more and waits until every helper started has returned from
    // its work; then gives their stacks back, and started() is 0.
    void join() noexcept;

private:
    bool startHelper(unsigned t) noexcept;
    static void* firstHelperMain(void* argument) noexcept;
    static void* helperMain(void* argument) noexcept;

    CreateThread createThread_;
    void (*work_)(void*) = nullptr;
    void* argument_ = nullptr;
    std::unique_ptr<pthread_t[]> threads_;
    unsigned planned_ = 0;
    std::atomic<unsigned> started_{0};
    std::atomic<bool> stopping_{false};
    // The stacks, in one mapping of our own, a slot each: a guard page, then
    // the stack.
    void* stacks_ = nullptr;
    std::size_t stackSlot_ = 0;
    std::size_t stacksBytes_ = 0;
};

}  // namespace autocor::host
