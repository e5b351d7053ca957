// The helper threads shared between the parts offered before the lag loop
// and the engine's work: each part done exactly once, by a helper or by
// the calling thread, with or without helpers, several queues at once; the
// helpers go to the work when it is posted, or at the join.
#include "host/process/shared_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace autocor::host {
namespace {

// Counts each part's calls and the threads that made them.
struct Parts {
    explicit Parts(std::size_t count) : calls(std::make_unique<std::atomic<int>[]>(count)), size(count) {}
    std::unique_ptr<std::atomic<int>[]> calls;
    std::size_t size;
    std::mutex mutex;
    std::set<std::thread::id> threads;

    static void part(void* argument, std::size_t i) noexcept {
        auto& parts = *static_cast<Parts*>(argument);
        parts.calls[i].fetch_add(1, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> lock(parts.mutex);
        parts.threads.insert(std::this_thread::get_id());
    }
    void expectEachOnce(std::size_t count) const {
        for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(calls[i].load(), i < count ? 1 : 0) << "part " << i;
    }
};

struct Work {
    std::atomic<int> calls{0};
    static void run(void* argument) noexcept { static_cast<Work*>(argument)->calls.fetch_add(1); }
};

TEST(SharedHelpers, EachPartOfferedIsDoneOnceWhateverTheQueues) {
    SharedHelpers helpers;
    Work work;
    helpers.start(4, &Work::run, &work);
    Parts first(700), second(50);
    {
        BackgroundParts a(&helpers, &Parts::part, &first);
        BackgroundParts b(&helpers, &Parts::part, &second);
        a.offer(10);
        b.offer(50);
        a.offer(300);
        a.complete();
        first.expectEachOnce(300);
        a.offer(700);
    }   // the queues complete as they go
    first.expectEachOnce(700);
    second.expectEachOnce(50);
    EXPECT_EQ(work.calls.load(), 0) << "no work before it is posted";
    helpers.workPosted();
    helpers.join();
    EXPECT_GT(work.calls.load(), 0);
    EXPECT_LE(work.calls.load(), 4);
}

// With no runner, or no helper started, or the work posted, the calling
// thread does every part when they are completed.
TEST(SharedHelpers, WithoutHelpersTheCallingThreadDoesThem) {
    SharedHelpers idle;
    SharedHelpers working;
    Work work;
    working.start(2, &Work::run, &work);
    working.workPosted();
    for (PartsRunner* runner : {static_cast<PartsRunner*>(nullptr), static_cast<PartsRunner*>(&idle),
                                static_cast<PartsRunner*>(&working)}) {
        Parts parts(100);
        BackgroundParts queue(runner, &Parts::part, &parts);
        queue.offer(100);
        queue.complete();
        parts.expectEachOnce(100);
        EXPECT_EQ(parts.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    working.join();
}

// A helper still waiting for parts when the engine's work never comes (a
// run that failed before the lag loop) goes to it at the join, which
// returns.
TEST(SharedHelpers, TheJoinSendsTheHelpersToTheWork) {
    Work work;
    {
        SharedHelpers helpers;
        helpers.start(3, &Work::run, &work);
        Parts parts(64);
        BackgroundParts queue(&helpers, &Parts::part, &parts);
        queue.offer(64);
        queue.complete();
        parts.expectEachOnce(64);
    }
    EXPECT_GE(work.calls.load(), 1);
    EXPECT_LE(work.calls.load(), 3);
}

}  // namespace
}  // namespace autocor::host
