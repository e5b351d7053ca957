// The signals of a batch run: SIGINT is a request to end like SIGTERM, and
// the signals that serve only the dialogue's terminal are left alone.
#include <gtest/gtest.h>

#include <csignal>

#include "host/process/signals.h"

namespace autocor::host {
namespace {

// Checks which signal dispositions a run takes over, by asking the kernel for them before, during
// and after the handlers are installed, and by raising signals in the test process itself.
// Dispositions and noted requests belong to the whole process, so the fixture clears the requests
// around each test and takes the handlers out at its end. A test that first has a signal ignored
// must put the earlier disposition back itself, after restoreHandlers(), which returns only to
// what installHandlers() found.
class BatchSignalsTest : public ::testing::Test {
protected:
    void SetUp() override { clearRequests(); }
    void TearDown() override {
        restoreHandlers();
        SetUp();
    }

    static struct sigaction disposition(int signal) {
        // With no new action given, sigaction only reports the current one and changes nothing.
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        return now;
    }

    // Sets `signal` ignored, as a starter may leave it; returns what it was.
    static struct sigaction ignoreSignal(int signal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction before {};
        ::sigaction(signal, &ignore, &before);
        return before;
    }
};

TEST_F(BatchSignalsTest, AnInterruptEndsTheRunAndEndsAWaitingCall) {
    installHandlers(SignalUse::batch);
    ::raise(SIGINT);
    EXPECT_EQ(termination(), SIGINT);
    EXPECT_FALSE(noted(Request::breakKey)) << "no Break key in a batch run";
    // Without SA_RESTART a blocking call fails with EINTR once the handler has run, so the waiting
    // code gets to look at the request.
    EXPECT_EQ(disposition(SIGINT).sa_flags & SA_RESTART, 0);
    EXPECT_THROW(checkTermination(), RunTerminated);
    restoreHandlers();
    EXPECT_EQ(disposition(SIGINT).sa_handler, SIG_DFL);
}

TEST_F(BatchSignalsTest, StopContinueAndResizeKeepTheirDispositions) {
    // SIG_IGN differs from the default here, so a disposition reset to SIG_DFL would show as well
    // as a handler put in.
    const struct sigaction winchBefore = ignoreSignal(SIGWINCH);
    installHandlers(SignalUse::batch);
    EXPECT_EQ(disposition(SIGTSTP).sa_handler, SIG_DFL);
    EXPECT_EQ(disposition(SIGCONT).sa_handler, SIG_DFL);
    EXPECT_EQ(disposition(SIGWINCH).sa_handler, SIG_IGN);
    EXPECT_NE(disposition(SIGTERM).sa_handler, SIG_DFL);
    restoreHandlers();
    EXPECT_EQ(disposition(SIGWINCH).sa_handler, SIG_IGN);
    ::sigaction(SIGWINCH, &winchBefore, nullptr);
}

TEST_F(BatchSignalsTest, AnInterruptIgnoredAtStartStaysIgnoredInABatchRunOnly) {
    const struct sigaction before = ignoreSignal(SIGINT);
    installHandlers(SignalUse::batch);
    EXPECT_EQ(disposition(SIGINT).sa_handler, SIG_IGN) << "a job in the background";
    restoreHandlers();
    // The restore has put SIG_IGN back, so this install starts from the same ignored SIGINT as the
    // batch one.
    installHandlers(SignalUse::dialogue);
    EXPECT_NE(disposition(SIGINT).sa_handler, SIG_IGN) << "the dialogue's Break always works";
    ::raise(SIGINT);
    EXPECT_TRUE(noted(Request::breakKey));
    EXPECT_EQ(termination(), 0);
    restoreHandlers();
    EXPECT_EQ(disposition(SIGINT).sa_handler, SIG_IGN);
    ::sigaction(SIGINT, &before, nullptr);
}

TEST_F(BatchSignalsTest, TheHooksIgnoreAFullFileAndAClosedPipeForTheRunOnly) {
    const struct sigaction pipeBefore = disposition(SIGPIPE);
    for (const SignalUse use : {SignalUse::batch, SignalUse::dialogue}) {
        {
            // The block ends the life of the hooks, so the checks after it see what their
            // destructor restored.
            SignalHooks hooks(use);
            EXPECT_EQ(disposition(SIGPIPE).sa_handler, SIG_IGN);
            EXPECT_EQ(disposition(SIGXFSZ).sa_handler, SIG_IGN);
            EXPECT_NE(disposition(SIGTERM).sa_handler, SIG_DFL) << "the handlers are taken over too";
            ::raise(SIGPIPE);  // ignored: the process goes on
            ::raise(SIGXFSZ);
        }
        EXPECT_EQ(disposition(SIGPIPE).sa_handler, pipeBefore.sa_handler);
        EXPECT_EQ(disposition(SIGXFSZ).sa_handler, SIG_DFL);
        EXPECT_EQ(disposition(SIGTERM).sa_handler, SIG_DFL);
    }
}

}  // namespace
}  // namespace autocor::host
