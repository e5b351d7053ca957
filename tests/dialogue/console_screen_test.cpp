// The cell grid: the writer, the line advance and scrolling, clearing, and
// the controls, each checked on the grid and on a display given its frames.
#include <gtest/gtest.h>

#include <string>

#include "console_recording.h"
#include "dialogue/screen.h"

namespace autocor {
namespace {

using testing::RecordingDisplay;
using testing::rowText;

// Writes text and control codes to a grid and checks its cells and cursor, then presents its frame
// to a recording display and compares the two copies. Rows 0 to 23 form the window that scrolls,
// while row 24 keeps its text until a clear. Most tests begin with start, which gives a blank grid
// with the cursor where the case needs it. The display remembers the counts of the last frame, so
// scrolls and bells add up over a test without being counted twice.
class ScreenTest : public ::testing::Test {
protected:
    // The first reset sets the width for the clear, and the second is needed because clearing
    // moves the cursor to the top left.
    void start(int width, int row = 0, int column = 0) {
        screen.reset(width, row, column);
        screen.clear();
        screen.reset(width, row, column);
    }
    // The display, given the grid's frame as it stands.
    const RecordingDisplay& shown() {
        // Presenting an unchanged grid again adds no scrolls, clears or bells, so tests may call
        // this repeatedly.
        display.present(screen.frame());
        return display;
    }
    RecordingDisplay display;
    Screen screen;
};

TEST_F(ScreenTest, WritingTheLastColumnMovesToTheNextRowAtOnce) {
    for (const int width : {40, 80}) {
        // Starting three cells before the edge puts the c in the last column; the wrap must not
        // wait for a fourth character.
        start(width, 5, width - 3);
        screen.write("abc");
        EXPECT_EQ(screen.cursorRow(), 6) << width;
        EXPECT_EQ(screen.cursorColumn(), 0) << width;
        EXPECT_EQ(screen.cell(5, width - 1).character, 'c');
        EXPECT_EQ(screen.cell(5, width - 1).attribute, 7);
        EXPECT_TRUE(shown().matches(screen));
    }
}

TEST_F(ScreenTest, CarriageReturnAndLineFeedAreEachOneLineAdvance) {
    start(80, 3, 10);
    screen.write("\r");
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 0);
    screen.write("x\n");
    EXPECT_EQ(screen.cursorRow(), 5);
    EXPECT_EQ(screen.cursorColumn(), 0);
    // The pair is two advances, not one: row 5 becomes row 7.
    screen.write("\r\n");
    EXPECT_EQ(screen.cursorRow(), 7);
}

TEST_F(ScreenTest, LineAdvanceOnRow23ScrollsTheWindowAndLeavesRow24) {
    start(80, 24, 0);
    screen.write("bottom");   // row 24 can hold text only when the cursor starts there
    EXPECT_EQ(screen.cursorRow(), 24);
    screen.lineAdvance();     // above the window: back to row 23, with a scroll
    EXPECT_EQ(screen.cursorRow(), 23);
    EXPECT_EQ(rowText(screen, 24), "bottom");
    for (int row = 0; row < 24; ++row) {
        screen.write("line " + std::to_string(row));
        screen.lineAdvance();
    }
    // The window holds the lines 1..23 on rows 0..22; row 23 is blank.
    EXPECT_EQ(rowText(screen, 0), "line 1");
    EXPECT_EQ(rowText(screen, 22), "line 23");
    EXPECT_EQ(rowText(screen, 23), "");
    EXPECT_EQ(screen.cell(23, 79), (host::Cell{' ', 7}));
    EXPECT_EQ(rowText(screen, 24), "bottom");
    EXPECT_EQ(screen.cursorRow(), 23);
    EXPECT_EQ(screen.cursorColumn(), 0);
    EXPECT_EQ(shown().scrolls, 25);
    EXPECT_TRUE(shown().matches(screen));
}

TEST_F(ScreenTest, WrappingAtTheEndOfRow23Scrolls) {
    start(40, 23, 38);
    screen.write("xyz");
    // The x and y fill columns 38 and 39 of row 23, and the wrap then scrolls them up to row 22.
    // Leading blanks stay in the row text, so substr(38) begins at the x.
    EXPECT_EQ(rowText(screen, 22).substr(38), "xy");
    EXPECT_EQ(rowText(screen, 23), "z");
    EXPECT_EQ(screen.cursorRow(), 23);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_TRUE(shown().matches(screen));
}

TEST_F(ScreenTest, ClearBlanksAll25RowsInGreyOnBlackWhateverWasThere) {
    // The display starts with another program's cells in other colours.
    screen.reset(80, 12, 40);
    screen.write("text");
    screen.clear();
    EXPECT_EQ(screen.cursorRow(), 0);
    EXPECT_EQ(screen.cursorColumn(), 0);
    // Row 24 is included although it never scrolls. The display began filled with '#' in another
    // colour, so a cell left out by the clear would show.
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            ASSERT_EQ(screen.cell(row, column), (host::Cell{' ', 7})) << row << "," << column;
            ASSERT_EQ(shown().cell(row, column), (host::Cell{' ', 7})) << row << "," << column;
        }
    }
}

TEST_F(ScreenTest, CursorLeftCrossesRowStartsAndStopsAtTheTopLeft) {
    start(80, 0, 0);
    screen.write("\x1d");
    EXPECT_EQ(screen.cursorRow(), 0);
    EXPECT_EQ(screen.cursorColumn(), 0);
    start(80, 3, 0);
    // Presented before the moves, so that the last check counts only what they change.
    shown();
    screen.write("\x1d");
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 79);
    screen.write("\x1d");
    EXPECT_EQ(screen.cursorColumn(), 78);
    EXPECT_EQ(display.unshown(screen), 0);   // moving changes no cell
}

// The row and column are where the cursor ends up after the text.
struct ControlCase {
    const char* name;
    std::string text;        // written at row 5, column 3 of an 80-column grid
    int row;
    int column;
    std::string row5;        // the row's text afterwards
    int bells;
};

TEST_F(ScreenTest, ControlCodes) {
    // The literals are split after a hex escape because a following a or b would be read as one
    // more hex digit. In the tab case the a takes column 3, the tab jumps from 4 to 8, and the b
    // leaves the cursor at 9. The NUL case gives its lengths, since a plain literal would end at
    // the NUL.
    const ControlCase cases[] = {
        {"bell", "\a", 5, 3, "", 1},
        {"tab to the next multiple of 8", "a\tb", 5, 9, "   a    b", 0},
        {"cursor right", "\x1c" "a", 5, 5, "    a", 0},
        {"cursor up", "\x1e" "a", 4, 4, "", 0},
        {"cursor down", "\x1f" "a", 6, 4, "", 0},
        {"home", "\x0b" "a", 0, 1, "", 0},
        {"clear", "a\x0c" "b", 0, 1, "", 0},
        {"NUL and 255 are characters", std::string("\0\xff", 2), 5, 5, std::string("   \0\xff", 5), 0},
    };
    for (const ControlCase& c : cases) {
        // A new display and grid for each case, so the bell count starts at 0.
        RecordingDisplay d;
        Screen s;
        s.reset(80, 0, 0);
        s.clear();
        s.reset(80, 5, 3);
        s.write(c.text);
        EXPECT_EQ(s.cursorRow(), c.row) << c.name;
        EXPECT_EQ(s.cursorColumn(), c.column) << c.name;
        EXPECT_EQ(rowText(s, 5), c.row5) << c.name;
        d.present(s.frame());
        EXPECT_EQ(d.bells, c.bells) << c.name;
        EXPECT_TRUE(d.matches(s)) << c.name;
    }
}

TEST_F(ScreenTest, ControlsStayInsideTheWindow) {
    start(80, 0, 5);
    screen.write("\x1e");
    EXPECT_EQ(screen.cursorRow(), 0);
    start(80, 23, 5);
    // Cursor down stops at row 23 without scrolling, unlike a line advance from the same row.
    screen.write("\x1f");
    EXPECT_EQ(screen.cursorRow(), 23);
    EXPECT_EQ(shown().scrolls, 0);
    start(80, 23, 79);
    screen.write("\x1c");   // cursor right at the end of the window scrolls, as a character would
    EXPECT_EQ(screen.cursorRow(), 23);
    EXPECT_EQ(screen.cursorColumn(), 0);
    EXPECT_EQ(shown().scrolls, 1);
    // The next multiple of 8 after 78 is 80, the width itself, so the tab ends at the start of the
    // next row.
    start(80, 5, 78);
    screen.write("\t");
    EXPECT_EQ(screen.cursorRow(), 6);
    EXPECT_EQ(screen.cursorColumn(), 0);
}

TEST_F(ScreenTest, ResetBringsTheHostCursorInsideTheGrid) {
    // Row 60 becomes 24 and column 70 becomes 39, the last ones of a 40-column grid.
    screen.reset(40, 60, 70);
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 39);
}

}  // namespace
}  // namespace autocor
