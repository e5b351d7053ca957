#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/signals.h"
#include "host/terminfo.h"

namespace autocor::host {

namespace {

constexpr std::string_view askCursorPosition = "\x1b[6n";
// What a crash leaves behind when the terminal is given back from a signal
// handler before the first present(): the scroll region reset without moving
// the cursor, attributes reset, the cursor shown where the last output left
// it. From the first present() on it is the hand-back at the dialogue's
// cursor as it was last presented (FrameDiffer::appendHandBack).
constexpr std::string_view lastResortReset = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m" "\x1b[?25h";

constexpr std::uint8_t breakCharacter = 0x1C;        // Ctrl+Backslash
constexpr int cursorAnswerTimeoutMs = 250;
// While output runs, the terminal is looked at for the Break key at most this
// often (the checks come before every result line, far more often).
constexpr std::int64_t keyPollIntervalNs = 1000000;
constexpr std::int64_t frameIntervalMs = 16;         // about 60 frames a second

std::int64_t nowNs() noexcept {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t nowMs() noexcept { return nowNs() / 1000000; }

// The pace of the frames needs no finer clock than the kernel's tick, which
// is cheaper to read at every line end.
std::int64_t frameClockMs() noexcept {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, -1);
        } else {
            return;   // the terminal is gone: nothing can be shown any more
        }
    }
}

struct Size {
    int rows = 0;
    int columns = 0;
};

bool querySize(int fd, Size& size) noexcept {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    size.rows = ws.ws_row;
    size.columns = ws.ws_col;
    return true;
}

// True when the grid's cursor stands in column 0 of a row with nothing on it.
// A grid without cells (the terminal closed without a hand-back) knows only
// the column.
bool atStartOfEmptyRow(const GridView& grid) noexcept {
    if (grid.cursorColumn != 0) return false;
    if (grid.cells == nullptr) return true;
    if (grid.cursorRow < 0 || grid.cursorRow >= gridRows) return false;
    for (int column = 0; column < grid.width; ++column) {
        if (grid.at(grid.cursorRow, column).character != ' ') return false;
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
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("no controlling terminal (/dev/tty: ") + std::strerror(errno) + ")";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    if (term != nullptr && cannotPlaceCursor(term, terminfoDirectories(terminfoEnvironment()))) {
        reason = "the terminal \"" + printableName(term) + "\" (TERM) cannot place its cursor: use --count TEXT";
        ::close(fd);
        return nullptr;
    }
    auto terminal = openDescriptor(fd, reason);
    ::close(fd);
    return terminal;
}

std::unique_ptr<Terminal> Terminal::openDescriptor(int descriptor, std::string& reason) {
    termios original{};
    if (::tcgetattr(descriptor, &original) != 0) {
        reason = "no controlling terminal (not a terminal)";
        return nullptr;
    }
    Size size;
    if (!querySize(descriptor, size)) {
        reason = "the terminal does not report its size";
        return nullptr;
    }
    if (size.columns < minimumColumns || size.rows < minimumRows) {
        reason = "the terminal is " + std::to_string(size.columns) + " x " + std::to_string(size.rows) +
                 "; at least " + std::to_string(minimumColumns) + " x " + std::to_string(minimumRows) +
                 " (columns x rows) is needed";
        return nullptr;
    }
    const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        reason = std::string("the terminal cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<Terminal>(new Terminal(fd, original, size.rows, size.columns));
}

// Frames go out through a description of the terminal of their own, opened
// non-blocking, so that a terminal that has not taken a frame yet never
// holds the run up; keys, the settings and the last-resort restore of a
// crash keep the blocking descriptor. Without a name to open (a terminal
// that is not in the file system), frames are written blocking.
Terminal::Terminal(int descriptor, const termios& original, int rows, int columns)
    : fd_(descriptor), original_(original), differ_(rows, columns) {
    char name[256];
    if (::ttyname_r(descriptor, name, sizeof name) == 0) {
        frameFd_ = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
}

Terminal::~Terminal() {
    if (taken_) {
        GridView cursorOnly;
        cursorOnly.cursorRow = cursor_.row;
        cursorOnly.cursorColumn = cursor_.column;
        handBack(cursorOnly);
    }
    if (frameFd_ >= 0) ::close(frameFd_);
    ::close(fd_);
}

void Terminal::writeDirect(std::string_view text) noexcept { writeAll(fd_, text); }

void Terminal::writeDirectLine(std::string_view text) noexcept {
    writeAll(fd_, text);
    writeAll(fd_, "\r\n");
}

// ---------------------------------------------------------------------------
// Taking over and handing back.
// ---------------------------------------------------------------------------
bool Terminal::enterDialogueMode() noexcept {
    dialogue_ = original_;
    dialogue_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    dialogue_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    dialogue_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    dialogue_.c_lflag |= ISIG | NOFLSH;
    dialogue_.c_cc[VINTR] = _POSIX_VDISABLE;
    dialogue_.c_cc[VQUIT] = _POSIX_VDISABLE;
    dialogue_.c_cc[VMIN] = 1;
    dialogue_.c_cc[VTIME] = 0;
    // Armed before the settings change, so no moment is left in which a
    // crash finds the terminal raw and nothing to give it back.
    armLastResortRestore(fd_, original_, lastResortReset);
    notedHandBack_ = NotedHandBack{};
    // A stop request interrupts the change too (SIGTSTP does not restart
    // calls); it is served later, the change is made again.
    for (;;) {
        if (::tcsetattr(fd_, TCSANOW, &dialogue_) == 0) return true;
        if (errno != EINTR || terminationSignal != 0) break;
    }
    disarmLastResortRestore();
    return false;
}

bool Terminal::inForeground() const noexcept {
    const pid_t group = ::tcgetpgrp(fd_);
    return group < 0 || group == ::getpgrp();
}

DisplayStart Terminal::takeOver() {
    // Started in the background, the process stops at the change of the
    // settings until the shell gives it the terminal; a request to end that
    // comes first (`kill %1`) ends the run with the terminal never taken.
    Size size{differ_.rows(), differ_.columns()};   // kept when the terminal does not tell
    if (!enterDialogueMode() && terminationSignal != 0) {
        querySize(fd_, size);
        return DisplayStart{size.rows, size.columns};
    }
    taken_ = true;
    querySize(fd_, size);
    DisplayStart start;
    readCursorPosition(start);
    start.rows = size.rows;
    start.columns = size.columns;
    differ_.takeOver(size.rows, size.columns, queue_);
    writeQueue(false);
    return start;
}

// Asks the terminal where its cursor stands. Keys that arrive before the
// answer stay queued in their order; a terminal that does not answer in
// time leaves the cursor at the top left (a late answer is an ignored key).
void Terminal::readCursorPosition(DisplayStart& start) {
    writeAll(fd_, askCursorPosition);
    const std::int64_t deadline = nowMs() + cursorAnswerTimeoutMs;
    for (;;) {
        const auto report = std::find_if(keys_.begin(), keys_.end(),
                                         [](const Key& k) { return k.kind == KeyKind::cursorReport; });
        if (report != keys_.end()) {
            start.cursorRow = report->row - 1;
            start.cursorColumn = report->column - 1;
            keys_.erase(report);
            return;
        }
        const std::int64_t left = deadline - nowMs();
        if (left <= 0 || hungUp_) return;
        waitForBytes(static_cast<int>(left));
    }
}

void Terminal::handBack(const GridView& grid) noexcept { handBack(grid, true); }

// Ending in the background (killed while stopped, or resumed with `bg`):
// the terminal is the shell's, which has put its own settings back; a write
// or a change of the settings would only stop the process again.
void Terminal::leaveToTheShell() noexcept {
    queue_.clear();
    written_ = 0;
    disarmLastResortRestore();
    taken_ = false;
}

// At the end the shell goes on on a line of its own: a cursor that does not
// stand at the start of an empty row goes to the start of the next one, with
// the scroll region already reset, so that on the last row the whole
// terminal scrolls. A stop leaves the cursor where it is, for the repaint.
void Terminal::handBack(const GridView& grid, bool atEnd) noexcept {
    if (!taken_) return;
    if (!inForeground()) {
        leaveToTheShell();
        return;
    }
    try {
        differ_.handBack(cursorOf(grid), atEnd && !atStartOfEmptyRow(grid), queue_);
    } catch (...) {
        // Out of memory: the settings are still given back below.
    }
    writeQueue(false);
    ::tcsetattr(fd_, TCSANOW, &original_);
    disarmLastResortRestore();
    taken_ = false;
}

// ---------------------------------------------------------------------------
// Output: the changes go into the picture; frames send the difference.
// ---------------------------------------------------------------------------
CursorState Terminal::cursorOf(const GridView& grid) noexcept {
    return CursorState{grid.cursorRow, grid.cursorColumn, grid.cursorShown};
}

void Terminal::putCell(int row, int column, Cell cell) { differ_.putCell(row, column, cell); }

void Terminal::scrollWindow(std::uint8_t attribute) { differ_.scrollWindow(attribute); }

void Terminal::blankScreen(std::uint8_t attribute) { differ_.blankScreen(attribute); }

void Terminal::bell() { differ_.bell(); }

// A frame when one is due: the previous one has been taken by the terminal
// and the frame interval has passed (or `now`). A frame the terminal has
// not taken yet is never queued behind: its successor waits, and then
// carries every change made meanwhile; the rest of it is offered to the
// terminal once a frame interval, not at every call.
void Terminal::sendFrame(bool now) {
    if (!taken_) return;
    if (!queue_.empty()) {
        if (!now && frameClockMs() < nextFrameMs_) return;
        writeSome();
        if (!queue_.empty()) {
            nextFrameMs_ = frameClockMs() + frameIntervalMs;
            return;
        }
    }
    if (!differ_.pending(cursor_)) return;
    const std::int64_t time = frameClockMs();
    if (!now && time < nextFrameMs_) return;
    differ_.frame(cursor_, queue_);
    nextFrameMs_ = time + frameIntervalMs;
    writeSome();
}

void Terminal::present(const GridView& grid) {
    if (!taken_) {   // before the take-over or after the hand-back: no requests to serve
        writeQueue(false);
        return;
    }
    serveRequests(grid);
    if (!taken_) return;   // ended while stopped: the terminal stays the shell's
    presented_ = grid;
    cursor_ = cursorOf(grid);
    sendFrame(false);
    if (taken_) noteCrashHandBack(grid);
}

void Terminal::beforeWait() {
    if (!taken_) return;
    sendFrame(true);
    writeQueue(true);
    sendFrame(true);   // the changes made while an earlier frame was on its way
    writeQueue(true);
}

void Terminal::betweenSteps() {
    if (!taken_) return;
    takeTypedKeys();
    if (presented_.cells != nullptr) serveRequests(presented_);
    sendFrame(false);
}

int Terminal::keysDescriptor() const noexcept { return taken_ && !hungUp_ ? fd_ : -1; }

void Terminal::serveWait(bool keysTyped) {
    if (!taken_) return;
    if (keysTyped && !hungUp_) waitForBytes(0);
    if (presented_.cells != nullptr) serveRequests(presented_);
    beforeWait();   // the screen drawn again after a continue, before the wait goes on
}

void Terminal::serveRequests(const GridView& grid) {
    bool repaint = false;
    Size size{differ_.rows(), differ_.columns()};   // kept when the terminal does not tell
    if (stopRequested != 0) {
        stopRequested = 0;
        handBack(grid, false);
        stopProcess();
        // A request to end that came while stopped (a shell's `kill` of a
        // stopped job sends SIGCONT after it), or that interrupted the
        // change of the settings in the background: the terminal stays the
        // shell's, and the run ends.
        if (terminationSignal != 0 || (!enterDialogueMode() && terminationSignal != 0)) return;
        taken_ = true;
        querySize(fd_, size);
        repaint = true;
    }
    if (continued != 0) {
        continued = 0;
        // Another program may have changed the settings while this one was stopped.
        if (taken_ && ::tcsetattr(fd_, TCSANOW, &dialogue_) != 0 && terminationSignal != 0) {
            leaveToTheShell();
            return;
        }
        repaint = true;
    }
    if (resized != 0) {
        resized = 0;
        querySize(fd_, size);
        repaint = true;
    }
    if (repaint && taken_) {
        differ_.repaint(grid, size.rows, size.columns, queue_);
        nextFrameMs_ = 0;
    }
}

// Writes what the terminal takes of the queue now, without waiting.
void Terminal::writeSome() noexcept {
    if (frameFd_ < 0) {
        writeQueue(false);
        return;
    }
    while (written_ < queue_.size() && !outputGone_) {
        const ssize_t n = ::write(frameFd_, queue_.data() + written_, queue_.size() - written_);
        if (n > 0) {
            written_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            outputGone_ = true;   // the terminal is gone: nothing can be shown any more
        }
    }
    queue_.clear();
    written_ = 0;
}

// Writes the whole queue, waiting for the terminal to take it. With
// `yieldToTermination`, a termination request ends the wait (the run then
// ends, and the hand-back writes what is left); other requests stay for the
// flow to serve, and their wake-up stays in the self-pipe.
void Terminal::writeQueue(bool yieldToTermination) noexcept {
    if (frameFd_ < 0) {
        if (!outputGone_) writeAll(fd_, std::string_view(queue_).substr(written_));
        queue_.clear();
        written_ = 0;
        return;
    }
    int wake = yieldToTermination ? wakeDescriptor() : -1;
    for (;;) {
        writeSome();
        if (queue_.empty()) return;
        if (wake >= 0 && terminationSignal != 0) return;
        pollfd watched[2] = {{frameFd_, POLLOUT, 0}, {wake, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR && errno != EAGAIN) return;
        if ((watched[1].revents & POLLIN) != 0) wake = -1;   // looked at once; the flags tell the rest
    }
}

// What the last-resort restore writes from here on: the hand-back at the
// end, at the cursor just presented. The bytes are composed in storage kept
// for them, so no allocation is made after the first time.
void Terminal::noteCrashHandBack(const GridView& grid) noexcept {
    const FrameDiffer::Position at = differ_.terminalCursor(grid.cursorRow, grid.cursorColumn);
    const NotedHandBack noted{at.row, at.column, !atStartOfEmptyRow(grid)};
    if (noted == notedHandBack_) return;   // the same bytes as at the last line end
    try {
        crashHandBack_.clear();
        FrameDiffer::appendHandBack(crashHandBack_, noted.row, noted.column, noted.freshLine);
        updateLastResortBytes(crashHandBack_);
        notedHandBack_ = noted;
    } catch (...) {
        // Out of memory: the bytes noted before stay.
    }
}

// ---------------------------------------------------------------------------
// Keys.
// ---------------------------------------------------------------------------
void Terminal::noteHangUp() noexcept {
    hungUp_ = true;
    // Nothing more can be typed: the program ends as at a hang-up.
    if (terminationSignal == 0) terminationSignal = SIGHUP;
}

void Terminal::feedBytes(const unsigned char* bytes, std::size_t count) {
    const auto take = [this](const std::optional<Key>& key) {
        if (!key) return;
        // The Break key is no key of the line: it records the request, as
        // SIGINT does, and produces nothing.
        if (key->kind == KeyKind::character && key->code == breakCharacter) {
            breakRequested = 255;
            return;
        }
        keys_.push_back(*key);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const KeyDecoder::Output out = decoder_.feed(bytes[i]);
        take(out.first);
        take(out.second);
    }
    if (decoder_.pending()) pendingSinceMs_ = nowMs();
}

bool Terminal::waitForBytes(int timeoutMs) {
    // A frame the terminal has not taken yet goes on out while keys are awaited.
    const int frames = frameFd_ >= 0 && !queue_.empty() ? frameFd_ : -1;
    pollfd watched[3] = {{fd_, POLLIN, 0}, {wakeDescriptor(), POLLIN, 0}, {frames, POLLOUT, 0}};
    const int ready = ::poll(watched, 3, timeoutMs);
    if (ready < 0) {
        if (errno != EINTR && errno != EAGAIN) noteHangUp();
        return false;
    }
    bool woken = false;
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        unsigned char bytes[256];
        const ssize_t n = ::read(fd_, bytes, sizeof bytes);
        if (n > 0) {
            feedBytes(bytes, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            noteHangUp();
            woken = true;
        }
    }
    if ((watched[1].revents & POLLIN) != 0) {
        drainWakeups();
        woken = true;
    }
    if (watched[2].revents != 0) writeSome();
    return !woken;
}

std::optional<Key> Terminal::nextKey() {
    for (;;) {
        // A Break overtakes the keys typed before it: the caller's check
        // comes first and throws them away.
        if (breakRequested != 0) return std::nullopt;
        if (!keys_.empty()) {
            const Key key = keys_.front();
            keys_.pop_front();
            return key;
        }
        if (hungUp_) return std::nullopt;
        sendFrame(true);   // what the user is to see before the wait
        int timeoutMs = -1;
        if (decoder_.pending()) {
            const std::int64_t waited = nowMs() - pendingSinceMs_;
            const std::int64_t limit = escapeTimeout.count();
            if (waited >= limit) {
                if (const auto key = decoder_.expire()) keys_.push_back(*key);
                continue;
            }
            timeoutMs = static_cast<int>(limit - waited);
        }
        const bool woken = !waitForBytes(timeoutMs);
        // After a wait the program was idle: what it shows next need not wait
        // for the frame interval.
        nextFrameMs_ = 0;
        if (woken) return std::nullopt;
    }
}

void Terminal::takeTypedKeys() {
    if (!taken_ || hungUp_) return;
    const std::int64_t now = nowNs();
    if (now - lastKeyPollNs_ < keyPollIntervalNs) return;
    lastKeyPollNs_ = now;
    waitForBytes(0);
}

void Terminal::discardWaiting() noexcept {
    ::tcflush(fd_, TCIFLUSH);
    keys_.clear();
    decoder_.reset();
}

}  // namespace autocor::host
