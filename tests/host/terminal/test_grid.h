// A grid for the tests of the terminal layer, changed as the dialogue's
// screen changes its own (cells put, the window scrolled, the rows cleared,
// the bell rung) and handed over whole as frames.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/terminal/display.h"

namespace autocor::testing {

// Holds a screen's cells and the events that changed them, and hands both over as a frame. Edits
// go straight into the cell buffer, while scrolls, clears and bells also raise counters. A frame
// points into that buffer instead of copying it, so the grid must outlive its frames, and later
// edits show through them.
struct TestGrid {
    explicit TestGrid(int width = host::maxGridWidth) : width(width) {}

    // Rows lie maxGridWidth cells apart even when width is smaller, so cell (2, 5) is at 2 *
    // maxGridWidth + 5.
    std::vector<host::Cell> cells =
        std::vector<host::Cell>(static_cast<std::size_t>(host::gridRows * host::maxGridWidth));
    int width;
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorShown = false;
    // Running totals, not reset by a frame: two scrolls between two frames make their counts
    // differ by 2.
    std::uint64_t scrolls = 0, clears = 0, bells = 0;
    std::uint8_t blankAttribute = host::normalAttribute;

    // Unchecked: a column of maxGridWidth or more lands in a following row.
    host::Cell& at(int row, int column) { return cells[static_cast<std::size_t>(row * host::maxGridWidth + column)]; }
    void put(int row, int column, host::Cell cell) { at(row, column) = cell; }
    void scroll(std::uint8_t attribute = host::normalAttribute) {
        // Row 1 moves to row 0 and so on. Copying forwards is right for this overlap, as the
        // target starts before the source; rows from windowRows down stay put.
        std::copy(cells.begin() + host::maxGridWidth, cells.begin() + host::windowRows * host::maxGridWidth,
                  cells.begin());
        std::fill(cells.begin() + (host::windowRows - 1) * host::maxGridWidth,
                  cells.begin() + host::windowRows * host::maxGridWidth, host::Cell{' ', attribute});
        blankAttribute = attribute;
        ++scrolls;
    }
    void blank(std::uint8_t attribute = host::normalAttribute) {
        // Unlike a scroll, this also covers the rows below the window; the cursor stays where it
        // was.
        std::fill(cells.begin(), cells.end(), host::Cell{' ', attribute});
        blankAttribute = attribute;
        ++clears;
    }
    void bell() { ++bells; }

    host::Frame frame() const {
        host::Frame f;
        f.cells = cells.data();
        f.width = width;
        f.cursorRow = cursorRow;
        f.cursorColumn = cursorColumn;
        f.cursorShown = cursorShown;
        f.scrolls = scrolls;
        f.clears = clears;
        f.bells = bells;
        f.blankAttribute = blankAttribute;
        return f;
    }
    host::Frame frame(int row, int column, bool shown) {
        // The cursor is kept, so a later frame() without arguments repeats it.
        cursorRow = row;
        cursorColumn = column;
        cursorShown = shown;
        return frame();
    }
};

}  // namespace autocor::testing
