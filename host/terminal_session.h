// The session of the dialogue on the controlling terminal: its settings, the
// take-over and the hand-back of them, the stop and continue of the job, and
// the last-resort restore of a crash (host/signals.h).
//
// Settings while the terminal is taken over: no echo, no canonical input, no
// CR/LF translation either way, no flow control (Ctrl+S and Ctrl+Q reach the
// dialogue as keys and are ignored there). The interrupt and quit characters
// are switched off, so no key of the terminal signals the whole foreground
// process group (the shell script that started the program among them); only
// the suspend character stays as found (normally Ctrl+Z), with NOFLSH set.
// Settings change with TCSANOW, so keys typed ahead are never flushed.
#pragma once

#include <termios.h>

#include <string>

namespace autocor::host {

// The terminal's size; false when it does not tell.
bool terminalSize(int descriptor, int& rows, int& columns) noexcept;

class TerminalSession {
public:
    // `descriptor` stays the caller's; `original` are the settings found.
    TerminalSession(int descriptor, const termios& original) noexcept : fd_(descriptor), original_(original) {}

    int descriptor() const noexcept { return fd_; }
    bool taken() const noexcept { return taken_; }

    // The dialogue's settings, the last-resort restore armed first. False,
    // with the terminal not taken, when a request to end interrupted the
    // change (in the background the process waits there until the shell
    // gives it the terminal); any other failure leaves it taken all the same.
    bool take() noexcept;
    // The dialogue's settings again, after a continue (another program may
    // have changed them meanwhile). False when that failed.
    bool takeAgain() noexcept;
    // The settings found given back, the restore disarmed.
    void giveBack() noexcept;
    // Ending in the background: the terminal is the shell's, which has put
    // its own settings back; the restore is only disarmed.
    void leaveToTheShell() noexcept;
    // Whether this process may use the terminal: it is in the foreground (or
    // the terminal tells no foreground, as a pty that is no one's
    // controlling terminal).
    bool inForeground() const noexcept;

    // What the last-resort restore writes from now on: the hand-back at the
    // end with the cursor at (row, column) of the terminal, on to a fresh
    // line when `freshLine` says so (FrameDiffer::appendHandBack).
    void noteHandBack(int row, int column, bool freshLine) noexcept;

private:
    bool enterDialogueMode() noexcept;

    int fd_;
    termios original_;
    termios dialogue_{};
    bool taken_ = false;

    std::string handBackBytes_;     // the restore's bytes, kept for the next note
    struct NotedHandBack {
        int row = -1;               // -1: none noted since the restore was armed
        int column = 0;
        bool freshLine = false;
        friend bool operator==(const NotedHandBack&, const NotedHandBack&) = default;
    };
    NotedHandBack noted_;           // what handBackBytes_ holds
};

}  // namespace autocor::host
