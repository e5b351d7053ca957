// The frames on a real pseudo-terminal whose reader stalls, through the seam
// of the terminal's calls (host/terminal/terminal_calls.h): a frame the
// terminal takes only part of stays on its way, and the changes made
// meanwhile follow it in a frame of their own before a wait, so that the
// bytes played on a screen model leave exactly the last grid; a wait for
// room that fails ends the writing as the terminal's failure instead of
// turning into a spin.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host/process/signals.h"
#include "host/terminal/terminal.h"
#include "tests/host/terminal/terminal_pty.h"
#include "tests/host/terminal/test_grid.h"
#include "tests/host/terminal/vt_model.h"

namespace autocor::host {
namespace {

using testing::TestGrid;
using testing::VtModel;

// The terminal's calls, its reader stalling at the test's word: while
// stalled, the writes take what room is left (part of a write, then
// EAGAIN), and each wait for room gives `perWait` bytes more, or fails with
// the error set. A writer that ignored failed waits would spin: after
// `spinLimit` of them in a row the reader wakes for good, so that the test
// ends and says so by the count of waits.
class StallingCalls final : public TerminalCalls {
public:
    static constexpr std::size_t unlimited = SIZE_MAX;
    static constexpr int spinLimit = 1000;

    // From now on the terminal takes `room` bytes, then `perWait` more at
    // each wait for room.
    void stall(std::size_t room, std::size_t perWait = unlimited) noexcept {
        room_ = room;
        perWait_ = perWait;
    }
    // The reader takes `bytes` more (it read the terminal's buffer).
    void takeMore(std::size_t bytes) noexcept { room_ = bytes == unlimited ? unlimited : room_ + bytes; }
    // From now on every wait for room fails with `error`.
    void failWaits(int error) noexcept { waitError_ = error; }
    void heal() noexcept {
        room_ = unlimited;
        waitError_ = 0;
    }
    int waits() const noexcept { return waits_; }

    ssize_t write(int descriptor, const void* bytes, std::size_t count) noexcept override {
        if (room_ == 0) {
            errno = EAGAIN;
            return -1;
        }
        const ssize_t taken = TerminalCalls::write(descriptor, bytes, std::min(count, room_));
        if (taken > 0 && room_ != unlimited) room_ -= static_cast<std::size_t>(taken);
        return taken;
    }

    Woken awaitAny(const Watch& watch) noexcept override {
        ++waits_;
        if (waitError_ != 0) {
            if (++failedInARow_ < spinLimit) return Woken{.failed = true, .error = waitError_};
            heal();
        }
        failedInARow_ = 0;
        takeMore(perWait_);
        return TerminalCalls::awaitAny(watch);
    }

private:
    std::size_t room_ = unlimited;
    std::size_t perWait_ = unlimited;
    int waitError_ = 0;
    int waits_ = 0;
    int failedInARow_ = 0;
};

// A clock that stands still: after a frame, the next waits for a wait
// (the frame interval never passes), and the writes come in the same order
// on every machine.
class StillClock final : public Clock {
public:
    std::int64_t milliseconds() const noexcept override { return 1000; }
};

// Whether the screen shows the grid's cells, cell for cell and colour for
// colour (the terminal is as large as the grid).
::testing::AssertionResult showsCells(const VtModel& screen, TestGrid& grid) {
    for (int row = 0; row < gridRows; ++row) {
        for (int column = 0; column < maxGridWidth; ++column) {
            const Cell cell = grid.at(row, column);
            const testing::ModelCell expected = testing::modelCellOf(cell.character, cell.attribute);
            if (screen.at(row, column) == expected) continue;
            return ::testing::AssertionFailure() << "at " << row << ", " << column << ": " << screen.at(row, column)
                                                 << " for " << expected << "; row " << row << " reads \""
                                                 << screen.rowText(row) << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

// The same, and the cursor shown as the grid says, where it has it (a
// hidden cursor stands anywhere).
::testing::AssertionResult shows(const VtModel& screen, TestGrid& grid) {
    if (auto cells = showsCells(screen, grid); !cells) return cells;
    if (screen.cursorVisible() != grid.cursorShown ||
        (grid.cursorShown && (screen.cursorRow() != grid.cursorRow || screen.cursorColumn() != grid.cursorColumn))) {
        return ::testing::AssertionFailure() << "the cursor at " << screen.cursorRow() << ", "
                                             << screen.cursorColumn() << (screen.cursorVisible() ? " shown" : "")
                                             << " for " << grid.cursorRow << ", " << grid.cursorColumn
                                             << (grid.cursorShown ? " shown" : "");
    }
    return ::testing::AssertionSuccess();
}

void putText(TestGrid& grid, int row, int column, const std::string& text, std::uint8_t attribute = normalAttribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        grid.put(row, column + static_cast<int>(i), Cell{static_cast<std::uint8_t>(text[i]), attribute});
    }
}

// Frame A: a screen of the dialogue, long enough to be taken in parts.
void drawFrameA(TestGrid& grid) {
    grid.blank();
    putText(grid, 0, 0, "frame A, on its way to the terminal");
    for (int row = 2; row < 12; ++row) putText(grid, row, 4, "row " + std::to_string(row) + " of frame A", 0x1e);
    putText(grid, 23, 0, "S= 1 ");
    grid.frame(11, 20, true);
}

// Frame B: changes made while A is on its way: cells rewritten, the window
// scrolled, a new last line, the cursor moved.
void drawFrameB(TestGrid& grid) {
    putText(grid, 0, 0, "frame B");
    putText(grid, 5, 10, "B", 0x4f);
    grid.scroll();
    putText(grid, 23, 0, "S= 2 ");
    putText(grid, 24, 70, "row 24", 0x70);
    grid.frame(23, 5, true);
}

class FrameWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        AUTOCOR_SKIP_WITHOUT_PTY();
        clearRequests();
    }
    void TearDown() override {
        disarmLastResortRestore();
        clearRequests();
    }

    // The terminal on a new pty through calls_ as set by then, taken over
    // with the cursor report typed ahead; what the take-over sent is played
    // on a new screen.
    std::unique_ptr<Terminal> takenOver() {
        pty_ = std::make_unique<Pty>(80, 25);
        original_ = pty_->settings();
        screen_ = std::make_unique<VtModel>(25, 80);
        std::string reason;
        auto terminal = Terminal::openDescriptor(pty_->slave, reason, clock_, TerminalControl(), calls_);
        EXPECT_NE(terminal, nullptr) << reason;
        if (!terminal) return nullptr;
        pty_->typeAhead("\x1b[1;1R");
        terminal->takeOver();
        play();
        return terminal;
    }

    // What the terminal has been sent since, played on the screen.
    void play() { screen_->feed(pty_->output()); }

    StallingCalls calls_;
    StillClock clock_;
    std::unique_ptr<Pty> pty_;
    termios original_{};
    std::unique_ptr<VtModel> screen_;
};

// Frame A is on its way (the terminal took part of it, or nothing) when the
// grid changes to B; before a wait on a data file the rest of A goes out,
// then B's changes in a frame of their own: the screen shows B exactly. The
// reader wakes at each wait for room, for good or for a few bytes at a time.
TEST_F(FrameWriterTest, ChangesMadeWhileAFrameIsOnItsWayGoOutBeforeTheWait) {
    struct Case {
        std::size_t takenFirst;   // of frame A, before the terminal takes no more
        std::size_t perWait;      // taken at each wait for room
    };
    for (const Case& c : {Case{0, StallingCalls::unlimited}, Case{9, StallingCalls::unlimited}, Case{9, 7},
                          Case{1, 1}}) {
        SCOPED_TRACE("taken first " + std::to_string(c.takenFirst) + ", at each wait " +
                     (c.perWait == StallingCalls::unlimited ? "all" : std::to_string(c.perWait)));
        calls_.heal();
        auto terminal = takenOver();
        ASSERT_NE(terminal, nullptr);
        TestGrid grid;
        drawFrameA(grid);
        calls_.stall(c.takenFirst, c.perWait);
        terminal->present(grid.frame());
        play();
        ASSERT_NE(terminal->frames().waitingDescriptor(), -1) << "frame A is on its way";
        drawFrameB(grid);
        terminal->present(grid.frame());
        EXPECT_EQ(pty_->output(), "") << "the terminal takes nothing without a wait";

        terminal->showWhole();
        play();
        EXPECT_TRUE(shows(*screen_, grid));
        EXPECT_EQ(terminal->frames().waitingDescriptor(), -1) << "nothing left on its way";
        EXPECT_FALSE(screen_->midSequence());
        EXPECT_EQ(terminal->failure(), 0);

        calls_.heal();
        terminal->handBack(grid.frame());
        EXPECT_TRUE(sameSettings(original_, pty_->settings()));
        clearRequests();
    }
}

// The terminal takes the rest of frame A later, when the key wait finds it
// has room; that writing sends A's bytes only (the screen shows A), and B's
// changes go out at the next frame, here the one before a wait on a file.
TEST_F(FrameWriterTest, TheRestOfAFrameTakenLaterIsFollowedByTheChanges) {
    auto terminal = takenOver();
    ASSERT_NE(terminal, nullptr);
    TestGrid a;
    drawFrameA(a);
    TestGrid grid = a;
    calls_.stall(9, 0);
    terminal->present(grid.frame());
    drawFrameB(grid);
    terminal->present(grid.frame());
    play();

    calls_.takeMore(StallingCalls::unlimited);
    terminal->frames().writeSome();
    play();
    EXPECT_TRUE(shows(*screen_, a));
    EXPECT_EQ(terminal->frames().waitingDescriptor(), -1);

    terminal->showWhole();
    play();
    EXPECT_TRUE(shows(*screen_, grid));
    EXPECT_EQ(calls_.waits(), 0) << "the terminal had room for every write";
    terminal->handBack(grid.frame());
    EXPECT_TRUE(sameSettings(original_, pty_->settings()));
}

// The terminal says EAGAIN and the wait for room fails (ENOMEM, or a fault
// of the poll itself): the frame on its way ends there, as after a failed
// write: the terminal's failure, which ends the run as a hang-up does, after
// one wait. The hand-back, with the terminal back, draws the grid whole.
TEST_F(FrameWriterTest, AFailedWaitForRoomEndsAFrameAsTheTerminalsFailure) {
    for (const int error : {ENOMEM, EINVAL}) {
        SCOPED_TRACE(std::strerror(error));
        calls_ = StallingCalls();
        auto terminal = takenOver();
        ASSERT_NE(terminal, nullptr);
        TestGrid grid;
        drawFrameA(grid);
        calls_.stall(0);
        calls_.failWaits(error);
        terminal->present(grid.frame());
        drawFrameB(grid);
        terminal->present(grid.frame());
        terminal->showWhole();
        EXPECT_EQ(calls_.waits(), 1) << "a failed wait ends the writing; the writer does not spin";
        EXPECT_EQ(terminal->failure(), error);
        EXPECT_EQ(termination(), SIGHUP);
        EXPECT_EQ(terminal->frames().waitingDescriptor(), -1) << "nothing more is shown until the hand-back";

        calls_.heal();
        terminal->handBack(grid.frame());
        play();
        EXPECT_TRUE(showsCells(*screen_, grid));
        EXPECT_TRUE(sameSettings(original_, pty_->settings()));
        clearRequests();
    }
}

// The same on the terminal's own (blocking) descriptor, which another
// program may have left non-blocking: the take-over's cursor query says
// EAGAIN and its wait for room fails. The writing ends with the wait's
// errno as the terminal's failure, after one wait (the frame of the
// take-over's clear makes the other).
TEST_F(FrameWriterTest, AFailedWaitForRoomEndsABlockingWrite) {
    for (const int error : {ENOMEM, EINVAL}) {
        SCOPED_TRACE(std::strerror(error));
        calls_ = StallingCalls();
        calls_.stall(0);
        calls_.failWaits(error);
        auto terminal = takenOver();
        ASSERT_NE(terminal, nullptr);
        EXPECT_EQ(calls_.waits(), 2) << "a failed wait ends the writing; the writer does not spin";
        EXPECT_EQ(terminal->failure(), error);
        EXPECT_EQ(termination(), SIGHUP);

        calls_.heal();
        TestGrid grid;
        drawFrameA(grid);
        terminal->handBack(grid.frame());
        play();
        EXPECT_TRUE(showsCells(*screen_, grid));
        EXPECT_TRUE(sameSettings(original_, pty_->settings()));
        clearRequests();
    }
}

}  // namespace
}  // namespace autocor::host
