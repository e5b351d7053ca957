/*
 * Carries out a stream of bytes on a grid of cells with its own cursor. writeByte either acts on a
 * control code or stores the character through put, and a cursor that runs off the row goes to
 * lineAdvance, which scrolls at the bottom of the window. Between calls cursorColumn_ stays below
 * width_, which put relies on to pick its cell.
 */
#include "dialogue/screen.h"

#include <algorithm>

namespace autocor {

// The cells are left as they are, so old content stays until it is overwritten, scrolled away or
// cleared. width has to be at least 1, or the column's clamp has no valid range.
void Screen::reset(int width, int row, int column) noexcept {
    width_ = width;
    cursorRow_ = std::clamp(row, 0, rows - 1);
    cursorColumn_ = std::clamp(column, 0, width_ - 1);
    cursorShown_ = false;
    scrolls_ = 0;
    clears_ = 0;
    bells_ = 0;
}

host::Frame Screen::frame() const noexcept {
    host::Frame frame;
    // The frame points into cells_ and copies nothing: later writes show through it, and it must
    // not outlive the screen.
    frame.cells = cells_.data();
    frame.stride = stride;
    frame.width = width_;
    frame.cursorRow = cursorRow_;
    frame.cursorColumn = cursorColumn_;
    frame.cursorShown = cursorShown_;
    frame.scrolls = scrolls_;
    frame.clears = clears_;
    frame.bells = bells_;
    frame.blankAttribute = textAttribute;
    return frame;
}

void Screen::write(std::string_view bytes) {
    for (const char c : bytes) writeByte(static_cast<std::uint8_t>(c));
}

void Screen::writeByte(std::uint8_t byte) {
    namespace control = controlcode;
    switch (byte) {
    case control::carriageReturn:
    case control::lineFeed: lineAdvance(); return;
    case control::cursorLeft: cursorLeft(); return;
    case control::cursorRight: cursorRight(); return;
    case control::cursorUp:
        if (cursorRow_ > 0) --cursorRow_;
        return;
    case control::cursorDown:
        // A cursor found on row 24 fails this test too and stays there.
        if (cursorRow_ < windowRows - 1) ++cursorRow_;
        return;
    case control::home:
        cursorRow_ = 0;
        cursorColumn_ = 0;
        return;
    case control::clearScreen: clear(); return;
    case control::tab: tab(); return;
    case control::bell: ++bells_; return;
    default: put(byte); return;
    }
}

void Screen::put(std::uint8_t character) {
    const host::Cell cell{character, textAttribute};
    cells_[index(cursorRow_, cursorColumn_)] = cell;
    if (++cursorColumn_ >= width_) lineAdvance();
}

void Screen::tab() {
    do {
        put(' ');
    } while (cursorColumn_ % 8 != 0);
}

// A row below the window (row 24, found there at the take-over) comes back
// into it on the way.
void Screen::lineAdvance() {
    cursorColumn_ = 0;
    if (cursorRow_ < windowRows - 1) {
        ++cursorRow_;
        return;
    }
    // From row 24 the cursor moves to row 23, which the scroll then blanks, so the next text
    // starts on an empty row.
    if (cursorRow_ > windowRows - 1) --cursorRow_;
    scroll();
}

void Screen::scroll() {
    // Copying forward is right for this overlap, since the target lies before the source. Whole
    // strides move, whatever the width.
    std::copy(cells_.begin() + static_cast<std::ptrdiff_t>(index(1, 0)),
              cells_.begin() + static_cast<std::ptrdiff_t>(index(windowRows, 0)), cells_.begin());
    std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(index(windowRows - 1, 0)),
              cells_.begin() + static_cast<std::ptrdiff_t>(index(windowRows, 0)), host::Cell{' ', textAttribute});
    ++scrolls_;
}

void Screen::cursorLeft() noexcept {
    if (cursorColumn_ > 0) {
        --cursorColumn_;
    } else if (cursorRow_ > 0) {
        --cursorRow_;
        // Lets an erase cross a wrapped row: at width 40, row 5, column 0 goes to row 4, column
        // 39.
        cursorColumn_ = width_ - 1;
    }
}

void Screen::cursorRight() {
    if (++cursorColumn_ >= width_) lineAdvance();
}

void Screen::clear() {
    cursorRow_ = 0;
    cursorColumn_ = 0;
    cells_.fill(host::Cell{' ', textAttribute});
    ++clears_;
}

}  // namespace autocor
