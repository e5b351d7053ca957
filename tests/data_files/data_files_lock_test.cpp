// The output's lock: taken before the file is emptied, held to the close, a
// wait while another holds it (its Break and its termination), and the
// failures of the lock and of the emptying through the fault injector.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/data_files/data_files_support.h"
#include "tests/support/extended_values.h"
#include "tests/support/watchdog.h"

namespace autocor::testing {
namespace {

using host::CallKind;
using namespace std::chrono_literals;

// KeysNotice looks for this byte and the typist thread writes it, so both ends of the pipe must
// use the same value.
constexpr char breakKey = 0x1C;
const std::string previousRun = "the result of another run\r\n";

// Listing the directory opens a descriptor of its own, which is counted too. That makes the number
// one higher at every call, so only the comparison of two calls means anything.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Keeps the file number of every call in order, so the length of `told` is the number of notices
// and its values say which file they were for.
class CountingWatcher final : public LockWaitWatcher {
public:
    void waitingForLock(std::int16_t fileNumber) override { told.push_back(fileNumber); }
    std::vector<std::int16_t> told;
};

// Keys "typed" on a pipe of the test's: the terminal's side of the waits. A
// Break among them is noted when a wait serves them, as the terminal notes
// one it reads.
class KeysTerminal final : public host::TerminalSide {
public:
    std::optional<host::Key> nextKey() override { return std::nullopt; }
    bool takeBreakKey() noexcept override { return std::exchange(breakTyped, false); }
    int keysDescriptor() const noexcept override { return keys; }
    void serveWakeUp(bool keysTyped) override {
        ++served;
        char key = 0;
        if (keysTyped && ::read(keys, &key, 1) == 1 && key == breakKey) breakTyped = true;
    }
    void discardWaiting() noexcept override {}
    int keys = -1;
    int served = 0;
    bool breakTyped = false;
};

// Another run's lock on "autograf.dat", through an open file of its own.
class OtherRun {
public:
    explicit OtherRun(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0666)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~OtherRun() { end(); }
    void end() {
        const int fd = fd_.exchange(-1);
        if (fd >= 0) ::close(fd);
    }

private:
    std::atomic<int> fd_;
};

// Tries the lock through a fresh open file, so a lock held by this same process counts as
// another's. If the try succeeds, the close gives the lock straight back. Any failure other than
// EWOULDBLOCK, such as a file that could not be opened, answers false.
bool lockedByAnother(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

std::vector<CallKind> callsOf(const host::FaultInjectingFileSystem& fs) {
    std::vector<CallKind> kinds;
    for (const auto& call : fs.calls()) kinds.push_back(call.kind);
    return kinds;
}

TEST_F(DataFilesTest, TheOutputIsLockedBeforeItIsEmptiedAndStaysLockedToTheClose) {
    scratch.put("autograf.dat", previousRun);
    CountingWatcher watcher;
    files.watchLockWaits(&watcher);
    files.openDataFile("O", 2, "autograf.dat", 128);
    // The whole list is compared, so an extra call fails as well as a wrong order. Emptying has to
    // be a call of its own after the lock: a create that truncated would destroy the file of a run
    // still holding it.
    EXPECT_EQ(callsOf(faults), (std::vector{CallKind::create, CallKind::lock, CallKind::truncate}));
    EXPECT_EQ(scratch.contents("autograf.dat"), "");
    EXPECT_TRUE(watcher.told.empty()) << "no wait, nothing to tell";
    EXPECT_TRUE(lockedByAnother(scratch.pathOf("autograf.dat")));
    files.closeAllFiles();
    EXPECT_FALSE(lockedByAnother(scratch.pathOf("autograf.dat")));
}

TEST_F(DataFilesTest, ARunWaitsWhileAnotherHoldsTheLockAndTheFileStaysItsUntilThen) {
    scratch.put("autograf.dat", previousRun);
    OtherRun other(scratch.pathOf("autograf.dat"));
    std::string seenMeanwhile;
    // The pause gives the main thread time to reach the wait. The contents are read before the
    // lock is let go, since the waiting run may empty the file the moment it gets the lock.
    std::thread ending([&] {
        std::this_thread::sleep_for(200ms);
        seenMeanwhile = scratch.contents("autograf.dat");
        other.end();
    });
    CountingWatcher watcher;
    files.watchLockWaits(&watcher);
    files.openDataFile("O", 2, "autograf.dat", 128);
    // seenMeanwhile is a plain string written by the thread, so it may be read only after the
    // join.
    ending.join();
    EXPECT_EQ(seenMeanwhile, previousRun) << "the waiting run emptied the other run's file";
    EXPECT_EQ(scratch.contents("autograf.dat"), "");
    EXPECT_EQ(watcher.told, std::vector<std::int16_t>{2}) << "told once, however long the wait";
    // The wait sleeps until the other run lets the lock go: the lock is
    // tried once before the wait and once after it, not on and on.
    EXPECT_EQ(faults.lockWaits(), 1u);
    EXPECT_EQ(faults.count(CallKind::lock), 2u);
}

TEST_F(DataFilesTest, ABreakOrATerminationInTheLockWaitEndsTheRunWithTheFileUntouched) {
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    for (const bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "a termination" : "a Break");
        scratch.put("autograf.dat", previousRun);
        OtherRun other(scratch.pathOf("autograf.dat"));
        KeysTerminal notice;
        notice.keys = keys[0];
        host::WaitService waits(&notice);
        host::FaultInjectingFileSystem injector{real};
        ArrayPool localPool;
        DataFiles local(injector, localPool, &waits);
        // A real SIGTERM through the program's own handler, which wakes the
        // wait as it would in a run.
        if (terminate) host::installHandlers(host::SignalUse::batch);
        const std::size_t descriptorsBefore = openDescriptors();
        std::thread typist([&] {
            std::this_thread::sleep_for(100ms);
            if (terminate) {
                ::kill(::getpid(), SIGTERM);
            } else {
                [[maybe_unused]] const ssize_t n = ::write(keys[1], &breakKey, 1);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        bool stopped = false, terminated = false;
        // A wait that misses the Break or the signal ends when the other run
        // lets its lock go after a few seconds, and fails below.
        testing::Watchdog watchdog(5s, [&] { other.end(); });
        try {
            local.openDataFile("O", 2, "autograf.dat", 128);
        } catch (const RunStopped&) {
            stopped = true;
        } catch (const host::RunTerminated&) {
            terminated = true;
        }
        typist.join();
        EXPECT_FALSE(watchdog.dismiss()) << "the wait went on until the other run let its lock go";
        EXPECT_EQ(stopped, !terminate);
        EXPECT_EQ(terminated, terminate);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(scratch.contents("autograf.dat"), previousRun);
        EXPECT_EQ(injector.count(CallKind::truncate), 0u);
        EXPECT_EQ(local.openFileCount(), 0u);
        EXPECT_EQ(localPool.textUsed(), 0u);
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
        if (terminate) host::restoreHandlers();
        host::clearRequests();
    }
    ::close(keys[0]);
    ::close(keys[1]);
}

// Where no thread can wait for the lock (no descriptors left for its pipe),
// the open tries the lock again after each retry's sleep: still told once.
TEST_F(DataFilesTest, AWaitThatRetriesTellsOfItOnce) {
    scratch.put("autograf.dat", previousRun);
    OtherRun other(scratch.pathOf("autograf.dat"));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest = ::dup(0);
    ::close(lowest);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowest + 1);   // the output's descriptor, and no pipe
    CountingWatcher watcher;
    files.watchLockWaits(&watcher);
    // The thread ends only once the limit is back: its end, too, is checked
    // by the sanitizers through a pipe.
    std::latch running(1), restored(1);
    std::thread ending([&] {
        running.count_down();
        std::this_thread::sleep_for(300ms);
        other.end();
        restored.wait();
    });
    running.wait();
    testing::Watchdog watchdog(5s, [&] { other.end(); });
    // Each call of the wait made once while there are descriptors: the
    // sanitizers check a virtual call's object the first time through a pipe.
    host::FileSystem& calls = faults;
    const std::string warm = scratch.pathOf("warm.dat");
    const host::OpenResult warmed = calls.createFile(host::FileName{warm, warm, true}, host::Access::write);
    calls.lockFile(warmed.handle);
    calls.waitForLock(warmed.handle, -1);
    calls.truncateFile(warmed.handle, 0);
    calls.identityOf(warmed.handle);
    calls.close(warmed.handle);
    static_cast<LockWaitWatcher&>(watcher).waitingForLock(0);
    watcher.told.clear();
    const std::size_t lockTries = faults.count(CallKind::lock);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    files.openDataFile("O", 2, "autograf.dat", 128);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    restored.count_down();
    ending.join();
    EXPECT_FALSE(watchdog.dismiss());
    EXPECT_GE(faults.count(CallKind::lock) - lockTries, 3u) << "the wait did not retry: a thread waited after all";
    EXPECT_EQ(watcher.told, std::vector<std::int16_t>{2}) << "told once, however many retries";
    EXPECT_EQ(scratch.contents("autograf.dat"), "");
    files.closeAllFiles();
}

TEST_F(DataFilesTest, TheFailuresOfTheLockAndOfTheEmptyingAreThoseOfAnyCall) {
    // One row makes the first `call` of its kind give `status`, then states the error raised and
    // what remains of the file.
    struct Case {
        const char* what;
        CallKind call;
        host::SystemStatus status;
        ErrorCode expected;
        const char* left;  // the file afterwards
    };
    // Rows expecting code::none pass only if the call is made again after the injected result. The
    // last row expects an error and an emptied file together: its status has a device error but
    // dosError 0, unlike the write-protected row, which has both and keeps the file.
    const std::vector<Case> cases = {
        {"lock: invalid handle", CallKind::lock, dosFailure(host::dos::invalidHandle), code::deviceFault, "kept"},
        {"lock: a device error", CallKind::lock, deviceFailure(host::device::generalFailure), code::deviceIoError,
         "kept"},
        {"lock: interrupted, then taken", CallKind::lock, interrupted(), code::none, "emptied"},
        {"lock: held by another once", CallKind::lock, {0, host::noDeviceError, false, true}, code::none, "emptied"},
        {"emptying: access denied", CallKind::truncate, dosFailure(host::dos::accessDenied), code::accessError,
         "kept"},
        {"emptying: write-protected", CallKind::truncate, deviceFailure(host::device::writeProtected),
         code::writeProtected, "kept"},
        {"emptying: interrupted, then done", CallKind::truncate, interrupted(), code::none, "emptied"},
        {"emptying: a device error signalled", CallKind::truncate, deviceSignalled(host::device::notReady),
         code::diskNotReady, "emptied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch.put("autograf.dat", previousRun);
        host::FaultInjectingFileSystem injector{real};
        ArrayPool localPool;
        DataFiles local(injector, localPool);
        const std::size_t descriptorsBefore = openDescriptors();
        // Only call number 1 of this kind is affected, so a repeated call reaches the real file
        // system.
        injector.inject(c.call, 1, c.status);
        EXPECT_EQ(codeOf([&] { local.openDataFile("O", 2, "autograf.dat", 128); }), c.expected);
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        EXPECT_EQ(scratch.contents("autograf.dat"), std::string(c.left) == "kept" ? previousRun : "");
        if (c.expected != code::none) {
            // After a failed open the list entry, the text space, the descriptor and the lock must
            // all be gone, or a later open would meet the remains.
            EXPECT_EQ(local.openFileCount(), 0u);
            EXPECT_EQ(localPool.textUsed(), 0u);
            EXPECT_EQ(openDescriptors(), descriptorsBefore) << "the handle was not closed";
            EXPECT_FALSE(lockedByAnother(scratch.pathOf("autograf.dat"))) << "a failed open kept its lock";
        }
        // Closes the files of the rows that succeeded, before the next row puts its file in the
        // same place.
        local.closeAllFiles();
    }
}

// The opened files themselves are compared, after the lock and before the
// emptying: an output that is the input by a link, or by a name that has come
// to stand for it since (a link changed while the run looked), is refused
// with both files as they were; a device that is both is written as it is.
TEST_F(DataFilesTest, AnOutputThatIsTheInputOnceOpenedIsRefusedBeforeItIsEmptied) {
    const std::string series = "1,2,3,4";
    using Kind = DataFileName::Kind;
    struct Case {
        const char* what;
        DataFileName input;
        DataFileName output;
        const char* linkTo;                // where "link" stands at first
        std::function<void()> meanwhile;   // during the output's open
        bool refused;
    };
    const auto linkToTheInput = [&] {
        std::filesystem::remove(scratch.pathOf("link"));
        std::filesystem::create_symlink("autocor.dat", scratch.pathOf("link"));
    };
    const std::vector<Case> cases = {
        {"a hard link", {"autocor.dat"}, {"autograf.dat"}, "other.out",
         [&] {
             std::filesystem::create_hard_link(scratch.pathOf("autocor.dat"), scratch.pathOf("autograf.dat"));
         },
         true},
        {"a symbolic link, as given", {"autocor.dat"}, {"link", Kind::given}, "autocor.dat", {}, true},
        {"a link that comes to stand for the input", {"autocor.dat"}, {"link", Kind::given}, "other.out",
         linkToTheInput, true},
        {"another file", {"autocor.dat"}, {"link", Kind::given}, "other.out", {}, false},
        {"the null device, read and written", {"/dev/null", Kind::given}, {"/dev/null", Kind::given},
         "other.out", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch.put("autocor.dat", series);
        scratch.put("other.out", previousRun);
        std::filesystem::remove(scratch.pathOf("autograf.dat"));
        std::filesystem::remove(scratch.pathOf("link"));
        std::filesystem::create_symlink(c.linkTo, scratch.pathOf("link"));
        host::FaultInjectingFileSystem names{real};
        ArrayPool localPool;
        DataFiles run(names, localPool);
        run.openDataFile("I", 1, c.input, 128);
        const std::size_t descriptorsBefore = openDescriptors();
        if (c.meanwhile) names.inject(CallKind::create, 1, host::SystemStatus{}, c.meanwhile);
        try {
            run.openDataFile("O", 2, c.output, 128);
            EXPECT_FALSE(c.refused) << "not refused";
        } catch (const SameFileRefused& refused) {
            EXPECT_TRUE(c.refused) << "refused";
            EXPECT_EQ(refused.fileNumber, 2);
            EXPECT_EQ(refused.inputFileNumber, 1);
            EXPECT_EQ(refused.name, std::string(c.output.text));
            EXPECT_EQ(run.openFileCount(), 1u);
            EXPECT_EQ(openDescriptors(), descriptorsBefore) << "the output's handle was not closed";
            EXPECT_EQ(names.count(CallKind::truncate), 0u);
        }
        if (c.input.kind == Kind::program) {
            EXPECT_EQ(scratch.contents("autocor.dat"), series);
            EXPECT_EQ(run.readNumber(1), 1.0L) << "the input reads on";
            EXPECT_EQ(scratch.contents("other.out"), c.refused ? previousRun : "");
        }
        run.closeAllFiles();
    }
}

TEST_F(DataFilesTest, AnOutputThatIsNoRegularFileIsNeitherLockedNorEmptied) {
    scratch.put("autograf.dat", previousRun);
    // The injector now presents the files as not regular, although a real file with contents lies
    // beneath. That is why the last check can tell whether it was emptied.
    faults.actAsPipe(128);
    files.openDataFile("O", 2, "autograf.dat", 128);
    files.openDataFile("O", 3, "NULL:", 128);
    EXPECT_EQ(faults.count(CallKind::lock), 0u);
    EXPECT_EQ(faults.count(CallKind::truncate), 0u);
    EXPECT_EQ(scratch.contents("autograf.dat"), previousRun);
}

}  // namespace
}  // namespace autocor::testing
