// The wait for another run's lock, on real files: what ends it (the lock let
// go, a termination, a key), that the waiting thread is given up at once
// when the file is closed during the wait, and the wait without a thread
// (no pipe to be had), which polls and still ends. Each wait runs under a
// watchdog that lets the other run's lock go after a few seconds, so a wait
// that misses what should end it fails here by assertion, not by a hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "host/files/posix_file_system.h"
#include "host/process/signals.h"
#include "tests/host/files/file_system_scratch.h"
#include "tests/support/watchdog.h"

namespace autocor::host {
namespace {

using namespace std::chrono_literals;
using autocor::testing::ScratchDirectory;
using autocor::testing::Watchdog;

constexpr auto bound = 5s;

// Another run's lock on the file, through an open file of its own.
class OtherRun {
public:
    explicit OtherRun(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~OtherRun() { end(); }
    OtherRun(const OtherRun&) = delete;
    OtherRun& operator=(const OtherRun&) = delete;
    void end() {
        const int fd = fd_.exchange(-1);
        if (fd >= 0) ::close(fd);
    }

private:
    std::atomic<int> fd_;
};

class LockWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearRequests();
        dir.put("out.dat", "the other run's result\r\n");
        path = dir.pathOf("out.dat");
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        keys = ends[0];
        typist = ends[1];
    }
    void TearDown() override {
        restoreHandlers();
        clearRequests();
        ::close(keys);
        ::close(typist);
    }
    FileHandle openOutput() {
        const OpenResult opened = fs.openFile(FileName{path, path, true}, Access::write);
        EXPECT_FALSE(opened.status.failed());
        return opened.handle;
    }

    ScratchDirectory dir;
    std::string path;
    PosixFileSystem fs;
    int keys = -1;
    int typist = -1;
};

TEST_F(LockWaitTest, EachOfItsEndsEndsTheWaitAndOnlyTheLetGoLockIsTaken) {
    enum class End { letGo, termination, key };
    for (const End end : {End::letGo, End::termination, End::key}) {
        SCOPED_TRACE(end == End::letGo ? "the lock let go" : end == End::termination ? "a SIGTERM" : "a key");
        clearRequests();
        if (end == End::termination) installHandlers(SignalUse::batch);
        OtherRun other(path);
        const FileHandle handle = openOutput();
        ASSERT_TRUE(fs.lockFile(handle).status.wouldWait);
        std::thread ender([&] {
            std::this_thread::sleep_for(100ms);   // most likely inside the wait by now; before it, all the same
            if (end == End::letGo) other.end();
            if (end == End::termination) ::kill(::getpid(), SIGTERM);
            if (end == End::key) {
                ASSERT_EQ(::write(typist, "k", 1), 1);
            }
        });
        Watchdog watchdog(bound, [&] { other.end(); });
        WaitOutcome outcome;
        // A signal or a key ends one wait; the lock's end may take a
        // second (the waiter's wake-up can come before it has the lock).
        for (int waits = 0; waits < 3 && !outcome.keysTyped && termination() == 0; ++waits) {
            outcome = fs.waitForLock(handle, keys);
            if (end == End::letGo && fs.lockFile(handle).locked) break;
        }
        ender.join();
        EXPECT_FALSE(watchdog.dismiss()) << "the wait did not end by itself: the watchdog let the lock go";
        EXPECT_EQ(outcome.keysTyped, end == End::key);
        EXPECT_EQ(termination(), end == End::termination ? SIGTERM : 0);
        if (end != End::letGo) {
            EXPECT_TRUE(fs.lockFile(handle).status.wouldWait) << "the lock was taken though another holds it";
            // The file closed while its waiting thread is still in flock: the
            // thread is given up at once, not when the other run ends.
            Watchdog closing(bound, [&] { other.end(); });
            EXPECT_FALSE(fs.close(handle).failed());
            EXPECT_FALSE(closing.dismiss()) << "closing the file waited for the other run's lock";
        } else {
            fs.close(handle);
        }
        if (end == End::termination) restoreHandlers();
        char typed = 0;
        if (end == End::key) {
            ASSERT_EQ(::read(keys, &typed, 1), 1);
        }
    }
}

// With no descriptor left for the waiting thread's pipe, the wait sleeps a
// retry's time and gives the caller its next try, again and again, until
// the lock is let go.
TEST_F(LockWaitTest, WithoutAThreadTheWaitRetriesAndStillEnds) {
    OtherRun other(path);
    const FileHandle handle = openOutput();
    // Started while there are descriptors: the sanitizers' checks need a pipe.
    Watchdog watchdog(bound, [&] { other.end(); });
    // A wait for a lock nobody holds, on a file of its own, for the same
    // reason: the sanitizers check each call the first time through a pipe.
    dir.put("free.dat", "");
    const std::string free = dir.pathOf("free.dat");
    const FileHandle freeHandle = fs.openFile(FileName{free, free, true}, Access::write).handle;
    fs.waitForLock(freeHandle, keys);
    fs.close(freeHandle);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(handle + 1);   // no two descriptors for a pipe
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    int probe[2];
    const bool pipeRefused = ::pipe(probe) != 0;
    ASSERT_TRUE(pipeRefused) << "the limit left room for a pipe";

    const auto start = std::chrono::steady_clock::now();
    int waits = 0;
    for (; waits < 10; ++waits) {
        ASSERT_TRUE(fs.lockFile(handle).status.wouldWait);
        fs.waitForLock(handle, keys);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10 * std::chrono::milliseconds(lockRetryMilliseconds) / 2)
        << "the retries did not sleep";
    other.end();
    EXPECT_TRUE(fs.lockFile(handle).locked);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(watchdog.dismiss());
    fs.close(handle);
}

}  // namespace
}  // namespace autocor::host
