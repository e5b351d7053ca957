// The terminal on a real pseudo-terminal whose calls fail, through the seam
// of its calls (host/terminal/terminal_calls.h): the give-back made again
// until the settings found are back, a failed write, read or change of the
// settings that ends the key wait as a hang-up does and is kept for the
// words, the hand-back's bytes sent whatever failed before, and an
// interrupted call that is no failure. (The whole program meets the same
// faults from outside in tests/e2e/terminal_faults_test.py.)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/process/signals.h"
#include "host/terminal/terminal.h"
#include "tests/host/terminal/key_within.h"
#include "tests/host/terminal/terminal_pty.h"
#include "tests/host/terminal/test_grid.h"

namespace autocor::host {
namespace {

using testing::TestGrid;

// The terminal's calls, the `number`-th of one kind failing with `error`
// (every one from it on when `onward`); each kind counted from 1.
class FaultyCalls final : public TerminalCalls {
public:
    enum class Kind { setAttributes, read, write };

    FaultyCalls() = default;
    FaultyCalls(Kind kind, int number, int error, bool onward = false)
        : kind_(kind), number_(number), error_(error), onward_(onward) {}

    int setAttributes(int descriptor, const termios& settings) noexcept override {
        if (fails(Kind::setAttributes)) return -1;
        return TerminalCalls::setAttributes(descriptor, settings);
    }
    ssize_t read(int descriptor, void* bytes, std::size_t count) noexcept override {
        if (fails(Kind::read)) return -1;
        return TerminalCalls::read(descriptor, bytes, count);
    }
    ssize_t write(int descriptor, const void* bytes, std::size_t count) noexcept override {
        if (fails(Kind::write)) return -1;
        return TerminalCalls::write(descriptor, bytes, count);
    }

    int made(Kind kind) const noexcept { return made_[static_cast<int>(kind)]; }

private:
    bool fails(Kind kind) noexcept {
        const int number = ++made_[static_cast<int>(kind)];
        if (kind != kind_ || number < number_ || (number > number_ && !onward_)) return false;
        errno = error_;
        return true;
    }

    Kind kind_ = Kind::read;
    int number_ = 0;   // 0: none fails
    int error_ = 0;
    bool onward_ = false;
    int made_[3] = {};
};

using Kind = FaultyCalls::Kind;

// A clock that stands still: a frame goes out at once when none is on its
// way, and the writes come in the same order on every machine.
class StillClock final : public Clock {
public:
    std::int64_t milliseconds() const noexcept override { return 1000; }
};

// What the end sends with the built-in sequences: attributes and scroll
// region reset, the cursor at (row, column), on to a fresh line unless it
// stands at the start of an empty row, shown.
std::string handBackBytes(int row, int column, bool freshLine = true) {
    return "\x1b[0m\x1b[r\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H" +
           (freshLine ? "\r\n" : "") + "\x1b[?25h";
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class TerminalFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AUTOCOR_SKIP_WITHOUT_PTY();
        clearRequests();
    }
    void TearDown() override {
        disarmLastResortRestore();
        clearRequests();
    }

    // The terminal on a new pty through `calls` (no byte left over from a
    // case before), taken over with the cursor report typed ahead; what the
    // take-over sent is read away.
    std::unique_ptr<Terminal> takenOver(FaultyCalls& calls) {
        clearRequests();
        pty_ = std::make_unique<Pty>(80, 25);
        original_ = pty_->settings();
        std::string reason;
        auto terminal = Terminal::openDescriptor(pty_->slave, reason, clock_, TerminalControl(), calls);
        EXPECT_NE(terminal, nullptr) << reason;
        if (!terminal) return nullptr;
        pty_->typeAhead("\x1b[1;1R");
        terminal->takeOver();
        pty_->output();
        return terminal;
    }

    std::optional<Key> keyWithin(Terminal& terminal) { return host::keyWithin(terminal, *pty_); }

    // The pty of the last takenOver, and its settings before.
    std::unique_ptr<Pty> pty_;
    termios original_{};
    StillClock clock_;
};

// The give-back's change fails once: it is made again, and the settings
// found are back, with the hand-back's bytes before them.
TEST_F(TerminalFaultsTest, TheGiveBackIsMadeAgainUntilTheSettingsAreBack) {
    for (const int error : {EINTR, EIO, ENOMEM}) {
        SCOPED_TRACE(std::strerror(error));
        FaultyCalls calls(Kind::setAttributes, 2, error);   // 1: the take-over
        auto terminal = takenOver(calls);
        ASSERT_NE(terminal, nullptr);
        ASSERT_FALSE(sameSettings(original_, pty_->settings()));
        TestGrid grid;
        terminal->handBack(grid.frame(3, 4, false));
        EXPECT_TRUE(sameSettings(original_, pty_->settings()));
        EXPECT_EQ(pty_->output(), handBackBytes(3, 4));
        EXPECT_EQ(calls.made(Kind::setAttributes), 3);
        EXPECT_EQ(terminal->failure(), 0) << "a change made on a later try is no failure";
        clearRequests();
    }
}

// A change that fails every time is tried three times, then kept as the
// failure; the hand-back's bytes go out all the same.
TEST_F(TerminalFaultsTest, AGiveBackThatKeepsFailingIsTheTerminalsFailure) {
    FaultyCalls calls(Kind::setAttributes, 2, EIO, true);
    auto terminal = takenOver(calls);
    ASSERT_NE(terminal, nullptr);
    TestGrid grid;
    terminal->handBack(grid.frame(3, 4, false));
    EXPECT_EQ(pty_->output(), handBackBytes(3, 4));
    EXPECT_EQ(calls.made(Kind::setAttributes), 1 + 3);
    EXPECT_EQ(terminal->failure(), EIO);
}

// A write of the terminal fails: the key wait ends at once with the request
// to end by SIGHUP (the run never waits at a prompt it did not draw), the
// failure is kept, and the hand-back draws the grid whole again, then sends
// its bytes and gives the settings back. The writes: the cursor query, the
// take-over's clear, a frame presented, the frame before the key wait.
TEST_F(TerminalFaultsTest, AFailedWriteEndsTheKeyWaitAndTheHandBackStillGoesOut) {
    for (const int failing : {1, 2, 3, 4}) {
        for (const int error : {EIO, ENOMEM}) {
            SCOPED_TRACE("write " + std::to_string(failing) + ": " + std::strerror(error));
            FaultyCalls calls(Kind::write, failing, error);
            auto terminal = takenOver(calls);
            ASSERT_NE(terminal, nullptr);
            TestGrid grid;
            grid.put(0, 0, Cell{'N', normalAttribute});
            terminal->present(grid.frame(1, 0, false));
            grid.put(1, 0, Cell{'?', normalAttribute});
            grid.frame(1, 2, true);
            terminal->present(grid.frame());
            EXPECT_EQ(keyWithin(*terminal), std::nullopt);
            EXPECT_EQ(termination(), SIGHUP);
            EXPECT_EQ(terminal->failure(), error);
            pty_->output();
            terminal->handBack(grid.frame());
            const std::string sent = pty_->output();
            if (failing > 1) {   // the cursor query's failure left the frames alone
                EXPECT_NE(sent.find("\x1b[2J"), std::string::npos) << "the grid drawn whole again";
                EXPECT_NE(sent.find("\x1b[2;1H?"), std::string::npos) << "the grid drawn whole again";
            }
            EXPECT_TRUE(endsWith(sent, handBackBytes(1, 2))) << sent;
            EXPECT_TRUE(sameSettings(original_, pty_->settings()));
            clearRequests();
        }
    }
}

// The write of the hand-back itself fails: its own bytes are tried once more.
TEST_F(TerminalFaultsTest, AFailedHandBackIsSentAgain) {
    for (const bool onward : {false, true}) {
        SCOPED_TRACE(onward ? "every write from the hand-back on" : "the hand-back's write");
        FaultyCalls calls(Kind::write, 4, EIO, onward);
        auto terminal = takenOver(calls);
        ASSERT_NE(terminal, nullptr);
        TestGrid grid;
        grid.put(0, 0, Cell{'N', normalAttribute});
        terminal->present(grid.frame(1, 0, false));   // write 3
        pty_->output();
        grid.put(1, 0, Cell{'x', normalAttribute});
        terminal->handBack(grid.frame(1, 1, false));   // write 4 fails
        EXPECT_EQ(pty_->output(), onward ? "" : handBackBytes(1, 1));
        EXPECT_EQ(calls.made(Kind::write), 5);
        EXPECT_EQ(terminal->failure(), EIO);
        EXPECT_TRUE(sameSettings(original_, pty_->settings()));
        clearRequests();
    }
}

// A read of the keys fails: the terminal's failure, and the key wait ends.
// A hang-up that makes the read fail is a hang-up: no failure is kept.
TEST_F(TerminalFaultsTest, AFailedReadIsAFailureAndAHangUpIsNone) {
    {
        FaultyCalls calls(Kind::read, 2, EIO);   // 1: the cursor report
        auto terminal = takenOver(calls);
        ASSERT_NE(terminal, nullptr);
        pty_->type("7");
        EXPECT_EQ(keyWithin(*terminal), std::nullopt);
        EXPECT_EQ(termination(), SIGHUP);
        EXPECT_EQ(terminal->failure(), EIO);
        EXPECT_EQ(terminal->keysDescriptor(), -1) << "a lost terminal is read no more";
        EXPECT_EQ(keyWithin(*terminal), std::nullopt);
        terminal->handBack(TestGrid().frame());
        EXPECT_TRUE(sameSettings(original_, pty_->settings()));
    }
    clearRequests();
    FaultyCalls none;
    auto terminal = takenOver(none);
    ASSERT_NE(terminal, nullptr);
    ::close(pty_->master);
    pty_->master = -1;
    EXPECT_EQ(keyWithin(*terminal), std::nullopt);
    EXPECT_EQ(termination(), SIGHUP);
    EXPECT_EQ(terminal->failure(), 0);
    terminal->handBack(TestGrid().frame());
    EXPECT_EQ(terminal->failure(), 0) << "a hung-up terminal's writes and settings fail as a hang-up";
}

// The take-over's change fails: the dialogue cannot run in the terminal's
// own settings, so it is the failure that ends the run; the hand-back still
// sends its bytes.
TEST_F(TerminalFaultsTest, AFailedTakeOverEndsTheRun) {
    FaultyCalls calls(Kind::setAttributes, 1, EIO);
    auto terminal = takenOver(calls);
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(termination(), SIGHUP);
    EXPECT_EQ(terminal->failure(), EIO);
    EXPECT_EQ(keyWithin(*terminal), std::nullopt);
    terminal->handBack(TestGrid().frame(0, 0, false));
    EXPECT_TRUE(endsWith(pty_->output(), "\x1b[0m\x1b[r\x1b[1;1H\x1b[?25h"));
    EXPECT_TRUE(sameSettings(original_, pty_->settings()));
}

// An interrupted call is made again: no failure, the key typed arrives, the
// settings go and come back.
TEST_F(TerminalFaultsTest, AnInterruptedCallIsNoFailure) {
    for (const Kind kind : {Kind::setAttributes, Kind::read, Kind::write}) {
        for (const int number : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ", call " + std::to_string(number));
            FaultyCalls calls(kind, number, EINTR);
            auto terminal = takenOver(calls);
            ASSERT_NE(terminal, nullptr);
            TestGrid grid;
            grid.put(0, 0, Cell{'N', normalAttribute});
            terminal->present(grid.frame(1, 0, true));
            pty_->type("7");
            EXPECT_EQ(keyWithin(*terminal), Key::character('7'));
            terminal->handBack(grid.frame());
            EXPECT_TRUE(endsWith(pty_->output(), handBackBytes(1, 0, false)));
            EXPECT_TRUE(sameSettings(original_, pty_->settings()));
            EXPECT_EQ(terminal->failure(), 0);
            EXPECT_EQ(termination(), 0);
        }
    }
}

}  // namespace
}  // namespace autocor::host
