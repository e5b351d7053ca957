// Sent here, by the last-resort restore of a crash before the first frame
// (the frames' own sequences are listed in frame_differ.cpp), from the
// terminal's table (host/terminal/terminfo.h); with the built-in one:
//   ESC 7 / ESC 8   cursor saved / restored around the scroll region reset
//                   (ESC [ r), which would move the cursor home; then
//                   ESC [ 0 m and ESC [ ? 25 h. From the first frame on a
//                   crash writes the hand-back at the cursor last presented.
#include "host/terminal/terminal_session.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "host/terminal/frame_differ.h"
#include "host/process/signals.h"

namespace autocor::host {

namespace {

// Tries of the give-back's change of the settings that fail otherwise than
// by an interruption.
constexpr int giveBackTries = 3;

// A positive count from the environment; 0 when unset or not one.
int countFrom(const char* name) noexcept {
    const char* text = std::getenv(name);
    if (text == nullptr || *text < '1' || *text > '9') return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value <= 9999 ? static_cast<int>(value) : 0;
}

}  // namespace

int TerminalCalls::setAttributes(int descriptor, const termios& settings) noexcept {
    return ::tcsetattr(descriptor, TCSANOW, &settings);
}

ssize_t TerminalCalls::read(int descriptor, void* bytes, std::size_t count) noexcept {
    return ::read(descriptor, bytes, count);
}

ssize_t TerminalCalls::write(int descriptor, const void* bytes, std::size_t count) noexcept {
    return ::write(descriptor, bytes, count);
}

TerminalCalls& TerminalCalls::system() noexcept {
    static TerminalCalls calls;
    return calls;
}

bool terminalSize(int descriptor, int& rows, int& columns) noexcept {
    winsize ws{};
    if (uninterrupted([&] { return ::ioctl(descriptor, TIOCGWINSZ, &ws); }) != 0) return false;
    const int shownRows = ws.ws_row != 0 ? ws.ws_row : countFrom("LINES");
    const int shownColumns = ws.ws_col != 0 ? ws.ws_col : countFrom("COLUMNS");
    if (shownRows == 0 || shownColumns == 0) return false;
    rows = shownRows;
    columns = shownColumns;
    return true;
}

bool TerminalSession::enterDialogueMode() noexcept {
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
    // What a crash leaves behind when the terminal is given back from a
    // signal handler before the first frame: the scroll region reset without
    // moving the cursor, attributes reset, the cursor shown where the last
    // output left it.
    try {
        handBackBytes_ = control_.lastResortReset(rows_);
    } catch (...) {
        handBackBytes_.clear();  // out of memory: the settings are still given back
    }
    armLastResortRestore(fd_, original_, handBackBytes_);
    noted_ = NotedHandBack{};
    return change(dialogue_);
}

// A stop request interrupts the change too (SIGTSTP does not restart
// calls); it is served later, the change is made again.
bool TerminalSession::change(const termios& settings) noexcept {
    for (;;) {
        if (calls_.setAttributes(fd_, settings) == 0) return true;
        if (errno != EINTR || termination() != 0) return false;
    }
}

bool TerminalSession::take() noexcept {
    if (!enterDialogueMode()) {
        const int error = errno;
        if (termination() != 0) {
            disarmLastResortRestore();
            return false;
        }
        // The dialogue cannot run in the terminal's own settings; it ends,
        // and the hand-back still gives them back.
        noteFailure(error);
    }
    taken_ = true;
    return true;
}

bool TerminalSession::takeAgain() noexcept {
    if (change(dialogue_)) return true;
    if (termination() != 0) return false;
    noteFailure(errno);
    return true;
}

// Given back whatever became of the frames and the hand-back's bytes, and
// made again while interrupted: a terminal left raw (no echo, no canonical
// input, no interrupt character) is the one failure the shell cannot mend.
void TerminalSession::giveBack() noexcept {
    int error = 0;
    for (int tries = 0; tries < giveBackTries;) {
        if (calls_.setAttributes(fd_, original_) == 0) {
            error = 0;
            break;
        }
        error = errno;
        if (error != EINTR) ++tries;
    }
    if (error != 0) noteFailure(error);
    disarmLastResortRestore();
    taken_ = false;
}

void TerminalSession::leaveToTheShell() noexcept {
    disarmLastResortRestore();
    taken_ = false;
}

bool TerminalSession::inForeground() const noexcept {
    const pid_t group = uninterrupted([this] { return ::tcgetpgrp(fd_); });
    return group < 0 || group == ::getpgrp();
}

void TerminalSession::noteHangUp() noexcept {
    lost_ = true;
    // Nothing more can be typed or shown: the program ends as at a hang-up.
    noteTermination(SIGHUP);
}

// A look at the terminal, not a wait: a hung-up terminal fails its reads,
// writes and changes of settings with EIO, and poll tells it apart from a
// failure of its own by POLLHUP.
void TerminalSession::noteFailure(int error) noexcept {
    pollfd look{fd_, POLLIN, 0};
    const bool hungUp =
        uninterrupted([&look] { return ::poll(&look, 1, 0); }) > 0 && (look.revents & POLLHUP) != 0;
    if (!hungUp && failure_ == 0) failure_ = error != 0 ? error : EIO;
    noteHangUp();
}

// The bytes are composed in storage kept for them, so no allocation is made
// after the first time.
void TerminalSession::noteHandBack(int rows, int row, int column, bool freshLine) noexcept {
    const NotedHandBack noted{rows, row, column, freshLine};
    if (noted == noted_) return;   // the same bytes as at the last line end
    try {
        handBackBytes_.clear();
        FrameDiffer::appendHandBack(handBackBytes_, control_, rows, row, column, freshLine);
        updateLastResortBytes(handBackBytes_);
        noted_ = noted;
    } catch (...) {
        // Out of memory: the bytes noted before stay.
    }
}

}  // namespace autocor::host
