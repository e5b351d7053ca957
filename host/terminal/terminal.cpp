// Sent here, besides the frames (frame_differ.cpp) and the last-resort
// restore (terminal_session.cpp):
//   u7 (ESC [ 6 n)  cursor position query, once at the take-over, when the
//                   terminal has one; the answer ESC [ r ; c R comes back
//                   through the key reader
//   CR LF       after a start-up message, to the start of the next line
#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/process/poll.h"
#include "host/process/signals.h"
#include "host/terminal/terminfo.h"

namespace autocor::host {

namespace {

constexpr int cursorAnswerTimeoutMs = 250;

std::int64_t clockMs() noexcept {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// True when the frame's cursor stands in column 0 of a row with nothing on
// it. A frame without cells (the terminal closed without a hand-back) knows
// only the column.
bool atStartOfEmptyRow(const Frame& frame) noexcept {
    if (frame.cursorColumn != 0) return false;
    if (frame.cells == nullptr) return true;
    if (frame.cursorRow < 0 || frame.cursorRow >= gridRows) return false;
    for (int column = 0; column < frame.width; ++column) {
        if (frame.at(frame.cursorRow, column).character != ' ') return false;
    }
    return true;
}

// A name from the environment as a message may show it: every byte outside
// 32..126 as "?", so that no control byte reaches the terminal.
std::string printableName(std::string_view name) {
    std::string shown(name);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 126) c = '?';
    }
    return shown;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing.
// ---------------------------------------------------------------------------
std::unique_ptr<Terminal> Terminal::open(std::string& reason) {
    const int fd = uninterrupted([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) {
        reason = std::string("no controlling terminal (/dev/tty: ") + std::strerror(errno) + ")";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    TerminalControl control;
    if (TerminalControl::describe(term, fd, control) == TerminalControl::Lookup::cannotPlaceCursor) {
        reason = "the terminal \"" + printableName(term) + "\" (TERM) cannot place its cursor: use --count TEXT";
        ::close(fd);
        return nullptr;
    }
    auto terminal = openDescriptor(fd, reason, monotonicClock(), std::move(control));
    ::close(fd);
    return terminal;
}

std::unique_ptr<Terminal> Terminal::openDescriptor(int descriptor, std::string& reason, const Clock& clock,
                                                   TerminalControl control, TerminalCalls& calls) {
    termios original{};
    if (uninterrupted([&] { return ::tcgetattr(descriptor, &original); }) != 0) {
        reason = "no controlling terminal (not a terminal)";
        return nullptr;
    }
    int rows = 0;
    int columns = 0;
    if (!terminalSize(descriptor, rows, columns)) {
        reason = "the terminal does not report its size";
        return nullptr;
    }
    if (columns < minimumColumns || rows < minimumRows) {
        reason = "the terminal is " + std::to_string(columns) + " x " + std::to_string(rows) + "; at least " +
                 std::to_string(minimumColumns) + " x " + std::to_string(minimumRows) +
                 " (columns x rows) is needed";
        return nullptr;
    }
    const int fd = uninterrupted([descriptor] { return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0); });
    if (fd < 0) {
        reason = std::string("the terminal cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<Terminal>(
        new Terminal(fd, original, rows, columns, clock, std::move(control), calls));
}

Terminal::Terminal(int descriptor, const termios& original, int rows, int columns, const Clock& clock,
                   TerminalControl control, TerminalCalls& calls)
    : fd_(descriptor),
      control_(std::move(control)),
      session_(descriptor, original, control_, calls),
      frames_(session_, control_, rows, columns, clock),
      keys_(session_) {}

// Closed while taken over, without a hand-back: the last frame presented,
// and on to a fresh line unless its cursor stands in column 0.
Terminal::~Terminal() {
    handBack(nullptr, frames_.lastFrame().cursorColumn != 0);
    ::close(fd_);
}

// A message that the terminal does not take has nowhere else to go.
void Terminal::writeDirect(std::string_view text) noexcept { writeAll(session_.calls(), fd_, text); }

void Terminal::writeDirectLine(std::string_view text) noexcept {
    writeAll(session_.calls(), fd_, text);
    writeAll(session_.calls(), fd_, "\r\n");
}

// ---------------------------------------------------------------------------
// Taking over and handing back.
// ---------------------------------------------------------------------------
DisplayStart Terminal::takeOver() {
    // Started in the background, the process stops at the change of the
    // settings until the shell gives it the terminal; a request to end that
    // comes first (`kill %1`) ends the run with the terminal never taken.
    int rows = frames_.rows();   // kept when the terminal does not tell
    int columns = frames_.columns();
    session_.noteRows(rows);
    if (!session_.take()) {
        terminalSize(fd_, rows, columns);
        return DisplayStart{rows, columns};
    }
    terminalSize(fd_, rows, columns);
    DisplayStart start;
    // Where the terminal's cursor stands; a terminal that does not answer in
    // time leaves the cursor at the top left.
    if (!control_.askCursorPosition().empty()) {
        if (const int error = writeAll(session_.calls(), fd_, control_.askCursorPosition())) {
            session_.noteFailure(error);
        }
        if (const auto report = awaitCursorReport(cursorAnswerTimeoutMs)) {
            start.cursorRow = report->row - 1;
            start.cursorColumn = report->column - 1;
        }
    }
    start.rows = rows;
    start.columns = columns;
    frames_.takeOver(rows, columns);
    return start;
}

void Terminal::handBack(const Frame& frame) noexcept { handBack(&frame, !atStartOfEmptyRow(frame)); }

void Terminal::leaveToTheShell() noexcept {
    frames_.drop();
    session_.leaveToTheShell();
}

// At the end the shell goes on on a line of its own: a cursor that does not
// stand at the start of an empty row goes to the start of the next one
// (`freshLine`), with the scroll region already reset, so that on the last
// row the whole terminal scrolls. A stop leaves the cursor where it is, for
// the repaint.
// Ending in the background (killed while stopped, or resumed with `bg`), the
// terminal is the shell's: a write or a change of the settings would only
// stop the process again.
void Terminal::handBack(const Frame* frame, bool freshLine) noexcept {
    if (!session_.taken()) return;
    if (!session_.inForeground()) {
        leaveToTheShell();
        return;
    }
    frames_.handBack(frame, freshLine);
    session_.giveBack();
}

// ---------------------------------------------------------------------------
// Frames.
// ---------------------------------------------------------------------------
void Terminal::present(const Frame& frame) {
    if (!session_.taken()) {   // before the take-over or after the hand-back: no requests to serve
        frames_.flush();
        return;
    }
    serveRequests(frame);
    if (!session_.taken()) return;   // ended while stopped: the terminal stays the shell's
    frames_.present(frame);
    if (!session_.taken()) return;
    // From the first frame on, a crash writes the hand-back at the end, at
    // the cursor just presented.
    const FrameDiffer::Position at = frames_.terminalCursor(frame.cursorRow, frame.cursorColumn);
    session_.noteHandBack(frames_.rows(), at.row, at.column, !atStartOfEmptyRow(frame));
}

// ---------------------------------------------------------------------------
// The keys.
// ---------------------------------------------------------------------------
bool Terminal::waitForBytes(int timeoutMs) {
    if (keys_.hungUp()) return false;   // a lost terminal is waited on no more
    const Woken ready = awaitAny({.keys = keys_.input(), .frames = frames_.waitingDescriptor(), .timeoutMs = timeoutMs});
    if (ready.failed || ready.interrupted) {
        if (ready.failed) session_.noteFailure(ready.error);
        return false;
    }
    bool woken = false;
    if (ready.keys && !keys_.readAvailable()) woken = true;
    if (ready.signal) {
        drainWakeups();
        woken = true;
    }
    if (ready.frames) frames_.writeSome();
    return !woken;
}

std::optional<Key> Terminal::awaitCursorReport(int timeoutMs) {
    const std::int64_t deadline = clockMs() + timeoutMs;
    for (;;) {
        if (const auto report = keys_.takeCursorReport()) return report;
        const std::int64_t left = deadline - clockMs();
        if (left <= 0 || keys_.hungUp()) return std::nullopt;
        waitForBytes(static_cast<int>(left));
    }
}

std::optional<Key> Terminal::nextKey() {
    for (;;) {
        // A Break overtakes the keys typed before it: the caller's check
        // comes first and throws them away.
        if (keys_.breakKeyTyped()) return std::nullopt;
        if (const auto key = keys_.nextQueued()) return key;
        frames_.sendNow();   // what the user is to see before the wait
        if (keys_.hungUp()) return std::nullopt;   // lost, maybe by that frame's write
        const int timeoutMs = keys_.waitLimitMs();
        if (timeoutMs == 0) continue;   // an escape sequence decided: its key is queued
        const bool woken = !waitForBytes(timeoutMs);
        // After a wait the program was idle: what it shows next need not wait
        // for the frame interval.
        frames_.afterIdle();
        if (woken) return std::nullopt;
    }
}

void Terminal::takeTypedKeys() {
    if (!session_.taken() || keys_.hungUp() || !keys_.lookDue()) return;
    waitForBytes(0);
}

void Terminal::discardWaiting() noexcept { keys_.discardWaiting(); }

bool Terminal::takeBreakKey() noexcept { return keys_.takeBreakKey(); }

// ---------------------------------------------------------------------------
// Waits on a data file.
// ---------------------------------------------------------------------------
void Terminal::showWhole() { frames_.sendWhole(); }

void Terminal::keepUp() {
    if (!session_.taken()) return;
    takeTypedKeys();
    if (frames_.lastFrame().cells != nullptr) serveRequests(frames_.lastFrame());
    frames_.sendIfDue();
}

int Terminal::keysDescriptor() const noexcept { return keys_.descriptor(); }

void Terminal::serveWakeUp(bool keysTyped) {
    if (!session_.taken()) return;
    if (keysTyped && !keys_.hungUp()) waitForBytes(0);
    if (frames_.lastFrame().cells != nullptr) serveRequests(frames_.lastFrame());
    frames_.sendWhole();   // the screen drawn again after a continue, before the wait goes on
}

void Terminal::serveRequests(const Frame& frame) {
    bool repaint = false;
    int rows = frames_.rows();   // kept when the terminal does not tell
    int columns = frames_.columns();
    if (take(Request::stop)) {
        handBack(&frame, false);
        stopProcess();
        // A request to end that came while stopped (a shell's `kill` of a
        // stopped job sends SIGCONT after it), or that interrupted the
        // change of the settings in the background: the terminal stays the
        // shell's, and the run ends.
        if (termination() != 0) return;
        if (!session_.take()) return;
        terminalSize(fd_, rows, columns);
        repaint = true;
    }
    if (take(Request::resume)) {
        // Another program may have changed the settings while this one was stopped.
        if (session_.taken()) {
            const bool set = session_.takeAgain();
            if (!set && termination() != 0) {
                leaveToTheShell();
                return;
            }
        }
        repaint = true;
    }
    if (take(Request::resize)) {
        terminalSize(fd_, rows, columns);
        repaint = true;
    }
    if (repaint && session_.taken()) frames_.repaint(frame, rows, columns);
}

}  // namespace autocor::host
