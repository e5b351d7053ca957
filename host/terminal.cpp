#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/signals.h"

namespace autocor::host {

namespace {

constexpr std::string_view hideCursor = "\x1b[?25l";
constexpr std::string_view showCursor = "\x1b[?25h";
constexpr std::string_view resetAttributes = "\x1b[0m";
constexpr std::string_view resetScrollRegion = "\x1b[r";
constexpr std::string_view indexDown = "\x1b" "D";
constexpr std::string_view eraseToEnd = "\x1b[K";
constexpr std::string_view askCursorPosition = "\x1b[6n";
// What a crash leaves behind when the terminal is given back from a signal
// handler before the first present(): the scroll region reset without moving
// the cursor, attributes reset, the cursor shown where the last output left
// it. From the first present() on it is the hand-back at the dialogue's
// cursor as it was last presented (appendHandBack).
constexpr std::string_view lastResortReset = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m" "\x1b[?25h";

constexpr std::uint8_t breakCharacter = 0x1C;        // Ctrl+Backslash
constexpr int cursorAnswerTimeoutMs = 250;
// While output runs, the terminal is looked at for the Break key at most this
// often (the checks come before every result line, far more often).
constexpr std::int64_t keyPollIntervalNs = 1000000;
constexpr std::size_t flushThreshold = 1 << 16;      // gathered bytes before an early write

std::int64_t nowNs() noexcept {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t nowMs() noexcept { return nowNs() / 1000000; }

void appendNumber(std::string& out, int n) {
    char digits[12];
    int length = 0;
    unsigned value = static_cast<unsigned>(n < 0 ? 0 : n);
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length > 0) out += digits[--length];
}

// The attribute byte is foreground (bits 0-2, bit 3 bright) and background
// (bits 4-6, bit 7 blink), colours in blue-green-red bit order; the VT colour
// numbers are in red-green-blue order.
constexpr int vtColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Characters 32..126 are sent as they are; any other code shows as "?", so
// no control byte ever reaches the terminal from a cell.
char shownCharacter(Cell cell) noexcept {
    const bool printable = cell.character >= 32 && cell.character <= 126;
    return printable ? static_cast<char>(cell.character) : '?';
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

void appendCursorMove(std::string& out, int row, int column) {
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, column + 1);
    out += 'H';
}

// The end of a hand-back: attributes and scroll region reset, the cursor at
// (row, column), on to the start of the next row when `freshLine` says so
// (with the region reset, the whole terminal scrolls on its last row), and
// shown.
void appendHandBack(std::string& out, int row, int column, bool freshLine) {
    out += resetAttributes;
    out += resetScrollRegion;
    appendCursorMove(out, row, column);
    if (freshLine) out += "\r\n";
    out += showCursor;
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

Terminal::Terminal(int descriptor, const termios& original, int rows, int columns)
    : fd_(descriptor), original_(original), rows_(rows), columns_(columns) {}

Terminal::~Terminal() {
    if (taken_) {
        GridView cursorOnly;
        cursorOnly.cursorRow = lastCursorRow_;
        cursorOnly.cursorColumn = lastCursorColumn_;
        handBack(cursorOnly);
    }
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
void Terminal::enterDialogueMode() noexcept {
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
    ::tcsetattr(fd_, TCSANOW, &dialogue_);
}

bool Terminal::readSize() noexcept {
    Size size;
    if (!querySize(fd_, size)) return false;
    rows_ = size.rows;
    columns_ = size.columns;
    return true;
}

DisplayStart Terminal::takeOver() {
    enterDialogueMode();
    taken_ = true;
    readSize();
    DisplayStart start;
    readCursorPosition(start);
    start.rows = rows_;
    start.columns = columns_;
    startDrawing();
    flushOutput();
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

void Terminal::handBack(const GridView& grid) noexcept { giveBack(grid, true); }

// At the end the shell goes on on a line of its own: a cursor that does not
// stand at the start of an empty row goes to the start of the next one, with
// the scroll region already reset, so that on the last row the whole
// terminal scrolls. A stop leaves the cursor where it is, for the repaint.
void Terminal::giveBack(const GridView& grid, bool atEnd) noexcept {
    if (!taken_) return;
    try {
        appendHandBack(out_, std::clamp(grid.cursorRow, 0, rows_ - 1), std::clamp(grid.cursorColumn, 0, columns_ - 1),
                       atEnd && !atStartOfEmptyRow(grid));
    } catch (...) {
        // Out of memory: the settings are still given back below.
    }
    flushOutput();
    ::tcsetattr(fd_, TCSANOW, &original_);
    disarmLastResortRestore();
    taken_ = false;
    cursorVisible_ = true;
    attribute_ = -1;
    outRow_ = outColumn_ = -1;
}

// ---------------------------------------------------------------------------
// Output.
// ---------------------------------------------------------------------------
// The cursor hidden and the scroll region set over the window rows; the
// region moves the cursor home, and the attribute is not known any more.
void Terminal::startDrawing() {
    out_ += hideCursor;
    cursorVisible_ = false;
    out_ += "\x1b[1;";
    appendNumber(out_, std::min(windowRows, rows_));
    out_ += 'r';
    outRow_ = outColumn_ = -1;
    attribute_ = -1;
}

void Terminal::beginOutput() {
    if (cursorVisible_) {
        out_ += hideCursor;
        cursorVisible_ = false;
    }
}

void Terminal::moveTo(int row, int column) {
    if (row == outRow_ && column == outColumn_) return;
    appendCursorMove(out_, row, column);
    outRow_ = row;
    outColumn_ = column;
}

void Terminal::setAttribute(std::uint8_t attribute) {
    if (attribute == attribute_) return;
    const int foreground = vtColour[attribute & 7] + ((attribute & 8) != 0 ? 90 : 30);
    const int background = vtColour[(attribute >> 4) & 7] + 40;
    out_ += "\x1b[0;";
    appendNumber(out_, foreground);
    out_ += ';';
    appendNumber(out_, background);
    if ((attribute & 0x80) != 0) out_ += ";5";
    out_ += 'm';
    attribute_ = attribute;
}

void Terminal::putCell(int row, int column, Cell cell) {
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return;
    beginOutput();
    moveTo(row, column);
    setAttribute(cell.attribute);
    out_ += shownCharacter(cell);
    if (column + 1 < columns_) {
        outColumn_ = column + 1;
    } else {
        outRow_ = outColumn_ = -1;   // the terminal may hold a pending wrap
    }
    if (out_.size() >= flushThreshold) flushOutput();
}

void Terminal::blankRow(int row, std::uint8_t attribute) {
    moveTo(row, 0);
    setAttribute(attribute);
    const int cells = std::min(columns_, maxGridWidth);
    out_.append(static_cast<std::size_t>(cells), ' ');
    if (columns_ > cells) {
        out_ += eraseToEnd;   // the background colour fills the rest of the row
        outColumn_ = cells;
    } else {
        outRow_ = outColumn_ = -1;
    }
}

void Terminal::scrollWindow(std::uint8_t attribute) {
    if (rows_ < windowRows) {
        // A terminal shrunk below the window cannot scroll it in place.
        repaintNeeded_ = true;
        return;
    }
    beginOutput();
    moveTo(windowRows - 1, 0);
    out_ += indexDown;
    blankRow(windowRows - 1, attribute);
    if (out_.size() >= flushThreshold) flushOutput();
}

void Terminal::blankScreen(std::uint8_t attribute) {
    beginOutput();
    const int shown = std::min(gridRows, rows_);
    for (int row = 0; row < shown; ++row) blankRow(row, attribute);
}

void Terminal::bell() { out_ += '\a'; }

void Terminal::drawWhole(const GridView& grid) {
    out_.clear();
    startDrawing();
    const int shownRows = std::min(gridRows, rows_);
    const int shownColumns = std::min(grid.width, columns_);
    for (int row = 0; row < shownRows; ++row) {
        moveTo(row, 0);
        for (int column = 0; column < shownColumns; ++column) {
            const Cell cell = grid.at(row, column);
            setAttribute(cell.attribute);
            out_ += shownCharacter(cell);
        }
        if (columns_ > shownColumns) {
            out_ += eraseToEnd;
        }
        outRow_ = outColumn_ = -1;
    }
}

void Terminal::placeCursor(const GridView& grid) {
    lastCursorRow_ = grid.cursorRow;
    lastCursorColumn_ = grid.cursorColumn;
    if (grid.cursorShown) {
        const int row = std::clamp(grid.cursorRow, 0, rows_ - 1);
        const int column = std::clamp(grid.cursorColumn, 0, columns_ - 1);
        if (!cursorVisible_ || row != outRow_ || column != outColumn_) {
            beginOutput();
            moveTo(row, column);
            out_ += showCursor;
            cursorVisible_ = true;
        }
    } else if (cursorVisible_) {
        out_ += hideCursor;
        cursorVisible_ = false;
    }
}

void Terminal::serveRequests(const GridView& grid) {
    bool repaint = repaintNeeded_;
    if (stopRequested != 0) {
        stopRequested = 0;
        giveBack(grid, false);
        stopProcess();
        enterDialogueMode();
        taken_ = true;
        readSize();
        repaint = true;
    }
    if (continued != 0) {
        continued = 0;
        // Another program may have changed the settings while this one was stopped.
        if (taken_) ::tcsetattr(fd_, TCSANOW, &dialogue_);
        repaint = true;
    }
    if (resized != 0) {
        resized = 0;
        readSize();
        repaint = true;
    }
    if (repaint && taken_) {
        repaintNeeded_ = false;
        drawWhole(grid);
    }
}

void Terminal::present(const GridView& grid) {
    if (!taken_) {   // before the take-over or after the hand-back: no requests to serve
        flushOutput();
        return;
    }
    serveRequests(grid);
    placeCursor(grid);
    flushOutput();
    if (taken_) noteCrashHandBack(grid);
}

// What the last-resort restore writes from here on: the hand-back at the
// end, at the cursor just presented. The bytes are composed in storage kept
// for them, so no allocation is made after the first time.
void Terminal::noteCrashHandBack(const GridView& grid) noexcept {
    try {
        crashHandBack_.clear();
        appendHandBack(crashHandBack_, std::clamp(grid.cursorRow, 0, rows_ - 1),
                       std::clamp(grid.cursorColumn, 0, columns_ - 1), !atStartOfEmptyRow(grid));
        updateLastResortBytes(crashHandBack_);
    } catch (...) {
        // Out of memory: the bytes noted before stay.
    }
}

void Terminal::flushOutput() noexcept {
    if (out_.empty()) return;
    if (!hungUp_) writeAll(fd_, out_);
    out_.clear();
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
    pollfd watched[2] = {{fd_, POLLIN, 0}, {wakeDescriptor(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeoutMs);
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
        if (!waitForBytes(timeoutMs)) return std::nullopt;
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
