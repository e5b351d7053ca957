// The helper threads of a run shared between the lag engine and the work
// the calling thread hands on before the lag loop: the fields of a regular
// file parsed, the result lines' numbers made into text. The threads are
// the lag engine's (HelperThreads, workers.h), started as it asks, once the
// point count is known; until the engine posts its work (workPosted), each
// one takes the parts that the calling thread offers in BackgroundParts,
// and then goes to the engine's work, as a helper of HelperThreads would at
// once. The calling thread goes on while the helpers take parts, and does
// itself whatever is left when it needs the results; so a part is done
// exactly once, by some thread, and without helpers (none started, the lag
// work posted, no runner) the calling thread does every part.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "host/process/workers.h"

namespace autocor::host {

class SharedHelpers;

// Parts of one piece of work, numbered from 0 and independent of each
// other, offered as the calling thread has their input ready.
class PartQueue {
public:
    using Part = void (*)(void* argument, std::size_t part) noexcept;
    PartQueue(Part part, void* argument) noexcept : part_(part), argument_(argument) {}
    PartQueue(const PartQueue&) = delete;
    PartQueue& operator=(const PartQueue&) = delete;

private:
    friend class SharedHelpers;
    friend class BackgroundParts;
    // Takes the next part offered and does it; false when none is left.
    bool takeOne() noexcept;
    bool hasPart() const noexcept {
        return next_.load(std::memory_order_relaxed) < offered_.load(std::memory_order_acquire);
    }

    Part part_;
    void* argument_;
    std::atomic<std::size_t> offered_{0};
    std::atomic<std::size_t> next_{0};
    std::atomic<std::uint32_t> done_{0};
    unsigned users_ = 0;   // helpers taking its parts (under the helpers' lock)
};

// Where the parts are offered: the interface the text layers are given.
class PartsRunner {
public:
    // The queue's parts may be taken by the helpers from now on.
    virtual void enter(PartQueue& queue) noexcept = 0;
    // `added` more parts of the queue are offered (the queue counts them).
    virtual void offer(PartQueue& queue, std::size_t added) noexcept = 0;
    // No helper takes a part of the queue any more, and none is inside it.
    virtual void leave(PartQueue& queue) noexcept = 0;
    // Whether a part offered now may be done by another thread: helpers are
    // started and have not gone to other work. Without them, work that only
    // pays where it is shared is better left undone.
    virtual bool helpersServe() const noexcept = 0;

protected:
    ~PartsRunner() = default;
};

// The parts of `part` done in the background on `runner` (null: on the
// calling thread, when they are completed).
class BackgroundParts {
public:
    BackgroundParts(PartsRunner* runner, PartQueue::Part part, void* argument) noexcept;
    ~BackgroundParts();
    BackgroundParts(const BackgroundParts&) = delete;
    BackgroundParts& operator=(const BackgroundParts&) = delete;

    // Parts below `count` may be done now; count only grows.
    void offer(std::size_t count) noexcept;
    // Returns when every part offered is done: those no helper has taken
    // are done here, and those under way waited for.
    void complete() noexcept;

private:
    PartsRunner* runner_;
    PartQueue queue_;
};

class SharedHelpers final : public PartsRunner {
public:
    explicit SharedHelpers(HelperThreads::CreateThread createThread = pthread_create) noexcept
        : threads_(createThread) {}
    // Joins the helpers still running.
    ~SharedHelpers();
    SharedHelpers(const SharedHelpers&) = delete;
    SharedHelpers& operator=(const SharedHelpers&) = delete;

    // The calls of analysis/lag_workers.h. start: up to `count` helpers
    // (HelperThreads::start), which take the parts offered until
    // workPosted(), then each calls work(argument) once. join: the helpers
    // sent to the work if they are not yet, then joined.
    unsigned processors() const noexcept { return threads_.processors(); }
    void start(unsigned count, void (*work)(void*), void* argument) noexcept;
    unsigned started() const noexcept { return threads_.started(); }
    void join() noexcept;
    // The engine's work is posted: the helpers leave the parts for it (a
    // part offered from now on is done by the calling thread).
    void workPosted() noexcept;

    void enter(PartQueue& queue) noexcept override;
    void offer(PartQueue& queue, std::size_t added) noexcept override;
    void leave(PartQueue& queue) noexcept override;
    bool helpersServe() const noexcept override;

private:
    static constexpr unsigned queueSlots = 4;
    static void helperMain(void* argument) noexcept;
    PartQueue* queueWithPart() const noexcept;

    HelperThreads threads_;
    void (*work_)(void*) = nullptr;
    void* workArgument_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable offered_;   // a part offered, or the engine's work
    std::condition_variable left_;      // a helper has left a queue
    bool working_ = false;              // the engine's work is posted
    unsigned asleep_ = 0;               // helpers waiting for a part
    PartQueue* queues_[queueSlots] = {};
};

}  // namespace autocor::host
