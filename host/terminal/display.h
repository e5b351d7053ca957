// The display interface of the console dialogue: the cells of its grid, the
// frame in which the dialogue hands its grid over, and the back end that
// shows frames. The dialogue keeps its own grid of 25 rows of 40 or 80 cells
// (dialogue/screen.h) and gives a Display the whole grid at each point where
// the user is to see it; the back end on this host is the controlling
// terminal (host/terminal/terminal.h), which sends only what differs. Nothing here
// knows how a display is driven.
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

// The grid as it stands, and the counts of what happened to it that its
// cells cannot tell: how often the window scrolled (rows 1..23 up to 0..22,
// row 23 blanked), how often the screen was cleared (rows 0..24 blanked
// across the display's full width, right of the grid too) and how often the
// bell rang. The counts start at 0 with the screen; only their differences
// from one frame to the next mean anything.
struct Frame {
    const Cell* cells = nullptr;   // gridRows rows of `stride` cells; null: the cursor only
    int stride = maxGridWidth;
    int width = maxGridWidth;      // screenWidth
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorShown = false;      // the terminal's cursor shows while a line is typed
    std::uint64_t scrolls = 0;
    std::uint64_t clears = 0;
    std::uint64_t bells = 0;
    std::uint8_t blankAttribute = normalAttribute;   // what a scroll and a clear blank with

    Cell at(int row, int column) const noexcept { return cells[row * stride + column]; }
};

// What the display is like when it is taken over.
struct DisplayStart {
    int rows = gridRows;
    int columns = maxGridWidth;
    int cursorRow = 0;      // 0-based position of the host's cursor
    int cursorColumn = 0;
};

class Display {
public:
    virtual ~Display() = default;

    // Takes the display over: settings for the dialogue, the cursor hidden,
    // the scroll region over the window rows.
    virtual DisplayStart takeOver() = 0;
    // Shows the frame, now or within a frame interval (the terminal sends at
    // most about 60 a second), with the cursor shown or hidden as it says.
    // Requests from outside are served here first: a stop gives the display
    // back and takes it again on continue; after a continue or a resize the
    // whole grid is drawn again.
    virtual void present(const Frame& frame) = 0;
    // Shows the frame at once and gives the display back as it was found,
    // with the cursor visible at the frame's cursor. Never fails.
    virtual void handBack(const Frame& frame) noexcept = 0;
};

}  // namespace autocor::host
