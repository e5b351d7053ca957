// The terminal layer on a real pseudo-terminal: the size check, the settings
// taken and given back, the sequences written, the gathering of output, the
// key wait with its wake-ups, typed-ahead keys and a hang-up.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "host/process/signals.h"
#include "host/terminal/terminal.h"
#include "tests/host/terminal/key_within.h"
#include "tests/host/terminal/terminal_pty.h"
#include "tests/host/terminal/test_grid.h"
#include "tests/host/terminal/vt_model.h"

namespace autocor::host {
namespace {

using testing::TestGrid;

std::unique_ptr<Terminal> openOn(const Pty& pty, const Clock& clock = monotonicClock()) {
    std::string reason;
    auto terminal = Terminal::openDescriptor(pty.slave, reason, clock);
    EXPECT_NE(terminal, nullptr) << reason;
    return terminal;
}

// The take-over with a cursor report already waiting, so that it does not
// wait for an answer the test gives no one to send.
DisplayStart takeOver(Terminal& terminal, const Pty& pty, std::string_view report = "\x1b[1;1R") {
    pty.typeAhead(report);
    const DisplayStart start = terminal.takeOver();
    pty.output();
    return start;
}


// A clock the test moves on by hand, so that the pace of the frames is seen
// the same on a loaded or an emulated machine.
class SteppedClock final : public Clock {
public:
    std::int64_t milliseconds() const noexcept override { return now_; }
    void step(std::int64_t milliseconds) noexcept { now_ += milliseconds; }

private:
    std::int64_t now_ = 1000;
};

// The signals' requests cleared before and after each test, the handlers
// given back after it.
class SignalRequestsTest : public ::testing::Test {
protected:
    void SetUp() override { clearRequests(); }
    void TearDown() override {
        restoreHandlers();
        clearRequests();
    }
};

// The same on a pseudo-terminal: skipped where the machine has none.
class TerminalTest : public SignalRequestsTest {
protected:
    void SetUp() override {
        AUTOCOR_SKIP_WITHOUT_PTY();
        SignalRequestsTest::SetUp();
    }
};

TEST_F(TerminalTest, TooSmallTerminalsAreRefusedUntouched) {
    for (const auto& [columns, rows] : {std::pair{39, 25}, {80, 23}, {20, 10}}) {
        Pty pty(columns, rows);
        const termios before = pty.settings();
        std::string reason;
        EXPECT_EQ(Terminal::openDescriptor(pty.slave, reason), nullptr);
        EXPECT_NE(reason.find("40 x 24"), std::string::npos) << reason;
        EXPECT_NE(reason.find(std::to_string(columns) + " x " + std::to_string(rows)), std::string::npos) << reason;
        EXPECT_TRUE(sameSettings(before, pty.settings()));
        EXPECT_EQ(pty.output(), "");
    }
    std::string reason;
    const int notATerminal = ::open("/dev/null", O_RDWR);
    EXPECT_EQ(Terminal::openDescriptor(notATerminal, reason), nullptr);
    EXPECT_NE(reason.find("terminal"), std::string::npos);
    ::close(notATerminal);
}

TEST_F(TerminalTest, SmallestAcceptedSizes) {
    for (const auto& [columns, rows] : {std::pair{40, 24}, {80, 25}, {200, 60}}) {
        Pty pty(columns, rows);
        std::string reason;
        auto terminal = Terminal::openDescriptor(pty.slave, reason);
        ASSERT_NE(terminal, nullptr) << reason;
        EXPECT_EQ(terminal->columns(), columns);
        EXPECT_EQ(terminal->rows(), rows);
    }
}

TEST_F(TerminalTest, SettingsForTheDialogueAndBackExactly) {
    Pty pty(80, 25);
    const termios before = pty.settings();
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    const termios during = pty.settings();
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u);
    EXPECT_NE(during.c_lflag & NOFLSH, 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    // No key of the terminal signals the whole process group; only the
    // suspend character stays.
    EXPECT_EQ(during.c_cc[VINTR], _POSIX_VDISABLE);
    EXPECT_EQ(during.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(during.c_cc[VSUSP], before.c_cc[VSUSP]);
    EXPECT_EQ(during.c_cc[VMIN], 1);

    TestGrid grid;
    terminal->handBack(grid.frame(7, 12, false));
    EXPECT_TRUE(sameSettings(before, pty.settings()));
    // Attributes and scroll region reset, the cursor at (7, 12), on to the
    // next line, and shown.
    EXPECT_EQ(pty.output(), "\x1b[0m\x1b[r\x1b[8;13H\r\n\x1b[?25h");
    terminal->handBack(grid.frame());   // once only
    EXPECT_EQ(pty.output(), "");
}

TEST_F(TerminalTest, TakeOverReadsTheCursorAndKeepsKeysTypedAhead) {
    Pty pty(80, 30);
    auto terminal = openOn(pty);
    pty.typeAhead("ab");   // typed before the take-over, in the terminal's own settings
    const DisplayStart start = takeOver(*terminal, pty, "ab\x1b[27;11Rc");
    EXPECT_EQ(start.cursorRow, 26);
    EXPECT_EQ(start.cursorColumn, 10);
    EXPECT_EQ(start.rows, 30);
    EXPECT_EQ(start.columns, 80);
    for (const char expected : std::string("ababc")) EXPECT_EQ(keyWithin(*terminal, pty), Key::character(expected));
}

TEST_F(TerminalTest, TakeOverAsksForTheCursorHidesItAndSetsTheScrollRegion) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    pty.typeAhead("\x1b[3;4R");
    terminal->takeOver();
    EXPECT_EQ(pty.output(), "\x1b[6n\x1b[?25l\x1b[0m\x1b[2J\x1b[1;24r");
}

TEST_F(TerminalTest, ChangesGoOutAsAFrameAtPresent) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    TestGrid grid;
    grid.blank(7);
    for (int column = 0; column < 80; ++column) grid.put(3, column, Cell{'x', 7});
    grid.scroll(7);
    EXPECT_EQ(pty.output(), "");
    terminal->present(grid.frame());
    testing::VtModel screen(25, 80);
    screen.feed(pty.output());
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            EXPECT_EQ(screen.at(row, column), testing::modelCellOf(row == 2 ? 'x' : ' ', 7)) << row << " " << column;
        }
    }
}

// Frames keep their pace: a change right after a frame waits for the next
// one, which a wait for anything brings at once.
TEST_F(TerminalTest, FramesArePacedAndAWaitSendsTheFrameAtOnce) {
    SteppedClock clock;
    Pty pty(80, 25);
    auto terminal = openOn(pty, clock);
    takeOver(*terminal, pty);
    TestGrid grid;
    grid.put(0, 0, Cell{'a', 7});
    terminal->present(grid.frame());
    EXPECT_EQ(pty.output(), "\x1b[1;1Ha");
    grid.put(0, 1, Cell{'b', 7});
    clock.step(15);  // within the frame interval (16 ms) of the last frame
    terminal->present(grid.frame());
    EXPECT_EQ(pty.output(), "");
    terminal->showWhole();
    EXPECT_EQ(pty.output(), "b");
    grid.put(0, 2, Cell{'c', 7});
    terminal->present(grid.frame());
    EXPECT_EQ(pty.output(), "");
    clock.step(15);
    terminal->keepUp();
    EXPECT_EQ(pty.output(), "");
    clock.step(1);  // a frame interval after the frame the wait sent
    terminal->keepUp();
    EXPECT_EQ(pty.output(), "c");
    grid.put(0, 3, Cell{'d', 7});
    terminal->present(grid.frame());
    EXPECT_EQ(pty.output(), "");
    ::alarm(5);
    installHandlers();
    ::raise(SIGWINCH);   // wakes the wait after the frame went out
    EXPECT_EQ(keyWithin(*terminal, pty), std::nullopt);
    EXPECT_EQ(pty.output(), "d");
    ::alarm(0);
}

// A terminal that takes nothing does not hold the run up: frames wait for
// it instead of queueing, and once it reads again the hand-back leaves it
// showing exactly the grid.
TEST_F(TerminalTest, ATerminalThatTakesNothingDoesNotHoldTheRunUp) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    pty.typeAhead("\x1b[1;1R");
    terminal->takeOver();
    testing::VtModel screen(25, 80);
    screen.feed(pty.output());
    // The terminal's buffer filled up by a stalled reader (with bytes that
    // change nothing on the screen: carriage returns).
    const int flags = ::fcntl(pty.slave, F_GETFL);
    ::fcntl(pty.slave, F_SETFL, flags | O_NONBLOCK);
    const std::string returns(4096, '\r');
    while (::write(pty.slave, returns.data(), returns.size()) > 0) {
    }
    ::fcntl(pty.slave, F_SETFL, flags);

    TestGrid grid;
    grid.blank(7);
    ::alarm(20);   // a run held up by the terminal fails here instead of hanging
    std::string last;
    for (int line = 0; line < 20000; ++line) {
        last = "S= " + std::to_string(line) + " ";
        for (std::size_t i = 0; i < last.size(); ++i) {
            grid.put(23, static_cast<int>(i), Cell{static_cast<std::uint8_t>(last[i]), 7});
        }
        grid.scroll(7);
        terminal->present(grid.frame());
    }
    ::alarm(0);
    // The reader wakes up while the hand-back writes what is left.
    std::thread reader([&] {
        for (int i = 0; i < 5000 && !(screen.cursorVisible() && !screen.midSequence()); ++i) {
            screen.feed(pty.output());
            ::poll(nullptr, 0, 1);
        }
    });
    terminal->handBack(grid.frame(23, 0, false));
    reader.join();
    EXPECT_EQ(screen.rowText(22), last.substr(0, last.size() - 1));
    EXPECT_EQ(screen.rowText(21), "S= 19998");
    EXPECT_EQ(screen.rowText(23), "");
    EXPECT_EQ(screen.cursorRow(), 23);
}

// The take-over clears the whole terminal, however tall; the dialogue's
// clear then blanks its 25 rows across the full width, in the terminal's own
// colours, as the normal attribute is shown.
TEST_F(TerminalTest, TakeOverClearsTheWholeTerminalTheDialogueItsRows) {
    Pty pty(100, 40);
    auto terminal = openOn(pty);
    pty.typeAhead("\x1b[1;1R");
    terminal->takeOver();
    testing::VtModel screen(40, 100);   // another program's text everywhere
    screen.feed(pty.output());
    TestGrid grid;
    grid.blank(7);
    terminal->present(grid.frame());
    screen.feed(pty.output());
    for (int row = 0; row < 40; ++row) {
        for (int column = 0; column < 100; ++column) {
            testing::ModelCell expected;   // erased in the default colours
            if (row < 25 && column < 80) expected = testing::modelCellOf(' ', 7);
            ASSERT_EQ(screen.at(row, column), expected) << row << " " << column;
        }
    }
}

TEST_F(TerminalTest, CellsWearTheTerminalsColoursAndOnlyPrintableBytesAreSent) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    TestGrid grid;
    grid.put(0, 0, Cell{'A', 7});
    grid.put(0, 1, Cell{'B', 7});
    grid.put(0, 2, Cell{0x1B, 7});
    grid.put(0, 3, Cell{0xE9, 7});
    grid.put(0, 4, Cell{'\n', 7});
    grid.put(2, 79, Cell{'z', 7});
    terminal->present(grid.frame());
    EXPECT_EQ(pty.output(), "\x1b[1;1HAB???\x1b[3;80Hz");
}

TEST_F(TerminalTest, PresentShowsTheCursorOnlyWhenTheGridSaysSo) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    TestGrid grid;
    terminal->present(grid.frame(4, 2, true));
    EXPECT_EQ(pty.output(), "\x1b[5;3H\x1b[?25h");
    terminal->present(grid.frame());   // nothing new: nothing sent
    terminal->showWhole();
    EXPECT_EQ(pty.output(), "");
    grid.put(4, 2, Cell{'7', 7});
    terminal->present(grid.frame(4, 3, true));   // hidden while written, then shown at the new place
    terminal->showWhole();
    EXPECT_EQ(pty.output(), "\x1b[?25l7\x1b[?25h");
    terminal->present(grid.frame(4, 3, false));
    terminal->showWhole();
    EXPECT_EQ(pty.output(), "\x1b[?25l");
}

TEST_F(TerminalTest, KeysArriveDecodedAndInOrder) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    pty.type("1\x1b[C\x7f\x1b[D\r");
    EXPECT_EQ(keyWithin(*terminal, pty), Key::character('1'));
    EXPECT_EQ(keyWithin(*terminal, pty), Key::ignored());
    EXPECT_EQ(keyWithin(*terminal, pty), Key::character(8));
    EXPECT_EQ(keyWithin(*terminal, pty), Key::leftArrow());
    EXPECT_EQ(keyWithin(*terminal, pty), Key::character(13));
}

TEST_F(TerminalTest, ALoneEscIsTheEscKeyAfterTheTimeout) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    pty.type("\x1b");
    EXPECT_EQ(keyWithin(*terminal, pty), Key::character(27));
}

TEST_F(TerminalTest, DiscardThrowsAwayWhatWasTyped) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    pty.type("abc");
    pty.awaitInput(3);
    terminal->discardWaiting();
    pty.type("d");
    EXPECT_EQ(keyWithin(*terminal, pty), Key::character('d'));
}

TEST_F(TerminalTest, ASignalWakesTheKeyWaitAndTheKeyIsStillThere) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    installHandlers();
    ::raise(SIGINT);
    EXPECT_TRUE(noted(Request::breakKey));
    EXPECT_EQ(keyWithin(*terminal, pty), std::nullopt);   // woken, not a key
    clear(Request::breakKey);   // as the Break check does
    ::raise(SIGWINCH);
    EXPECT_TRUE(noted(Request::resize));
    pty.type("5");
    pty.awaitInput(1);
    EXPECT_EQ(keyWithin(*terminal, pty), std::nullopt);   // the wake-up first ...
    EXPECT_EQ(keyWithin(*terminal, pty), Key::character('5'));   // ... and the key kept
}

TEST_F(TerminalTest, CtrlBackslashIsTheBreakKeyAndOvertakesTheKeysBeforeIt) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    // Alt with Ctrl+Backslash and Ctrl+C are ignored keys, no Break.
    pty.type("\x1b\x1c\x03");
    EXPECT_EQ(keyWithin(*terminal, pty), Key::ignored());
    EXPECT_EQ(keyWithin(*terminal, pty), Key::character(3));
    EXPECT_FALSE(terminal->keys().breakKeyTyped());
    pty.type("12\x1c");
    pty.awaitInput(3);
    EXPECT_EQ(keyWithin(*terminal, pty), std::nullopt);
    EXPECT_TRUE(terminal->keys().breakKeyTyped());
    EXPECT_FALSE(noted(Request::breakKey)) << "the Break key is the terminal's, not SIGINT's";
    terminal->discardWaiting();
    EXPECT_TRUE(terminal->takeBreakKey());
    EXPECT_FALSE(terminal->takeBreakKey()) << "taken once";
    pty.type("3");
    EXPECT_EQ(keyWithin(*terminal, pty), Key::character('3'));   // nothing of "12" is left
}

TEST_F(TerminalTest, TheBreakKeyIsNoticedWithoutAWaitForAKey) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    terminal->takeTypedKeys();   // not taken over: nothing is read
    takeOver(*terminal, pty);
    pty.type("7\x1c");
    pty.awaitInput(2);
    ::poll(nullptr, 0, 2);   // longer than the interval between two looks
    terminal->takeTypedKeys();
    EXPECT_TRUE(terminal->takeBreakKey());
    int waiting = -1;
    ::ioctl(pty.slave, FIONREAD, &waiting);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(keyWithin(*terminal, pty), Key::character('7'));   // a key taken in waits for its turn
}

TEST_F(TerminalTest, TheEndGoesOnToAFreshLine) {
    struct Case {
        const char* what;
        int row, column;
        std::string rowText;
        bool freshLine;
    };
    const Case cases[] = {
        {"after text on the row", 3, 5, "? 12", true},
        {"column 0 of an empty row", 3, 0, "", false},
        {"column 0 of a row holding text", 3, 0, "  x", true},
        {"the last row of the window", 23, 0, "Error", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty(80, 25);
        auto terminal = openOn(pty);
        takeOver(*terminal, pty);
        TestGrid grid;
        for (std::size_t i = 0; i < c.rowText.size(); ++i) {
            grid.at(c.row, static_cast<int>(i)).character = static_cast<std::uint8_t>(c.rowText[i]);
        }
        terminal->present(grid.frame(c.row, c.column, false));   // the row drawn
        pty.output();
        terminal->handBack(grid.frame());
        const std::string sent = pty.output();
        const std::string place = "\x1b[" + std::to_string(c.row + 1) + ";" + std::to_string(c.column + 1) + "H";
        EXPECT_EQ(sent, "\x1b[0m\x1b[r" + place + (c.freshLine ? "\r\n" : "") + "\x1b[?25h");
    }
}

TEST_F(SignalRequestsTest, TerminationSignalsAreRecordedFirstOneWins) {
    installHandlers();
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    EXPECT_EQ(termination(), SIGTERM);
    EXPECT_THROW(checkTermination(), RunTerminated);
    restoreHandlers();
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    EXPECT_EQ(wakeDescriptor(), -1);
}

// Each request is its own: taken once, cleared alone; noted by its signal.
TEST_F(SignalRequestsTest, RequestsAreTakenOnceAndTheFirstTerminationStays) {
    installHandlers();
    const std::pair<Request, int> requests[] = {
        {Request::breakKey, SIGINT}, {Request::stop, SIGTSTP}, {Request::resume, SIGCONT}, {Request::resize, SIGWINCH}};
    for (const auto& [request, signal] : requests) {
        SCOPED_TRACE(signal);
        EXPECT_FALSE(take(request));
        note(request);
        EXPECT_TRUE(noted(request));
        EXPECT_TRUE(take(request));
        EXPECT_FALSE(noted(request));
        EXPECT_FALSE(take(request));
        if (signal != SIGTSTP) {   // would stop the test: SIGTSTP noted is no stop
            ::raise(signal);
            for (const auto& [other, ignored] : requests) EXPECT_EQ(noted(other), other == request);
            clear(request);
            EXPECT_FALSE(noted(request));
        }
    }
    noteTermination(SIGTERM);
    noteTermination(SIGHUP);
    EXPECT_EQ(termination(), SIGTERM);
    clearRequests();
    EXPECT_EQ(termination(), 0);
}

TEST_F(SignalRequestsTest, EveryEndingSignalIsATerminationAndOneIgnoredAtStartStaysIgnored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction usr2Before {};
    struct sigaction termBefore {};
    ::sigaction(SIGUSR2, &ignore, &usr2Before);
    ::sigaction(SIGTERM, &ignore, &termBefore);
    installHandlers();
    struct sigaction now {};
    ::sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << "SIGUSR2 ignored at start stays ignored";
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_IGN) << "SIGTERM is taken over all the same";
    const int ending[] = {SIGUSR1, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
                          SIGSTKFLT,  // not on every architecture
#endif
                          SIGRTMIN, SIGRTMAX};
    for (const int signal : ending) {
        SCOPED_TRACE(signal);
#if AUTOCOR_UNDER_EMULATOR
        // qemu-user keeps the highest real-time signal for itself.
        if (signal == SIGRTMAX) continue;
#endif
        clearRequests();
        ::raise(signal);
        EXPECT_EQ(termination(), signal);
        ::sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << "a waiting system call is ended";
    }
    restoreHandlers();
    ::sigaction(SIGRTMAX, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ::sigaction(SIGUSR2, &usr2Before, nullptr);
    ::sigaction(SIGTERM, &termBefore, nullptr);
}

TEST_F(TerminalTest, AHangUpEndsTheWaitAsATermination) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    ::close(pty.master);
    pty.master = -1;
    EXPECT_EQ(keyWithin(*terminal, pty), std::nullopt);
    EXPECT_EQ(termination(), SIGHUP);
    EXPECT_EQ(keyWithin(*terminal, pty), std::nullopt);   // and never blocks again
}

TEST_F(TerminalTest, AResizeRepaintsTheWholeGrid) {
    Pty pty(80, 25);
    auto terminal = openOn(pty);
    takeOver(*terminal, pty);
    TestGrid grid(40);
    for (Cell& cell : grid.cells) cell = Cell{'.', 7};
    grid.at(24, 0) = Cell{'Z', 7};
    winsize size{};
    size.ws_col = 60;
    size.ws_row = 30;
    ::ioctl(pty.master, TIOCSWINSZ, &size);
    note(Request::resize);
    terminal->present(grid.frame());
    const std::string sent = pty.output();
    EXPECT_EQ(terminal->columns(), 60);
    EXPECT_NE(sent.find("\x1b[1;24r"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[1;1H" + std::string(40, '.') + "\x1b[K"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[25;1HZ" + std::string(39, '.') + "\x1b[K"), std::string::npos);
    EXPECT_EQ(sent.find("\x1b[26;"), std::string::npos);
}

TEST_F(TerminalTest, WriteDirectGoesOutAtOnceInTheTerminalsOwnSettings) {
    Pty pty(80, 25);
    const termios before = pty.settings();
    auto terminal = openOn(pty);
    terminal->writeDirect("Missing numeric co-processor");
    EXPECT_TRUE(sameSettings(before, pty.settings()));
    EXPECT_EQ(pty.output(), "Missing numeric co-processor");
    terminal->writeDirectLine("Requires DOS #2.XX/3.XX");
    // CR LF, the LF turned into CR LF by the terminal's own output settings.
    EXPECT_EQ(pty.output(), "Requires DOS #2.XX/3.XX\r\r\n");
}

}  // namespace
}  // namespace autocor::host
