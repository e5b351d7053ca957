// The display and the keyboard of the console dialogue on this host: the
// controlling terminal (/dev/tty), driven with the sequences its terminfo
// description gives (host/terminal/terminfo.h; ECMA-48 without one). Three
// parts do the work: the session (host/terminal/terminal_session.h: the settings, the
// job's stop and continue, the last-resort restore), the frame writer
// (host/terminal/frame_writer.h: the frames and their pace) and the key reader
// (host/terminal/key_reader.h: the keys and the Break key). The Terminal is the
// Display and the terminal's side of the waits (host/wait_service.h) that
// ties them together: its key wait polls the input, the output while a
// frame is on its way, and the self-pipe, and a frame is sent before it.
//
// The take-over clears the whole terminal; the grid lies at its top left,
// and the rows below the 25th and the columns right of the grid are only
// ever blanked. A terminal shrunk below the grid's rows shows the grid's rows
// that keep the cursor in view (the bottom of the window while output flows);
// a resize or a continue after a stop clears and draws the whole grid again.
//
// At the end (handBack), when the cursor does not stand at the start of an
// empty row, it goes on to the start of the next row (CR LF), so the shell
// goes on on a line of its own.
//
// While a data file waits, the requests are served from the frame last
// presented (the run presents at every line end, and a file waits only
// between lines).
//
// A terminal that hangs up or fails (host/terminal/terminal_session.h) ends
// the run as a hang-up does; failure() then gives the errno for the words
// the front end writes after the hand-back.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/terminal/clock.h"
#include "host/terminal/display.h"
#include "host/terminal/frame_writer.h"
#include "host/terminal/key_reader.h"
#include "host/terminal/terminal_session.h"
#include "host/terminal/terminfo.h"
#include "host/terminal/terminal_side.h"

namespace autocor::host {

inline constexpr int minimumColumns = 40;
inline constexpr int minimumRows = 24;   // row 24 is only ever blank

class Terminal final : public Display, public TerminalSide {
public:
    // Opens /dev/tty for keys and output, so that neither follows a redirected
    // standard stream. On failure returns null with a one-line reason (no
    // controlling terminal; TERM names a terminal that cannot place its
    // cursor, host/terminal/terminfo.h; smaller than 40 x 24) and leaves the terminal
    // as it is.
    static std::unique_ptr<Terminal> open(std::string& reason);
    // The same on a terminal descriptor of the caller's (duplicated; the
    // caller keeps its own), the frames made of the sequences of `control`
    // and paced by `clock`, the settings, reads and writes made through
    // `calls` (which outlives the terminal).
    static std::unique_ptr<Terminal> openDescriptor(int descriptor, std::string& reason,
                                                    const Clock& clock = monotonicClock(),
                                                    TerminalControl control = TerminalControl(),
                                                    TerminalCalls& calls = TerminalCalls::system());

    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Before the take-over: writes `text` where the terminal's cursor stands,
    // in the terminal's own settings (the start-up messages).
    void writeDirect(std::string_view text) noexcept;
    // The same, then on to the start of the next line, where the shell goes on.
    void writeDirectLine(std::string_view text) noexcept;

    DisplayStart takeOver() override;
    void present(const Frame& frame) override;
    void handBack(const Frame& frame) noexcept override;

    // The key wait: nothing when woken by a signal, a hang-up or a Break key
    // (the caller looks at the requests). Keys typed earlier come first.
    std::optional<Key> nextKey() override;
    // Takes in, without waiting, what has been typed (at most once a
    // millisecond while output runs).
    void takeTypedKeys() override;
    void discardWaiting() noexcept override;
    bool takeBreakKey() noexcept override;

    int keysDescriptor() const noexcept override;
    void showWhole() override;
    void keepUp() override;
    void serveWakeUp(bool keysTyped) override;

    KeyReader& keys() noexcept { return keys_; }
    FrameWriter& frames() noexcept { return frames_; }

    int rows() const noexcept { return frames_.rows(); }
    int columns() const noexcept { return frames_.columns(); }

    // The errno of the first call on the terminal that failed (a read, a
    // write, a wait, a change of its settings), not a hang-up; 0 when none did.
    int failure() const noexcept { return session_.failure(); }

private:
    Terminal(int descriptor, const termios& original, int rows, int columns, const Clock& clock,
             TerminalControl control, TerminalCalls& calls);

    // Hands the terminal back, at the end or for a stop, with `frame` or
    // else the last one presented.
    void handBack(const Frame* frame, bool freshLine) noexcept;
    void leaveToTheShell() noexcept;
    void serveRequests(const Frame& frame);
    // One wait on the input, the output while a frame is on its way and the
    // self-pipe, at most `timeoutMs` long (-1: no limit): what came is read,
    // what the terminal takes of the frame written. False when woken by a
    // signal or a hang-up.
    bool waitForBytes(int timeoutMs);
    // The answer to the cursor position query; nothing when none comes
    // within `timeoutMs` (a late one is an ignored key).
    std::optional<Key> awaitCursorReport(int timeoutMs);

    int fd_;
    TerminalControl control_;
    TerminalSession session_;
    FrameWriter frames_;
    KeyReader keys_;
};

}  // namespace autocor::host
