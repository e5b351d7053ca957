// The program's waits: the one poll (what wakes it, what does not, and that
// it sleeps), and the service over it (the Break from either source taken
// once, the request to end, the terminal's keys watched only where asked).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "host/files/posix_file_system.h"
#include "host/process/poll.h"
#include "host/process/signals.h"
#include "host/wait_service.h"

namespace autocor::host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pipe of the test's, closed at the end; `fill` leaves no room in it.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void put(char byte = 'x') const { ASSERT_EQ(::write(write, &byte, 1), 1); }
    void fill() const {
        const std::string block(4096, 'x');
        while (::write(write, block.data(), block.size()) > 0) {
        }
    }
};

std::chrono::milliseconds processorTime() {
    rusage used{};
    ::getrusage(RUSAGE_THREAD, &used);
    const auto micros = [](const timeval& t) { return std::chrono::microseconds(t.tv_sec * 1000000 + t.tv_usec); };
    return std::chrono::duration_cast<std::chrono::milliseconds>(micros(used.ru_utime) + micros(used.ru_stime));
}

class AwaitAnyTest : public ::testing::Test {
protected:
    void SetUp() override { clearRequests(); }
    void TearDown() override {
        restoreHandlers();
        clearRequests();
    }
};

// Each row: what is watched and made ready, and what the wait must say. A
// wait that misses its descriptor runs into its own bound of 2 s and fails
// by the flags it gives.
TEST_F(AwaitAnyTest, EachWatchedDescriptorWakesItAndNamesItself) {
    Pipe keys, output, input, full;
    keys.put();
    input.put();
    full.fill();
    struct Case {
        const char* what;
        Watch watch;
        Woken expected;
    };
    const Case cases[] = {
        {"keys typed", {.keys = keys.read, .signals = false, .timeoutMs = 2000}, {.keys = true}},
        {"room for a frame", {.frames = output.write, .signals = false, .timeoutMs = 2000}, {.frames = true}},
        {"a file to read", {.file = input.read, .signals = false, .timeoutMs = 2000}, {.file = true}},
        {"a file to write", {.file = output.write, .fileWrites = true, .signals = false, .timeoutMs = 2000},
         {.file = true}},
        {"a file read where only its other end is ready", {.file = output.read, .signals = false, .timeoutMs = 20}, {}},
        {"a full file to write", {.file = full.write, .fileWrites = true, .signals = false, .timeoutMs = 20}, {}},
        {"a full terminal", {.frames = full.write, .signals = false, .timeoutMs = 20}, {}},
        {"nothing watched", {.keys = -1, .frames = -1, .file = -1, .signals = false, .timeoutMs = 20}, {}},
        {"everything at once",
         {.keys = keys.read, .frames = output.write, .file = input.read, .signals = false, .timeoutMs = 2000},
         {.keys = true, .frames = true, .file = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Woken woken = awaitAny(c.watch);
        EXPECT_EQ(woken.keys, c.expected.keys);
        EXPECT_EQ(woken.frames, c.expected.frames);
        EXPECT_EQ(woken.file, c.expected.file);
        EXPECT_FALSE(woken.signal);
        EXPECT_FALSE(woken.failed);
    }
}

TEST_F(AwaitAnyTest, ASignalWakesItThroughTheSelfPipeOnlyWhenTheSignalsAreWatched) {
    installHandlers(SignalUse::dialogue);
    ::raise(SIGWINCH);
    Woken woken = awaitAny({.signals = false, .timeoutMs = 20});
    EXPECT_FALSE(woken.signal) << "the self-pipe is not watched";
    woken = awaitAny({.timeoutMs = 2000});
    EXPECT_TRUE(woken.signal);
    woken = awaitAny({.timeoutMs = 2000});
    EXPECT_TRUE(woken.signal) << "the wait leaves the self-pipe full for its caller";
    drainWakeups();
    woken = awaitAny({.timeoutMs = 20});
    EXPECT_FALSE(woken.signal);
}

// A descriptor that comes ready later: the wait sleeps until then (no
// processor time to speak of) and wakes at once when it does.
TEST_F(AwaitAnyTest, TheWaitSleepsUntilItsDescriptorIsReady) {
    Pipe input;
    std::thread writer([&] {
        std::this_thread::sleep_for(300ms);
        input.put();
    });
    const auto start = Clock::now();
    const auto usedBefore = processorTime();
    const Woken woken = awaitAny({.file = input.read, .signals = false, .timeoutMs = 3000});
    const auto used = processorTime() - usedBefore;
    const auto waited = Clock::now() - start;
    writer.join();
    EXPECT_TRUE(woken.file);
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 2500ms) << "woken by its bound, not by the descriptor";
    EXPECT_LT(used, 30ms) << "the wait used the processor";
}

// The terminal's side, recording what the service asks of it.
class RecordingSide final : public TerminalSide {
public:
    std::optional<Key> nextKey() override {
        ++keyWaits;
        return Key::character('k');
    }
    void takeTypedKeys() override { ++looks; }
    void discardWaiting() noexcept override { ++discards; }
    bool takeBreakKey() noexcept override { return std::exchange(breakTyped, false); }
    int keysDescriptor() const noexcept override { return keys; }
    void showWhole() override { ++shown; }
    void keepUp() override { ++keptUp; }
    void serveWakeUp(bool keysTyped) override {
        ++served;
        lastKeysTyped = keysTyped;
    }

    bool breakTyped = false;
    int keys = -1;
    int keyWaits = 0, looks = 0, discards = 0, shown = 0, keptUp = 0, served = 0;
    bool lastKeysTyped = false;
};

class WaitServiceTest : public ::testing::Test {
protected:
    void SetUp() override { clearRequests(); }
    void TearDown() override { clearRequests(); }
    RecordingSide side;
    WaitService waits{&side};
};

TEST_F(WaitServiceTest, ABreakFromEitherSourceIsTakenOnceAndAStartForgetsIt) {
    struct Case {
        const char* what;
        bool signalled;
        bool typed;
    };
    for (const Case c : {Case{"SIGINT", true, false}, Case{"the Break key", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.what);
        if (c.signalled) note(Request::breakKey);
        side.breakTyped = c.typed;
        EXPECT_TRUE(waits.takeBreak());
        EXPECT_FALSE(waits.takeBreak()) << "taken once, from both sources";
        EXPECT_FALSE(noted(Request::breakKey));
        EXPECT_FALSE(side.breakTyped);

        if (c.signalled) note(Request::breakKey);
        side.breakTyped = c.typed;
        waits.startRun();
        EXPECT_FALSE(waits.takeBreak()) << "a new run starts with no Break";
    }
}

TEST_F(WaitServiceTest, ANotedBreakOvertakesTheKeyWait) {
    EXPECT_EQ(waits.nextKey(), Key::character('k'));
    note(Request::breakKey);
    EXPECT_EQ(waits.nextKey(), std::nullopt);
    EXPECT_EQ(side.keyWaits, 1) << "the terminal was not asked while a Break was noted";
    EXPECT_TRUE(noted(Request::breakKey)) << "the key wait only looks; the Break check takes it";
    WaitService none;
    clear(Request::breakKey);
    EXPECT_EQ(none.nextKey(), std::nullopt) << "no terminal, no keys";
}

TEST_F(WaitServiceTest, ARequestToEndIsThrownWithItsSignalAtEveryWaitStep) {
    EXPECT_NO_THROW(waits.checkTermination());
    noteTermination(SIGHUP);
    noteTermination(SIGTERM);   // the first one stays
    const auto signalOf = [](auto&& step) {
        try {
            step();
        } catch (const RunTerminated& terminated) {
            return terminated.signal;
        }
        return 0;
    };
    EXPECT_EQ(signalOf([&] { waits.checkTermination(); }), SIGHUP);
    EXPECT_EQ(signalOf([&] { waits.beforeWait(); }), SIGHUP);
    EXPECT_EQ(signalOf([&] { waits.betweenSteps(); }), SIGHUP);
    EXPECT_EQ(signalOf([&] { waits.afterInterruption(); }), SIGHUP);
    EXPECT_EQ(side.shown, 1) << "the screen goes out before the request is honoured";
    EXPECT_EQ(side.keptUp, 1);
    EXPECT_EQ(side.served, 0) << "after an interruption the request to end comes first";
}

// A data file's wait watches the terminal's keys only where the caller asks
// (while reading), and serves the terminal with what woke it. The file is
// ready in the rows that do not watch the keys, so no row can hang.
TEST_F(WaitServiceTest, AFileWaitWatchesTheKeysOnlyWhereAskedAndServesTheWakeUp) {
    PosixFileSystem files;
    Pipe keys, input;
    keys.put();
    side.keys = keys.read;

    EXPECT_FALSE(waits.awaitFile(files, input.read, Access::read, true)) << "woken by the keys, the file not ready";
    EXPECT_EQ(side.served, 1);
    EXPECT_TRUE(side.lastKeysTyped);

    input.put();
    EXPECT_TRUE(waits.awaitFile(files, input.read, Access::read, false));
    EXPECT_EQ(side.served, 2);
    EXPECT_FALSE(side.lastKeysTyped) << "the keys are not watched while writing";

    WaitService none;
    EXPECT_TRUE(none.awaitFile(files, input.read, Access::read, true)) << "without a terminal: the file alone";
}

}  // namespace
}  // namespace autocor::host
