// The signals of the threads besides the one that serves them: the mask a
// thread starts with, and the interrupt that ends a thread's blocking call.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "host/process/signals.h"

namespace autocor::host {
namespace {

using namespace std::chrono_literals;

sigset_t maskOfThisThread() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return mask;
}

// The mask a thread started under `faults` begins with.
sigset_t maskOfAThreadStartedUnder(NewThreadMask::Faults faults) {
    sigset_t seen;
    sigemptyset(&seen);
    const NewThreadMask mask(faults);
    std::thread([&] { seen = maskOfThisThread(); }).join();
    return seen;
}

TEST(NewThreadMask, AThreadStartsWithEverySignalBlockedButTheFaultsWhereAsked) {
    const int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    const int others[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGURG, SIGUSR1, SIGRTMIN};
    const sigset_t before = maskOfThisThread();
    for (const auto& [delivered, what] : {std::pair{NewThreadMask::Faults::blocked, "faults blocked"},
                                         std::pair{NewThreadMask::Faults::delivered, "faults delivered"}}) {
        SCOPED_TRACE(what);
        const bool faultsBlocked = delivered == NewThreadMask::Faults::blocked;
        const sigset_t seen = maskOfAThreadStartedUnder(delivered);
        for (const int signal : others) EXPECT_EQ(sigismember(&seen, signal), 1) << signal;
        for (const int signal : faults) EXPECT_EQ(sigismember(&seen, signal), faultsBlocked ? 1 : 0) << signal;
        const sigset_t after = maskOfThisThread();
        for (const int signal : others) {
            EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << "the starter's mask is back";
        }
    }
}

// A thread blocked in a read that nothing will end is ended by the
// interrupt; it is sent again until the thread has returned, as the lock
// waiter sends it, within a bound of its own.
TEST(ThreadInterrupt, EndsABlockingCallOfTheThreadThatTakesItAndPutsTheDispositionBack) {
    struct sigaction before {};
    ::sigaction(SIGURG, nullptr, &before);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        const ThreadInterrupt interrupt;
        std::atomic<bool> returned{false};
        std::atomic<int> error{0};
        std::thread thread;
        {
            const NewThreadMask mask(NewThreadMask::Faults::blocked);
            thread = std::thread([&] {
                ThreadInterrupt::acceptInThisThread();
                char byte;
                if (::read(ends[0], &byte, 1) < 0) error = errno;
                returned = true;
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (!returned && std::chrono::steady_clock::now() < deadline) {
            ThreadInterrupt::send(thread.native_handle());
            std::this_thread::sleep_for(5ms);
        }
        const bool ended = returned;
        if (!ended) {
            const char byte = 0;   // let the thread go, so that the test can end
            [[maybe_unused]] const ssize_t n = ::write(ends[1], &byte, 1);
        }
        thread.join();
        EXPECT_TRUE(ended) << "the interrupt did not end the read within 2 s";
        EXPECT_EQ(error.load(), EINTR);
    }
    struct sigaction after {};
    ::sigaction(SIGURG, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace autocor::host
