// The helper threads: their signal masks, their stacks, the first helper
// starting the others, a start that fails, and the address-space limit.
#include "host/process/workers.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace autocor::host {
namespace {

// What each helper saw of itself, in the order they ran.
struct Seen {
    sigset_t mask;
    std::uintptr_t stackLow = 0;
    std::size_t stackBytes = 0;
    std::uintptr_t local = 0;
};

// Waits until `done` says that `count` helpers have run, or ten seconds
// have passed. A join right after the start would end the starting early
// (join starts no more), so every test that counts the helpers lets them
// start first.
template <class Done>
void awaitHelpers(const Done& done, unsigned count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

struct Recorder {
    std::mutex mutex;
    std::vector<Seen> seen;

    unsigned count() {
        const std::lock_guard<std::mutex> lock(mutex);
        return static_cast<unsigned>(seen.size());
    }

    static void work(void* argument) noexcept {
        auto& recorder = *static_cast<Recorder*>(argument);
        Seen s{};
        pthread_sigmask(SIG_BLOCK, nullptr, &s.mask);
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* low = nullptr;
            pthread_attr_getstack(&attributes, &low, &s.stackBytes);
            s.stackLow = reinterpret_cast<std::uintptr_t>(low);
            pthread_attr_destroy(&attributes);
        }
        int here = 0;
        s.local = reinterpret_cast<std::uintptr_t>(&here);
        const std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.seen.push_back(s);
    }
};

// Thread starts, counted by the thread that makes them; the start with the
// number `failingStart` (from 0) and those after it fail.
std::atomic<unsigned> startsMade{0};
std::atomic<unsigned> startsByTheCaller{0};
std::atomic<unsigned> failingStart{~0u};
pthread_t caller;

int countedStart(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    if (startsMade.fetch_add(1) >= failingStart.load()) return EAGAIN;
    if (pthread_equal(pthread_self(), caller)) startsByTheCaller.fetch_add(1);
    return pthread_create(thread, attributes, start, argument);
}

// A helper's work: one more run counted in the std::atomic<unsigned> given.
void countRun(void* ran) noexcept { static_cast<std::atomic<unsigned>*>(ran)->fetch_add(1); }

void resetStarts(unsigned failing = ~0u) {
    startsMade = 0;
    startsByTheCaller = 0;
    failingStart = failing;
    caller = pthread_self();
}

TEST(HelperThreads, HelpersRunWithTheEndingSignalsBlockedAndTheFaultsOpen) {
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    Recorder recorder;
    HelperThreads helpers;
    helpers.start(3, &Recorder::work, &recorder);
    sigset_t after;
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    awaitHelpers([&] { return recorder.count(); }, 3);
    helpers.join();
    ASSERT_EQ(recorder.seen.size(), 3u);
    for (const Seen& s : recorder.seen) {
        for (int ending : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGALRM, SIGUSR1,
                           SIGPIPE, SIGURG, SIGCHLD}) {
            EXPECT_TRUE(sigismember(&s.mask, ending)) << "signal " << ending;
        }
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
            EXPECT_FALSE(sigismember(&s.mask, fault)) << "signal " << fault;
        }
    }
    // The calling thread's mask is as it was.
    for (int signal = 1; signal < SIGRTMIN; ++signal) {
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << "signal " << signal;
    }
}

TEST(HelperThreads, EachHelperOnAStackOfItsOwnOfTheStatedSize) {
    Recorder recorder;
    HelperThreads helpers;
    helpers.start(4, &Recorder::work, &recorder);
    awaitHelpers([&] { return recorder.count(); }, 4);
    helpers.join();
    ASSERT_EQ(recorder.seen.size(), 4u);
    std::vector<std::uintptr_t> lows;
    for (const Seen& s : recorder.seen) {
        EXPECT_EQ(s.stackBytes, helperStackBytes);
        EXPECT_GE(s.local, s.stackLow);
        EXPECT_LT(s.local, s.stackLow + s.stackBytes);
        lows.push_back(s.stackLow);
    }
    // One mapping, a guard page and a stack a slot: the stacks lie a slot apart.
    std::sort(lows.begin(), lows.end());
    const auto slot = helperStackBytes + static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t i = 1; i < lows.size(); ++i) EXPECT_EQ(lows[i] - lows[i - 1], slot);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps its state for a thread on the stack it is given.
    EXPECT_EQ(helperStackBytes, std::size_t{1} << 20);
#endif
}

TEST(HelperThreads, TheFirstHelperStartsTheOthers) {
    resetStarts();
    std::atomic<unsigned> ran{0};
    HelperThreads helpers(countedStart);
    helpers.start(6, countRun, &ran);
    EXPECT_EQ(startsByTheCaller.load(), 1u);
    EXPECT_GE(helpers.started(), 1u);
    awaitHelpers([&] { return ran.load(); }, 6);
    EXPECT_EQ(helpers.started(), 6u);
    helpers.join();
    EXPECT_EQ(ran.load(), 6u);
    EXPECT_EQ(startsMade.load(), 6u);
    EXPECT_EQ(startsByTheCaller.load(), 1u);
    EXPECT_EQ(helpers.started(), 0u);
}

// The starting stops at the first start that fails; those started work and
// are joined. A start while helpers are not joined starts nothing; after
// the join, a new start gets its own.
TEST(HelperThreads, TheStartingStopsAtTheFirstThatFails) {
    const struct {
        unsigned failingStart;
        unsigned count;
        unsigned started;
    } rows[] = {
        {0, 4, 0}, {1, 4, 1}, {2, 4, 2}, {3, 4, 3}, {4, 4, 4}, {~0u, 1, 1}, {~0u, 0, 0},
    };
    HelperThreads helpers(countedStart);
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "failing start " << row.failingStart << ", " << row.count << " asked");
        resetStarts(row.failingStart);
        std::atomic<unsigned> ran{0};
        helpers.start(row.count, countRun, &ran);
        helpers.start(row.count, countRun, &ran);  // not joined yet: nothing more
        awaitHelpers([&] { return ran.load(); }, row.started);
        EXPECT_EQ(helpers.started(), row.started);
        helpers.join();
        EXPECT_EQ(ran.load(), row.started);
        EXPECT_EQ(helpers.started(), 0u);
    }
}

// Under an address-space limit, as many helpers as leave a megabyte to
// spare, each a stack and its guard page; none when not even the megabyte is
// left. In a child process, whose limit goes with it.
TEST(HelperThreads, AnAddressSpaceLimitLeavesRoomForFewerStacks) {
#if AUTOCOR_UNDER_EMULATOR
    GTEST_SKIP() << "qemu-user does not put a guest's address-space limit in force";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
#endif
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t slot = helperStackBytes + page;
    const struct {
        std::size_t spare;  // beyond what the process uses, at the limit's setting
        unsigned most;      // helpers
    } rows[] = {
        {std::size_t{1} << 19, 0},
        {(std::size_t{1} << 20) + 3 * slot + slot / 2, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.most);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            unsigned long pages = 0;
            if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
                if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
                std::fclose(statm);
            }
            const rlimit limit{pages * page + row.spare, RLIM_INFINITY};
            if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
            std::atomic<unsigned> ran{0};
            HelperThreads helpers;
            helpers.start(8, countRun, &ran);
            // Time for more than the limit allows to show.
            awaitHelpers([&] { return ran.load(); }, row.most);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            helpers.join();
            _exit(static_cast<int>(ran.load()));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int ran = WEXITSTATUS(status);
        ASSERT_NE(ran, 100) << "no limit set";
        EXPECT_LE(ran, static_cast<int>(row.most));
        // The few pages the child takes between its look and the start may
        // cost it one stack, no more.
        EXPECT_GE(ran + 1, static_cast<int>(row.most));
    }
}

}  // namespace
}  // namespace autocor::host
