// Frames for a terminal, made of the sequences of its table (host/terminal/terminfo.h): the picture the dialogue has drawn and what the
// terminal shows, and the sequences that turn the second into the first
// (listed in frame_differ.cpp).
//
// The picture is what the terminal would show if every change of the grid
// were sent the moment it is made: the grid's cells in its rows 0..24, and
// right of the grid what the clears and scrolls leave there (blanks up to
// column 80, erased cells beyond). Each frame brings the picture up to the
// grid it carries: the window scrolled as often as the frame counts, the
// rows blanked when it counts a clear, then the grid's cells. frame() then
// sends the difference between the picture and what the terminal shows,
// however many changes came between two frames: a scroll of the window
// region when the window scrolled and that is cheaper, then the cells that
// differ, then the cursor. The terminal therefore ends up showing exactly
// what the eager sequences would have left, bit for bit, with a fraction of
// the bytes. Until the first clear, a cell of the grid that holds a blank in
// the normal attribute stays as the take-over's erase left it.
//
// A terminal with fewer rows than the grid (shrunk while the dialogue runs)
// shows the rows of the grid that keep the dialogue's cursor in view: the
// bottom of the window while output flows.
//
// What the terminal shows is kept per cell: a character written with an
// attribute, a cell erased in the background of an attribute (ESC [ K, ESC [
// X, a scroll, with the background-colour erase of VT terminals), a cell
// erased in the default colours (the clear at the take-over), or unknown (a
// row scrolled in: it is written whatever it holds). Only ever appends bytes
// to the caller's string; the caller writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/display.h"
#include "host/terminal/terminfo.h"

namespace autocor::host {

// Where the dialogue's cursor stands and whether the terminal shows it.
struct CursorState {
    int row = 0;
    int column = 0;
    bool shown = false;
};

class FrameDiffer {
public:
    // The sequences come from `control`, which outlives the differ.
    FrameDiffer(int rows, int columns, const TerminalControl& control = TerminalControl::ecma48());

    // The take-over, and the repaint after a resize or a resume: the cursor
    // hidden, the whole terminal cleared in its default colours, the scroll
    // region set. With a frame, the picture is drawn again from its grid (its
    // rows across the grid's width, erased beyond); without, the picture is
    // the cleared terminal, and the frames count from 0. The terminal's size
    // is `rows` x `columns` from now on.
    void takeOver(int rows, int columns, std::string& out);
    void repaint(const Frame& frame, int rows, int columns, std::string& out);

    // True when `frame` differs from the last one taken in: a frame would
    // send something for it.
    bool pending(const Frame& frame) const noexcept;
    // Takes the frame in and appends the sequences that make the terminal
    // show the picture and the cursor.
    void frame(const Frame& frame, std::string& out);
    // A last frame, then the hand-back at the dialogue's cursor (see
    // appendHandBack). What the terminal shows is then the host's business;
    // a later takeOver or repaint starts afresh.
    void handBack(const Frame& frame, bool freshLine, std::string& out);

    // Where the dialogue's cursor at (row, column) of the grid stands on the
    // terminal (they differ on a terminal shorter or narrower than the grid).
    struct Position {
        int row = 0;
        int column = 0;
    };
    Position terminalCursor(int row, int column) const noexcept;

    // The end of a hand-back on a terminal of `rows`: attributes and scroll
    // region reset, the cursor at (row, column) of the terminal, on to the
    // start of the next row when `freshLine` says so (with the region reset,
    // the whole terminal scrolls on its last row), and shown.
    static void appendHandBack(std::string& out, const TerminalControl& control, int rows, int row,
                               int column, bool freshLine);

    int rows() const noexcept { return rows_; }
    int columns() const noexcept { return columns_; }

    // What a cell holds, on the terminal or in the picture.
    enum class Kind : std::uint8_t { written, erased, erasedPlain, unknown };
    struct Shown {
        std::uint8_t character = ' ';
        std::uint8_t attribute = 7;
        Kind kind = Kind::erasedPlain;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

private:
    // The output state of the terminal as the sequences sent so far leave it.
    struct Output {
        int row = -1;              // -1: unknown (a pending wrap, a scroll region set)
        int column = -1;
        int attribute = -1;        // -1 unknown, plainAttribute: ESC [ 0 m
        bool cursorVisible = true;
        int regionRows = 0;        // the scroll region is rows 1..regionRows; 0 unknown
    };

    Shown& pictureAt(int row, int column) noexcept;
    const Shown& pictureAt(int row, int column) const noexcept;
    void blankPictureRow(int row, std::uint8_t attribute);
    void takeIn(const Frame& frame);
    void noteSeen(const Frame& frame);
    void resetShown(int rows, int columns, Kind kind);

    int viewTop(int cursorRow) const noexcept;
    int regionRowsFor(int top) const noexcept;
    void drawCells(int top, std::vector<Shown>& shown, Output& output, std::string& out) const;
    void drawRow(const Shown* want, Shown* have, int row, Output& output, std::string& out) const;
    void placeCursor(const CursorState& cursor, int top, Output& output, std::string& out) const;
    void moveTo(int row, int column, const Shown* want, Output& output, std::string& out) const;
    int sentAttribute(int attribute) const noexcept;
    void setAttribute(int attribute, int& current, std::string& out) const;
    bool scrollsAt(int row, int column) const noexcept;
    void eraseWithSpaces(int row, int column, int count, const Shown* want, Shown* have, Output& output,
                         std::string& out) const;
    void putLastCell(int row, const Shown* want, Shown* have, Output& output, std::string& out) const;

    int rows_;
    int columns_;
    const TerminalControl* control_;
    // Grid rows 0..23 (the window) in a ring starting at windowHead_, then row 24.
    std::vector<Shown> picture_;
    int windowHead_ = 0;
    int scrolledSince_ = 0;     // scrolls of the window since the last frame
    int bells_ = 0;             // rung since the last frame
    bool changed_ = false;

    // The last frame taken in: its counts and its grid, to tell what the
    // next one changes.
    std::uint64_t seenScrolls_ = 0;
    std::uint64_t seenClears_ = 0;
    std::uint64_t seenBells_ = 0;
    int seenWidth_ = maxGridWidth;
    std::vector<Cell> seenCells_;   // gridRows rows of maxGridWidth

    std::vector<Shown> shown_;  // terminal rows 0..min(rows, 25)-1
    int shownTop_ = 0;          // viewTop at the last frame
    CursorState lastCursor_;
    Output output_;
};

}  // namespace autocor::host
