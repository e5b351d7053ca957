// The display and the keyboard of the console dialogue on this host: the
// controlling terminal (/dev/tty), driven with ECMA-48 / VT sequences.
//
// The dialogue keeps its own grid of 25 rows of 40 or 80 cells (textio/
// screen.h) and tells a Display about every change. The Terminal sends
// frames, not every step (host/frame_differ.h): each change goes into the
// picture of what the terminal is to show, and a frame sends the difference
// to what it shows. present() (at each line end) sends a frame when the last
// one went out at least a frame interval (16 ms) ago; a frame always goes out
// before every wait: for a key, before a data file may wait (beforeWait,
// host/wait_notice.h), before a stop, and at the hand-back on every way out.
// While a data file waits, the requests are served from the grid last
// presented (the run presents at every line end, and a file waits only
// between lines).
// A terminal that has not taken the last frame yet holds nothing up: frames
// are written without blocking through a description of the terminal of
// their own, and the next frame waits until the last is taken, then carries
// every change made meanwhile. So the screen seen is never older than a
// frame interval while the run goes on, and the final screen is exactly what
// sending every change at once would leave.
//
// The take-over clears the whole terminal; the grid lies at its top left,
// and the rows below the 25th and the columns right of the grid are only
// ever blanked. A terminal shrunk below the grid's rows shows the grid's rows
// that keep the cursor in view (the bottom of the window while output flows);
// a resize or a continue after a stop clears and draws the whole grid again.
//
// Terminal settings while the screen is taken over: no echo, no canonical
// input, no CR/LF translation either way, no flow control (Ctrl+S and Ctrl+Q
// reach the dialogue as keys and are ignored there). The interrupt and quit
// characters are switched off, so no key of the terminal signals the whole
// foreground process group (the shell script that started the program among
// them); only the suspend character stays as found (normally Ctrl+Z), with
// NOFLSH set. The Break key is Ctrl+Backslash (0x1C, without Alt), read and
// recognised here: it sets breakRequested (host/signals.h) as SIGINT from
// outside does, produces no key, and overtakes the keys typed before it.
// Ctrl+C (0x03) arrives as an ordinary byte. The terminal's input is read
// while a line is typed and, without waiting, at each Break check during
// output (takeTypedKeys, at most once a millisecond). Settings change with
// TCSANOW, so keys typed ahead are never flushed.
//
// At the end (handBack), when the cursor does not stand at the start of an
// empty row, it goes on to the start of the next row (CR LF), so the shell
// goes on on a line of its own.
//
// Sequences sent (see also host/frame_differ.h):
//   ESC [ 2 J         the whole terminal cleared, at the take-over and repaints
//   ESC [ r ; c H     cursor to row r, column c (1-based); ESC [ n C forward
//   ESC [ n X         n cells erased (the rest of a cleared row)
//   ESC [ 1 ; b r     scroll region rows 1..b, b = 24 or the terminal's rows
//   ESC [ r           scroll region reset (whole screen)
//   ESC D             index: at the bottom of the region, scrolls it up one row
//   ESC [ K           erase to the end of the row (the part right of the grid)
//   ESC [ 0 m         the normal attribute 7, in the terminal's own colours;
//                     also at the end
//   ESC [ 0 ; f ; b m any other attribute: foreground f, background b
//   ESC [ ? 25 l / h  cursor hidden / shown
//   ESC [ 6 n         cursor position query, once at the take-over; the
//                     answer ESC [ r ; c R comes back as a key
//   BEL               code 7 written by the dialogue
//   CR LF             at the end, to the start of the next row (see above)
//   ESC 7 / ESC 8     cursor saved / restored: only in the last-resort reset
//                     (host/signals.h) of a crash before the first present(),
//                     around the scroll region reset, which would move the
//                     cursor home; later a crash writes the hand-back at the
//                     cursor last presented, the fresh line included
// Characters 32..126 are sent as they are; every other code of a cell shows
// as "?", so no control byte ever reaches the terminal from a cell.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "host/display.h"
#include "host/frame_differ.h"
#include "host/keys.h"
#include "host/wait_notice.h"

namespace autocor::host {

inline constexpr int minimumColumns = 40;
inline constexpr int minimumRows = 24;   // row 24 is only ever blank

// The controlling terminal as Display and KeySource.
class Terminal final : public Display, public KeySource, public WaitNotice {
public:
    // Opens /dev/tty for keys and output, so that neither follows a redirected
    // standard stream. On failure returns null with a one-line reason (no
    // controlling terminal; TERM names a terminal that cannot place its
    // cursor, host/terminfo.h; smaller than 40 x 24) and leaves the terminal
    // as it is.
    static std::unique_ptr<Terminal> open(std::string& reason);
    // The same on a terminal descriptor of the caller's (duplicated; the
    // caller keeps its own).
    static std::unique_ptr<Terminal> openDescriptor(int descriptor, std::string& reason);

    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Before the take-over: writes `text` where the terminal's cursor stands,
    // in the terminal's own settings (the start-up messages).
    void writeDirect(std::string_view text) noexcept;
    // The same, then on to the start of the next line, where the shell goes on.
    void writeDirectLine(std::string_view text) noexcept;

    DisplayStart takeOver() override;
    void handBack(const GridView& grid) noexcept override;
    void putCell(int row, int column, Cell cell) override;
    void scrollWindow(std::uint8_t attribute) override;
    void blankScreen(std::uint8_t attribute) override;
    void bell() override;
    void present(const GridView& grid) override;

    void beforeWait() override;
    void betweenSteps() override;
    int keysDescriptor() const noexcept override;
    void serveWait(bool keysTyped) override;

    std::optional<Key> nextKey() override;
    void takeTypedKeys() override;
    void discardWaiting() noexcept override;

    int rows() const noexcept { return differ_.rows(); }
    int columns() const noexcept { return differ_.columns(); }

private:
    Terminal(int descriptor, const termios& original, int rows, int columns);

    // Whether the dialogue's settings took (a request to end can interrupt
    // the change while the process waits in the background to make it).
    bool enterDialogueMode() noexcept;
    // Whether this process may use the terminal: it is in the foreground
    // (or the terminal tells no foreground, as a pty that is no one's
    // controlling terminal).
    bool inForeground() const noexcept;
    void leaveToTheShell() noexcept;
    // Hands the terminal back, at the end or for a stop; `atEnd` adds the
    // step to a fresh line.
    void handBack(const GridView& grid, bool atEnd) noexcept;
    void readCursorPosition(DisplayStart& start);
    void serveRequests(const GridView& grid);

    static CursorState cursorOf(const GridView& grid) noexcept;
    void sendFrame(bool now);
    void writeSome() noexcept;
    void writeQueue(bool yieldToTermination) noexcept;
    void noteCrashHandBack(const GridView& grid) noexcept;

    // One poll of the terminal and the self-pipe, at most `timeoutMs` long
    // (-1: no limit). Returns false when woken by a signal.
    bool waitForBytes(int timeoutMs);
    void feedBytes(const unsigned char* bytes, std::size_t count);
    void noteHangUp() noexcept;

    int fd_;
    termios original_;
    termios dialogue_{};
    bool taken_ = false;
    bool hungUp_ = false;

    std::string crashHandBack_;     // the last-resort restore's bytes, see present()
    struct NotedHandBack {
        int row = -1;               // -1: none noted since the restore was armed
        int column = 0;
        bool freshLine = false;
        friend bool operator==(const NotedHandBack&, const NotedHandBack&) = default;
    };
    NotedHandBack notedHandBack_;   // what crashHandBack_ holds
    FrameDiffer differ_;
    CursorState cursor_;            // the dialogue's cursor at the last present
    GridView presented_;            // the grid at the last present (its cells are the live grid's)
    std::int64_t nextFrameMs_ = 0;  // no frame before this time unless a wait follows
    int frameFd_ = -1;              // non-blocking, for the frames; -1: fd_, blocking
    std::string queue_;             // a frame on its way to the terminal
    std::size_t written_ = 0;       // of queue_, taken by the terminal
    bool outputGone_ = false;

    KeyDecoder decoder_;
    std::deque<Key> keys_;
    std::int64_t pendingSinceMs_ = 0;   // when the decoder became pending
    std::int64_t lastKeyPollNs_ = 0;    // the last look at the input during output
};

}  // namespace autocor::host
