// The frame differ against a VT model: after every frame the terminal it
// drives shows the grid, and exactly what sending every change at once (the
// eager sequences below) would leave, cell for cell and colour for colour,
// over random runs of changes and frames, on terminals of many sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/frame_differ.h"
#include "tests/host/terminal/test_grid.h"
#include "tests/host/terminal/vt_model.h"

namespace autocor::host {
namespace {

using testing::ModelCell;
using testing::TestGrid;
using testing::modelCellOf;
using testing::VtModel;

// Every change sent the moment it is made, one sequence per change: the
// yardstick of what the terminal must end up showing.
class EagerTerminal {
public:
    EagerTerminal(int rows, int columns) : rows_(rows), columns_(columns) {}

    void takeOver() {
        out += "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;" + std::to_string(std::min(windowRows, rows_)) + "r";
        row_ = column_ = attribute_ = -1;
    }
    void putCell(int row, int column, Cell cell) {
        if (row >= rows_ || column >= columns_) return;
        moveTo(row, column);
        setAttribute(cell.attribute);
        out += (cell.character >= 32 && cell.character <= 126) ? static_cast<char>(cell.character) : '?';
        if (column + 1 < columns_) {
            column_ = column + 1;
        } else {
            row_ = column_ = -1;
        }
    }
    void scrollWindow(std::uint8_t attribute) {
        moveTo(windowRows - 1, 0);
        out += "\x1b" "D";
        blankRow(windowRows - 1, attribute);
    }
    void blankScreen(std::uint8_t attribute) {
        for (int row = 0; row < std::min(gridRows, rows_); ++row) blankRow(row, attribute);
    }
    void drawWhole(const Frame& grid) {
        takeOver();
        for (int row = 0; row < std::min(gridRows, rows_); ++row) {
            moveTo(row, 0);
            const int drawn = std::min(grid.width, columns_);
            for (int column = 0; column < drawn; ++column) {
                setAttribute(grid.at(row, column).attribute);
                const std::uint8_t c = grid.at(row, column).character;
                out += (c >= 32 && c <= 126) ? static_cast<char>(c) : '?';
            }
            if (columns_ > drawn) out += "\x1b[K";
            row_ = column_ = -1;
        }
    }

    std::string out;

private:
    void moveTo(int row, int column) {
        if (row == row_ && column == column_) return;
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
        row_ = row;
        column_ = column;
    }
    void setAttribute(std::uint8_t attribute) {
        if (attribute == attribute_) return;
        attribute_ = attribute;
        if (attribute == normalAttribute) {
            out += "\x1b[0m";
            return;
        }
        constexpr int vt[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        out += "\x1b[0;" + std::to_string(vt[attribute & 7] + ((attribute & 8) ? 90 : 30)) + ";" +
               std::to_string(vt[(attribute >> 4) & 7] + 40) + ((attribute & 0x80) ? ";5" : "") + "m";
    }
    void blankRow(int row, std::uint8_t attribute) {
        moveTo(row, 0);
        setAttribute(attribute);
        const int cells = std::min(columns_, maxGridWidth);
        out.append(static_cast<std::size_t>(cells), ' ');
        if (columns_ > cells) {
            out += "\x1b[K";
            column_ = cells;
        } else {
            row_ = column_ = -1;
        }
    }

    int rows_, columns_;
    int row_ = -1, column_ = -1, attribute_ = -1;
};

// One run: the differ, the eager yardstick and the grid, told the same changes.
struct DifferRun {
    DifferRun(int rows, int columns, int width)
        : rows(rows), columns(columns), grid(width), differ(rows, columns), eager(rows, columns),
          framed(rows, columns), yardstick(rows, columns) {
        differ.takeOver(rows, columns, sent);
        eager.takeOver();
    }

    void put(int row, int column, Cell cell) {
        grid.put(row, column, cell);
        eager.putCell(row, column, cell);
    }
    void scroll(std::uint8_t attribute) {
        grid.scroll(attribute);
        eager.scrollWindow(attribute);
    }
    void blank(std::uint8_t attribute) {
        grid.blank(attribute);
        eager.blankScreen(attribute);
        drawnWhole = true;
    }
    void repaint() {
        drawnWhole = true;
        differ.repaint(grid.frame(), rows, columns, sent);
        eager.drawWhole(grid.frame());
    }

    // A frame; then the terminal the differ drives shows what the eager
    // sequences leave, and the grid's cells.
    void frame(CursorState cursor) {
        differ.frame(grid.frame(cursor.row, cursor.column, cursor.shown), sent);
        framed.feed(sent);
        bytes += sent.size();
        sent.clear();
        yardstick.feed(eager.out);
        eagerBytes += eager.out.size();
        eager.out.clear();
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                ASSERT_EQ(framed.at(row, column), yardstick.at(row, column))
                    << "row " << row << " column " << column << " of " << rows << " x " << columns;
            }
        }
        for (int row = 0; drawnWhole && row < std::min(rows, gridRows); ++row) {
            for (int column = 0; column < std::min(grid.width, columns); ++column) {
                const Cell cell = grid.at(row, column);
                ASSERT_EQ(framed.at(row, column), modelCellOf(cell.character, cell.attribute))
                    << "grid row " << row << " column " << column;
            }
        }
        ASSERT_EQ(framed.cursorVisible(), cursor.shown);
        if (cursor.shown) {
            ASSERT_EQ(framed.cursorRow(), cursor.row);
            ASSERT_EQ(framed.cursorColumn(), cursor.column);
        }
    }

    int rows, columns;
    TestGrid grid;
    FrameDiffer differ;
    EagerTerminal eager;
    VtModel framed, yardstick;
    std::string sent;
    std::size_t bytes = 0, eagerBytes = 0;
    bool drawnWhole = false;   // every cell of the grid drawn: the terminal shows the grid
};

TEST(FrameDiffer, RandomChangesShowExactlyWhatEagerSequencesShow) {
    struct Size {
        int rows, columns, width;
    };
    const Size sizes[] = {{25, 80, 80}, {24, 80, 80}, {30, 100, 80}, {25, 60, 40}, {24, 40, 40}, {40, 200, 80}};
    std::mt19937 random(2026);
    for (const Size& size : sizes) {
        for (int trial = 0; trial < 40; ++trial) {
            DifferRun run(size.rows, size.columns, size.width);
            const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
            // A screen blanks in one attribute; most in the normal one.
            const std::uint8_t blankAttribute = pick(8) == 0 ? static_cast<std::uint8_t>(pick(256)) : 7;
            const bool startClear = pick(4) != 0;
            if (startClear) run.blank(blankAttribute);
            CursorState cursor;
            for (int step = 0; step < 300; ++step) {
                const int what = pick(100);
                const std::uint8_t attribute = pick(8) == 0 ? static_cast<std::uint8_t>(pick(256)) : 7;
                if (what < 55) {
                    // A burst of text at one place, sometimes with control codes and high bytes.
                    const int row = pick(gridRows);
                    int column = pick(size.width);
                    for (int n = pick(12); n > 0 && column < size.width; --n, ++column) {
                        const int c = pick(10) == 0 ? pick(256) : ' ' + pick(95);
                        run.put(row, column, Cell{static_cast<std::uint8_t>(c), attribute});
                    }
                } else if (what < 80) {
                    for (int n = 1 + pick(pick(3) == 0 ? 40 : 3); n > 0; --n) run.scroll(blankAttribute);
                } else if (what < 82) {
                    run.blank(blankAttribute);
                } else if (what < 84) {
                    run.repaint();
                } else {
                    cursor.row = pick(std::min(gridRows, size.rows));
                    cursor.column = pick(size.width);
                    cursor.shown = pick(2) == 0;
                    ASSERT_NO_FATAL_FAILURE(run.frame(cursor));
                }
            }
            ASSERT_NO_FATAL_FAILURE(run.frame(cursor));
        }
    }
}

// The output of a run scrolling fast: one frame for many lines sends the
// rows that changed, not every line.
TEST(FrameDiffer, AFrameFoldsManyScrolledLinesIntoTheRowsThatChanged) {
    DifferRun run(25, 80, 80);
    run.blank(7);
    int row = 0;
    for (int line = 0; line < 2000; ++line) {
        const std::string text = "S= " + std::to_string(1000.0 + line * 1.37) + " ";
        for (std::size_t i = 0; i < text.size(); ++i) run.put(row, static_cast<int>(i), Cell{static_cast<std::uint8_t>(text[i]), 7});
        if (row < windowRows - 1) {
            ++row;
        } else {
            run.scroll(7);
        }
        if (line % 100 == 99) {
            ASSERT_NO_FATAL_FAILURE(run.frame(CursorState{row, 0, false}));
        }
    }
    ASSERT_NO_FATAL_FAILURE(run.frame(CursorState{row, 0, false}));
    // Twenty frames of at most 24 changed rows each, instead of 2000 lines.
    EXPECT_LT(run.bytes, run.eagerBytes / 20);
}

// One line at a time, as when a key is typed or a short run ends: the
// window's scroll goes out as a scroll of the region and one new row.
TEST(FrameDiffer, ASingleScrollIsSentAsAScroll) {
    DifferRun run(25, 80, 80);
    run.blank(7);
    for (int row = 0; row < windowRows; ++row) run.put(row, 0, Cell{static_cast<std::uint8_t>('a' + row), 7});
    ASSERT_NO_FATAL_FAILURE(run.frame(CursorState{23, 0, false}));
    run.scroll(7);
    run.put(23, 0, Cell{'z', 7});
    std::string sent;
    run.differ.frame(run.grid.frame(23, 1, false), sent);
    EXPECT_EQ(sent, "\x1b[24;1H\x1b" "D" + std::string(1, 'z') + std::string(79, ' '));
    run.framed.feed(sent);
    EXPECT_EQ(run.framed.rowText(0), "b");
    EXPECT_EQ(run.framed.rowText(23), "z");
}

// A terminal with fewer rows than the grid shows the rows that keep the
// cursor in view, and scrolls with the window.
TEST(FrameDiffer, AShortTerminalShowsTheRowsAroundTheCursor) {
    for (const int rows : {12, 5, 1}) {
        TestGrid grid(80);
        FrameDiffer differ(rows, 80);
        VtModel terminal(rows, 80);
        std::string sent;
        differ.takeOver(rows, 80, sent);
        grid.blank(7);
        int row = 0;
        for (int line = 0; line < 40; ++line) {
            const std::string text = "line " + std::to_string(line);
            for (std::size_t i = 0; i < text.size(); ++i) {
                const Cell cell{static_cast<std::uint8_t>(text[i]), 7};
                grid.at(row, static_cast<int>(i)) = cell;
            }
            if (row < windowRows - 1) {
                ++row;
            } else {
                grid.scroll(7);
            }
            differ.frame(grid.frame(row, 0, line % 3 == 0), sent);
            terminal.feed(sent);
            sent.clear();
            const int top = std::clamp(row - rows + 1, 0, gridRows - rows);
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < 80; ++c) {
                    const Cell cell = grid.at(r + top, c);
                    ASSERT_EQ(terminal.at(r, c), modelCellOf(cell.character, cell.attribute))
                        << rows << " rows, line " << line << ", row " << r;
                }
            }
        }
        EXPECT_EQ(terminal.rowText(rows - 1), "");   // the window's last row, blank after the scroll
        if (rows > 1) {
            EXPECT_EQ(terminal.rowText(rows - 2), "line 39");
        }
        differ.handBack(grid.frame(row, 0, false), false, sent);
        terminal.feed(sent);
        EXPECT_EQ(terminal.cursorRow(), rows - 1);
        EXPECT_TRUE(terminal.cursorVisible());
    }
}

// The normal attribute is shown in the terminal's own colours (ESC [ 0 m),
// every other in its colours; a row erased right of the grid in black after
// one erased in the default colours is erased again, and back.
TEST(FrameDiffer, TheNormalAttributeWearsTheTerminalsOwnColours) {
    DifferRun run(30, 100, 80);
    run.blank(7);
    run.put(0, 0, Cell{'a', 7});
    ASSERT_NO_FATAL_FAILURE(run.frame(CursorState{}));
    run.put(0, 1, Cell{'b', 0x70});
    run.put(0, 2, Cell{'c', 7});
    std::string sent;
    run.differ.frame(run.grid.frame(0, 3, false), sent);
    EXPECT_EQ(sent, "\x1b[1;2H\x1b[0;30;47mb\x1b[0mc");
    run.framed.feed(sent);
    EXPECT_EQ(run.framed.at(0, 0), (ModelCell{'a', -1, -1, false}));
    EXPECT_EQ(run.framed.at(0, 1), (ModelCell{'b', 0, 7, false}));
    // A cell between two changes, shown in the colours in force, is written
    // again rather than stepped over.
    for (const char c : {'d', 'e', 'f'}) run.put(1, c - 'd', Cell{static_cast<std::uint8_t>(c), 7});
    ASSERT_NO_FATAL_FAILURE(run.frame(CursorState{}));
    run.put(1, 0, Cell{'x', 7});
    run.put(1, 2, Cell{'z', 7});
    sent.clear();
    run.differ.frame(run.grid.frame(1, 3, false), sent);
    EXPECT_EQ(sent, "\x1b[2;1Hxez");
    run.framed.feed(sent);
    for (const std::uint8_t attribute : {0x00, 0x07, 0x0F, 0x07}) {
        run.blank(attribute);
        ASSERT_NO_FATAL_FAILURE(run.frame(CursorState{})) << "blanked with " << int{attribute};
        const int erased = attribute == 0x07 ? -1 : 0;
        EXPECT_EQ(run.framed.at(24, 99), (ModelCell{' ', -1, erased, false})) << int{attribute};
    }
}

TEST(FrameDiffer, NothingChangedNothingSentAndTheHandBackResetsTheTerminal) {
    FrameDiffer differ(25, 80);
    TestGrid grid;
    std::string sent;
    differ.takeOver(25, 80, sent);
    EXPECT_EQ(sent, "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;24r");
    sent.clear();
    differ.frame(grid.frame(), sent);
    EXPECT_EQ(sent, "");
    grid.bell();
    differ.frame(grid.frame(), sent);
    EXPECT_EQ(sent, "\a");
    sent.clear();
    differ.handBack(grid.frame(7, 12, false), true, sent);
    EXPECT_EQ(sent, "\x1b[0m\x1b[r\x1b[8;13H\r\n\x1b[?25h");
}

}  // namespace
}  // namespace autocor::host
