// The writer of the cell grid (Screen::writeByte / Screen::write) on any
// bytes, from any starting cursor.
//
// Input: byte 0 chooses the width (bit 0: 80, else 40) and how the text is
// given (bit 1: all at once through write(), else byte by byte); byte 1 the
// starting row (values 24..31 all give row 24, so the row outside the window
// comes up often); byte 2 the starting column (from 0xF0 on: the last one).
// The rest is the text.
//
// Properties checked:
//   - after every byte the cursor is on the grid: row 0..24, column below
//     the width, and the width is unchanged;
//   - the grid equals a small model of the writer kept here (line advance,
//     cursor left and right, up, down, home, clear, tab, bell, characters);
//   - row 24 changes only by a clear (12) or by a character or tab written
//     while the cursor stood on row 24, and then only at or right of where
//     the cursor stood: scrolling never moves it;
//   - every cell holds attribute 7, and every frame given to the display
//     blanks in attribute 7;
//   - the display, given frames, scrolls as often as the model does and ends
//     up with the same cells as the grid;
//   - the bell reaches the display once per byte 7, nothing else rings it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/terminal/display.h"
#include "dialogue/screen.h"

namespace {

using autocor::Screen;
using autocor::host::Cell;

constexpr int gridRows = 25;
constexpr int lastWindowRow = 23;
constexpr int maxWidth = 80;
constexpr std::uint8_t grey = 7;
constexpr Cell blank{' ', grey};

// The rows are compared as bytes with the grid of the screen.
static_assert(sizeof(Cell) == 2);
using Rows = std::array<std::array<Cell, maxWidth>, gridRows>;

Rows blankRows() {
    Rows rows;
    for (auto& row : rows) row.fill(blank);
    return rows;
}

// What the display is given, applied to a grid of its own by the Display
// contract: the counted scrolls move rows 1..23 up and blank row 23, row 24
// stays; a counted clear blanks all; then the frame's cells lie over them.
class RecordingDisplay final : public autocor::host::Display {
public:
    explicit RecordingDisplay(int width) : width_(width), shown_(blankRows()) {}

    autocor::host::DisplayStart takeOver() override { return {}; }
    void handBack(const autocor::host::Frame&) noexcept override {}

    void present(const autocor::host::Frame& frame) override {
        FUZZ_CHECK(frame.width == width_);
        FUZZ_CHECK(frame.blankAttribute == grey);
        FUZZ_CHECK(frame.scrolls >= seen_.scrolls && frame.clears >= seen_.clears && frame.bells >= seen_.bells);
        if (frame.clears > seen_.clears) {
            for (auto& row : shown_) row.fill(Cell{' ', frame.blankAttribute});
        } else {
            for (std::uint64_t i = seen_.scrolls; i < frame.scrolls; ++i) {
                for (int row = 0; row < lastWindowRow; ++row) {
                    shown_[static_cast<std::size_t>(row)] = shown_[static_cast<std::size_t>(row) + 1];
                }
                shown_[lastWindowRow].fill(Cell{' ', frame.blankAttribute});
            }
        }
        scrolls += static_cast<long>(frame.scrolls - seen_.scrolls);
        bells += static_cast<int>(frame.bells - seen_.bells);
        for (int row = 0; row < gridRows; ++row) {
            for (int column = 0; column < width_; ++column) {
                shown_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = frame.at(row, column);
            }
        }
        seen_ = frame;
    }

    const Cell* row(int r) const { return shown_[static_cast<std::size_t>(r)].data(); }

    int bells = 0;
    long scrolls = 0;

private:
    int width_;
    Rows shown_;
    autocor::host::Frame seen_;
};

// The writer as the dialogue describes it, written out plainly.
struct WriterModel {
    int width;
    int row;
    int column;
    Rows cells = blankRows();
    int bells = 0;
    long scrolls = 0;

    Cell& at(int r, int c) { return cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; }

    void scrollWindow() {
        ++scrolls;
        for (int r = 0; r < lastWindowRow; ++r) cells[static_cast<std::size_t>(r)] = cells[static_cast<std::size_t>(r) + 1];
        cells[lastWindowRow].fill(blank);
    }
    // Column 0 of the next row; on row 23 (or below it, only before the
    // first clear) the window scrolls and the cursor ends on row 23.
    void lineAdvance() {
        column = 0;
        if (row < lastWindowRow) {
            ++row;
        } else {
            row = lastWindowRow;
            scrollWindow();
        }
    }
    void character(std::uint8_t c) {
        at(row, column) = Cell{c, grey};
        ++column;
        if (column == width) lineAdvance();
    }
    void feed(std::uint8_t b) {
        switch (b) {
        case 10:
        case 13: lineAdvance(); break;
        case 29:
            if (column > 0) {
                --column;
            } else if (row > 0) {
                --row;
                column = width - 1;
            }
            break;
        case 28:
            ++column;
            if (column == width) lineAdvance();
            break;
        case 30: row = std::max(row - 1, 0); break;
        case 31:
            if (row < lastWindowRow) ++row;
            break;
        case 11: row = column = 0; break;
        case 12:
            cells = blankRows();
            row = column = 0;
            break;
        case 9:
            character(' ');
            while (column % 8 != 0) character(' ');
            break;
        case 7: ++bells; break;
        default: character(b); break;
        }
    }
};

// Writes a cell into the cell at the cursor (tab: several), as opposed to a
// control that only moves the cursor, rings, or clears.
bool writesCells(std::uint8_t b) {
    switch (b) {
    case 7: case 10: case 11: case 12: case 13: case 28: case 29: case 30: case 31: return false;
    default: return true;
    }
}

void checkCursor(const Screen& screen, int width) {
    FUZZ_CHECK(screen.width() == width);
    FUZZ_CHECK(screen.cursorRow() >= 0 && screen.cursorRow() < gridRows);
    FUZZ_CHECK(screen.cursorColumn() >= 0 && screen.cursorColumn() < width);
    FUZZ_CHECK(!screen.cursorShown());
}

// Row by row, as bytes: the checks run after every byte of the text.
void checkGrid(const Screen& screen, const WriterModel& model, RecordingDisplay& display) {
    FUZZ_CHECK(screen.cursorRow() == model.row && screen.cursorColumn() == model.column);
    const autocor::host::Frame grid = screen.frame();
    display.present(grid);
    const std::size_t rowBytes = static_cast<std::size_t>(model.width) * sizeof(Cell);
    for (int r = 0; r < gridRows; ++r) {
        const Cell* cells = grid.cells + r * grid.stride;
        FUZZ_CHECK(std::memcmp(cells, model.cells[static_cast<std::size_t>(r)].data(), rowBytes) == 0);
        FUZZ_CHECK(std::memcmp(cells, display.row(r), rowBytes) == 0);
    }
    FUZZ_CHECK(display.bells == model.bells);
    FUZZ_CHECK(display.scrolls == model.scrolls);
}

void checkAttributes(const Screen& screen) {
    for (int r = 0; r < gridRows; ++r) {
        for (int c = 0; c < screen.width(); ++c) FUZZ_CHECK(screen.cell(r, c).attribute == grey);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int width = (data[0] & 1) != 0 ? 80 : 40;
    const bool allAtOnce = (data[0] & 2) != 0;
    const int row = std::min(data[1] % 32, gridRows - 1);
    const int column = data[2] >= 0xF0 ? width - 1 : data[2] % width;
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    RecordingDisplay display(width);
    Screen screen;
    screen.reset(width, row, column);
    WriterModel model{width, row, column};
    checkCursor(screen, width);
    checkGrid(screen, model, display);

    if (allAtOnce) {
        screen.write(text);
        for (const char c : text) model.feed(static_cast<std::uint8_t>(c));
        checkCursor(screen, width);
        checkGrid(screen, model, display);
        checkAttributes(screen);
        return 0;
    }

    for (const char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        const int rowBefore = screen.cursorRow();
        const int columnBefore = screen.cursorColumn();
        std::array<Cell, maxWidth> lastRow{};
        for (int col = 0; col < width; ++col) lastRow[static_cast<std::size_t>(col)] = screen.cell(gridRows - 1, col);

        screen.writeByte(b);
        model.feed(b);

        checkCursor(screen, width);
        if (b != 12) {
            const bool mayWriteRow24 = rowBefore == gridRows - 1 && writesCells(b);
            for (int col = 0; col < width; ++col) {
                if (mayWriteRow24 && col >= columnBefore) continue;
                FUZZ_CHECK(screen.cell(gridRows - 1, col) == lastRow[static_cast<std::size_t>(col)]);
            }
        }
        checkGrid(screen, model, display);
    }
    checkAttributes(screen);
    return 0;
}
