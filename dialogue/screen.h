// The screen of the console dialogue: a grid of 25 rows by screenWidth (40
// or 80) cells and the dialogue's own cursor. Rows 0..23 are the window in
// which output moves and scrolls; row 24 lies outside it and is only ever
// blanked by clear().
//
// The grid is the truth; a Display (the terminal, or a recording back end in
// tests) is given it whole as a frame (frame()), with the counts of the
// scrolls, clears and bells since the reset.
//
// The writer, byte by byte:
//   13, 10   the line advance: column 0, next row; on row 23 the window
//            scrolls (rows 1..23 up to 0..22, row 23 blanked, row 24 stays)
//   29       cursor left, across the start of a row; nothing at row 0, col 0
//   28       cursor right, with the line advance at the end of the row (as a
//            written character moves on), no cell changes
//   30       cursor up one row, if not on row 0
//   31       cursor down one row inside the window, never scrolling
//   11       cursor to row 0, column 0
//   12       the screen cleared, as clear()
//   9        blanks up to the next column that is a multiple of 8 (at least
//            one); at the end of the row the line advance ends the tab
//   7        the display's bell (counted for the next frame); no cell or
//            cursor change
//   others   (0..255) written into the cell at the cursor with
//            textAttribute; then the cursor moves on, with the line advance
//            once the column reaches screenWidth
// The cursor's column is therefore always below screenWidth after a write.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/terminal/display.h"

namespace autocor {

// The control codes that the dialogue's screen writer acts on when they are
// written; every other code is shown in a cell.
namespace controlcode {
inline constexpr std::uint8_t bell = 7;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t lineFeed = 10;
inline constexpr std::uint8_t home = 11;
inline constexpr std::uint8_t clearScreen = 12;
inline constexpr std::uint8_t carriageReturn = 13;
inline constexpr std::uint8_t cursorRight = 28;
inline constexpr std::uint8_t cursorLeft = 29;
inline constexpr std::uint8_t cursorUp = 30;
inline constexpr std::uint8_t cursorDown = 31;
}  // namespace controlcode

class Screen {
public:
    static constexpr int rows = host::gridRows;
    static constexpr int windowRows = host::windowRows;
    static constexpr std::uint8_t textAttribute = host::normalAttribute;   // 7, light grey on black

    // screenWidth (40 or 80) and the cursor found at the take-over; the
    // position is brought inside the grid (row at most 24). The counts of
    // the frame start again at 0.
    void reset(int width, int row, int column) noexcept;

    void write(std::string_view bytes);
    void writeByte(std::uint8_t byte);
    void lineAdvance();
    void clear();

    void setCursorShown(bool shown) noexcept { cursorShown_ = shown; }

    int width() const noexcept { return width_; }
    int cursorRow() const noexcept { return cursorRow_; }
    int cursorColumn() const noexcept { return cursorColumn_; }
    bool cursorShown() const noexcept { return cursorShown_; }
    host::Cell cell(int row, int column) const noexcept { return cells_[index(row, column)]; }
    // The grid as it stands, for a display.
    host::Frame frame() const noexcept;

private:
    static constexpr int stride = host::maxGridWidth;
    static constexpr std::size_t index(int row, int column) noexcept {
        return static_cast<std::size_t>(row * stride + column);
    }

    void put(std::uint8_t character);
    void scroll();
    void cursorLeft() noexcept;
    void cursorRight();
    void tab();

    std::array<host::Cell, static_cast<std::size_t>(rows * stride)> cells_{};
    int width_ = host::maxGridWidth;
    int cursorRow_ = 0;      // 0..24
    int cursorColumn_ = 0;   // 0..width_-1
    bool cursorShown_ = false;
    std::uint64_t scrolls_ = 0;
    std::uint64_t clears_ = 0;
    std::uint64_t bells_ = 0;
};

}  // namespace autocor
