// The session of the dialogue on the controlling terminal: its settings, the
// take-over and the hand-back of them, the stop and continue of the job, and
// the last-resort restore of a crash (host/process/signals.h).
//
// Settings while the terminal is taken over: no echo, no canonical input, no
// CR/LF translation either way, no flow control (Ctrl+S and Ctrl+Q reach the
// dialogue as keys and are ignored there). The interrupt and quit characters
// are switched off, so no key of the terminal signals the whole foreground
// process group (the shell script that started the program among them); only
// the suspend character stays as found (normally Ctrl+Z), with NOFLSH set.
// Settings change with TCSANOW, so keys typed ahead are never flushed.
//
// The terminal can be lost while the dialogue runs: it hangs up, or a call
// on it fails (a read, a write, a wait, a change of its settings; EINTR is
// none, terminal_calls.h). Either ends the run as a hang-up does, by the
// request to end with SIGHUP (status 129), and nothing more is read from
// it; the frames, the hand-back and the settings are still tried at the end.
// The first failure's errno is kept for the words after the hand-back.
#pragma once

#include <termios.h>

#include <string>

#include "host/terminal/terminal_calls.h"
#include "host/terminal/terminfo.h"

namespace autocor::host {

// The terminal's size; false when it does not tell. A terminal that reports
// 0 rows or 0 columns (a serial line, some emulators) takes them from LINES
// and COLUMNS when those are set.
bool terminalSize(int descriptor, int& rows, int& columns) noexcept;

class TerminalSession {
public:
    // `descriptor` stays the caller's; `original` are the settings found;
    // the restore's sequences come from `control`, and the calls on the
    // terminal go through `calls`; both outlive the session.
    TerminalSession(int descriptor, const termios& original, const TerminalControl& control,
                    TerminalCalls& calls = TerminalCalls::system()) noexcept
        : fd_(descriptor), original_(original), control_(control), calls_(calls) {}

    int descriptor() const noexcept { return fd_; }
    TerminalCalls& calls() const noexcept { return calls_; }
    bool taken() const noexcept { return taken_; }

    // The dialogue's settings, the last-resort restore armed first. False,
    // with the terminal not taken, when a request to end interrupted the
    // change (in the background the process waits there until the shell
    // gives it the terminal); any other failure leaves it taken all the same,
    // and lost (noteFailure).
    bool take() noexcept;
    // The dialogue's settings again, after a continue (another program may
    // have changed them meanwhile). False, as take's.
    bool takeAgain() noexcept;
    // The settings found given back, the restore disarmed. An interrupted
    // change is made again; one that fails otherwise is tried up to three
    // times in all (ENOMEM and EIO can pass), then noted as a failure.
    void giveBack() noexcept;
    // Ending in the background: the terminal is the shell's, which has put
    // its own settings back; the restore is only disarmed.
    void leaveToTheShell() noexcept;
    // Whether this process may use the terminal: it is in the foreground (or
    // the terminal tells no foreground, as a pty that is no one's
    // controlling terminal).
    bool inForeground() const noexcept;

    // What the last-resort restore writes from now on: the hand-back at the
    // end with the cursor at (row, column) of the terminal of `rows`, on to
    // a fresh line when `freshLine` says so (FrameDiffer::appendHandBack).
    void noteHandBack(int rows, int row, int column, bool freshLine) noexcept;
    // The size the restore resets the scroll region for, before the first note.
    void noteRows(int rows) noexcept { rows_ = rows; }

    // The terminal lost: it hung up, or a call on it failed with `error` (an
    // errno; 0 for a write that took nothing). A failure where the terminal
    // itself tells a hang-up (poll's POLLHUP) is the hang-up. Both note the
    // request to end with SIGHUP.
    void noteHangUp() noexcept;
    void noteFailure(int error) noexcept;
    bool lost() const noexcept { return lost_; }
    // The errno of the first call that failed, not a hang-up; 0 when none did.
    int failure() const noexcept { return failure_; }

private:
    bool enterDialogueMode() noexcept;
    // The settings changed to `settings`, made again while a signal
    // interrupts the change and no request to end has come.
    bool change(const termios& settings) noexcept;

    int fd_;
    termios original_;
    const TerminalControl& control_;
    TerminalCalls& calls_;
    int rows_ = 24;
    termios dialogue_{};
    bool taken_ = false;
    bool lost_ = false;
    int failure_ = 0;

    std::string handBackBytes_;     // the restore's bytes, kept for the next note
    struct NotedHandBack {
        int rows = 0;
        int row = -1;               // -1: none noted since the restore was armed
        int column = 0;
        bool freshLine = false;
        friend bool operator==(const NotedHandBack&, const NotedHandBack&) = default;
    };
    NotedHandBack noted_;           // what handBackBytes_ holds
};

}  // namespace autocor::host
