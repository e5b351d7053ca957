// The display interface of the console dialogue: the cells of its grid and
// the back end that shows them. The dialogue keeps its own grid of 25 rows of
// 40 or 80 cells (textio/screen.h) and tells a Display about every change;
// the back end on this host is the controlling terminal (host/terminal.h).
// Nothing here knows how a display is driven.
#pragma once

#include <cstdint>

namespace autocor::host {

inline constexpr int gridRows = 25;      // rows 0..24
inline constexpr int windowRows = 24;    // rows 0..23 scroll; row 24 never moves
inline constexpr int maxGridWidth = 80;

// The attribute of every cell the dialogue writes; its colour bits say light
// grey on black. A back end shows it in the display's own default colours,
// so the dialogue wears the user's colours; every other attribute is shown
// in the colours it names.
inline constexpr std::uint8_t normalAttribute = 7;

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = normalAttribute;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A read-only look at the dialogue's grid, for drawing it whole.
struct GridView {
    const Cell* cells = nullptr;   // gridRows rows of `stride` cells
    int stride = maxGridWidth;
    int width = maxGridWidth;      // screenWidth
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorShown = false;      // the terminal's cursor shows while a line is typed

    Cell at(int row, int column) const noexcept { return cells[row * stride + column]; }
};

// What the display is like when it is taken over.
struct DisplayStart {
    int rows = gridRows;
    int columns = maxGridWidth;
    int cursorRow = 0;      // 0-based position of the host's cursor
    int cursorColumn = 0;
};

// The back end of the cell grid. Changes are gathered and shown at present()
// or later (the terminal sends frames, at most about 60 a second).
class Display {
public:
    virtual ~Display() = default;

    // Takes the display over: settings for the dialogue, the cursor hidden,
    // the scroll region over the window rows.
    virtual DisplayStart takeOver() = 0;
    // Writes what is gathered and gives the display back as it was found,
    // with the cursor visible at the grid's cursor. Never fails.
    virtual void handBack(const GridView& grid) noexcept = 0;

    virtual void putCell(int row, int column, Cell cell) = 0;
    // Rows 1..23 move up to rows 0..22; row 23 is blanked with `attribute`.
    virtual void scrollWindow(std::uint8_t attribute) = 0;
    // Rows 0..24 blanked with `attribute`, across the display's full width.
    virtual void blankScreen(std::uint8_t attribute) = 0;
    virtual void bell() = 0;

    // Shows what is gathered, now or within a frame interval, and places the
    // cursor (shown or hidden as the grid says). Requests from outside are
    // served here first: a stop gives the display back and takes it again on
    // continue; after a continue or a resize the whole grid is drawn again
    // from `grid`.
    virtual void present(const GridView& grid) = 0;
};

}  // namespace autocor::host
