// The console dialogue over a recording display and a scripted keyboard:
// the fit rule, showNumber, askNumber with the line editor, the Break and
// termination checks, the taking over and handing back of the display, and
// random key bytes through the decoder into the typed line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "console_recording.h"
#include "host/terminal/keys.h"
#include "host/process/signals.h"
#include "runtime/errors.h"
#include "dialogue/console.h"
#include "dialogue/line_editor.h"
#include "tests/support/extended_values.h"

namespace autocor {
namespace {

using testing::RecordingDisplay;
using testing::ScriptedKeys;

// Each test queues its keys first, then calls the Console, which pulls them through the
// WaitService, writes into its own Screen and presents frames to the display. Results are
// therefore read on two sides: console.screen() holds what was written, and the display holds what
// was last presented. The whole script must be queued before askNumber runs, because a wait on an
// empty script throws; a test that wants to stop short of Enter ends its script with a Break.
// Break and termination requests live outside the fixture and are cleared around each test. The
// last test feeds a LineEditor directly, without a Console.
class ConsoleTest : public ::testing::Test {
protected:
    explicit ConsoleTest(int columns = 80) : display(columns) {}

    void SetUp() override {
        // A request left over from elsewhere would make the first showText throw. clearScreen
        // comes after startScreen so that tests count from row 0, column 0, whatever cursor
        // position the display reported.
        host::clearRequests();
        console.startScreen();
        console.clearScreen();
    }
    void TearDown() override {
        host::clearRequests();
    }

    // Puts the cursor at (row, column) with plain writes.
    void moveTo(int row, int column) {
        // Clearing homes the cursor, so moveTo(2, 70) leaves rows 0 and 1 empty and 70 dots on row
        // 2. The dots go out through writeAtCursor because showText would apply the rule under
        // test. The column must stay below the width, or the dots themselves wrap.
        console.clearScreen();
        for (int r = 0; r < row; ++r) console.endScreenLine();
        console.writeAtCursor(std::string(static_cast<std::size_t>(column), '.'));
    }

    // Trailing blanks are cut, so a blank row reads as "" and a final blank can be proved only by
    // the cursor column.
    std::string row(int r) const { return testing::rowText(console.screen(), r); }
    int cursorRow() const { return console.screen().cursorRow(); }
    int cursorColumn() const { return console.screen().cursorColumn(); }

    // The order matters: waits takes the address of keys, and console works over display and
    // waits. Destruction runs in reverse, so the display is still alive when console's destructor
    // hands it back.
    RecordingDisplay display;
    ScriptedKeys keys;
    host::WaitService waits{&keys};
    Console console{display, waits};
};

class NarrowConsoleTest : public ConsoleTest {
protected:
    NarrowConsoleTest() : ConsoleTest(60) {}
};

// ---------------------------------------------------------------------------
// The fit rule.
// ---------------------------------------------------------------------------
TEST_F(ConsoleTest, TextEndingInTheLastColumnStaysOnItsRow) {
    // 70 + 10 = 80 fits exactly, and filling the last column already takes the cursor to the next
    // row.
    moveTo(2, 70);
    console.showText("0123456789");
    EXPECT_EQ(row(2), std::string(70, '.') + "0123456789");
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(cursorColumn(), 0);
    // The cursor has left row 2 by itself, so this line end closes the empty row 3 and a blank row
    // results.
    console.endScreenLine();
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(cursorRow(), 4);
}

TEST_F(ConsoleTest, TextOneByteTooLongStartsOnTheNextRow) {
    // 70 + 11 = 81 is one too many, so the whole text moves down and no part of it is split off
    // onto row 2.
    moveTo(2, 70);
    console.showText("0123456789A");
    EXPECT_EQ(row(2), std::string(70, '.'));
    EXPECT_EQ(row(3), "0123456789A");
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(cursorColumn(), 11);
}

TEST_F(ConsoleTest, TextLongerThanTheWidthAtColumn0FollowsAnEmptyRow) {
    // A hundred characters fit on no row, yet the rule still moves down first, even from column 0.
    // Only then does the text wrap, 80 and 20.
    moveTo(1, 0);
    const std::string text = std::string(80, 'a') + std::string(20, 'b');
    console.showText(text);
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), std::string(80, 'a'));
    EXPECT_EQ(row(3), std::string(20, 'b'));
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_EQ(cursorColumn(), 20);
}

TEST_F(ConsoleTest, EmptyTextChangesNothing) {
    // The cursor stands in the last column, where any character would move it to another row.
    moveTo(4, 79);
    console.showText("");
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 79);
}

TEST_F(ConsoleTest, WriteAtCursorWrapsWithoutTheFitRule) {
    // Five cells are left for ten characters, so the text is split in half; showText would have
    // moved all of it to row 3.
    moveTo(2, 75);
    console.writeAtCursor("0123456789");
    EXPECT_EQ(row(2), std::string(75, '.') + "01234");
    EXPECT_EQ(row(3), "56789");
}

TEST_F(NarrowConsoleTest, ADisplayBelow80ColumnsGives40) {
    EXPECT_EQ(console.screen().width(), 40);
    // On the 40-column grid 35 + 5 fills row 0 and leaves the cursor at the start of row 1. The 41
    // characters then skip that row and wrap as 40 and 1.
    moveTo(0, 35);
    console.showText("12345");
    EXPECT_EQ(cursorRow(), 1);
    console.showText(std::string(41, 'x'));
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), std::string(40, 'x'));
    EXPECT_EQ(row(3), "x");
}

TEST(ConsoleWidth, FollowsTheDisplayColumns) {
    // 79 and 80 lie on either side of the switch between the two widths; 200 shows that the grid
    // does not grow past 80.
    for (const auto& [columns, width] : {std::pair{40, 40}, {79, 40}, {80, 80}, {200, 80}}) {
        RecordingDisplay display(columns);
        ScriptedKeys keys;
        host::WaitService waits(&keys);
        Console console(display, waits);
        console.startScreen();
        EXPECT_EQ(console.screen().width(), width) << columns;
    }
}

// ---------------------------------------------------------------------------
// showNumber.
// ---------------------------------------------------------------------------
TEST_F(ConsoleTest, ShowNumberFitsTheWholeTextWithItsFinalBlank) {
    moveTo(3, 75);
    console.showNumber(2.5f);   // " 2.5 ": five characters, exactly the rest of the row
    EXPECT_EQ(row(3), std::string(75, '.') + " 2.5");
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 0);
    moveTo(3, 77);
    console.showNumber(-10.0f);   // "-10 " one too long
    EXPECT_EQ(row(3), std::string(77, '.'));
    EXPECT_EQ(row(4), "-10");
    // Three characters are visible, so column 4 shows that the final blank was written too.
    EXPECT_EQ(cursorColumn(), 4);
}

TEST_F(ConsoleTest, ShowNumberWithoutTextRaises6BeforeShowingAnything) {
    for (const float value : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()}) {
        moveTo(3, 78);   // the fit rule would move to the next row
        try {
            console.showNumber(value);
            ADD_FAILURE() << "no error for " << value;
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.code, 6);
        }
        // An unmoved cursor and an empty next row show that the failure came before the fit rule
        // acted, not merely before the text was written.
        EXPECT_EQ(cursorRow(), 3);
        EXPECT_EQ(cursorColumn(), 78);
        EXPECT_EQ(row(4), "");
    }
}

// ---------------------------------------------------------------------------
// askNumber and the typed line.
// ---------------------------------------------------------------------------
struct TypedCase {
    const char* typed;
    long double value;
    std::size_t position;   // inputPosition after the item
};

TEST_F(ConsoleTest, AskNumberTakesTheFirstNumberItemOfTheLine) {
    // The position counts the characters used up: the item, the blanks around it and one
    // separating comma. "7 , 9" uses four and stops at the 9, while "12.5e1xyz" uses the six of
    // 12.5e1. A line that does not begin with a number gives 0 and uses nothing.
    const TypedCase cases[] = {
        {"", 0.0L, 0},
        {"  7", 7.0L, 3},
        {"7,9", 7.0L, 2},
        {"7 , 9", 7.0L, 4},
        {"7 9", 7.0L, 2},
        {"x7", 0.0L, 0},
        {"12.5e1xyz", 125.0L, 6},
        {"-3", -3.0L, 2},
        {"\"5\"", 0.0L, 0},
    };
    for (const TypedCase& c : cases) {
        console.clearScreen();
        keys.type(c.typed);
        keys.type("\r");
        EXPECT_EQ(console.askNumber(), c.value) << c.typed;
        EXPECT_EQ(console.typedLine().inputLine(), c.typed);
        EXPECT_EQ(console.typedLine().inputPosition(), c.position) << c.typed;
        const std::string shown = std::string("? ") + c.typed;
        // The expected row is trimmed the way row() trims, so an empty line is compared as "?"
        // rather than "? ".
        EXPECT_EQ(row(0), shown.substr(0, shown.find_last_not_of(' ') + 1));
        EXPECT_EQ(cursorRow(), 1) << c.typed;
        EXPECT_EQ(cursorColumn(), 0);
        EXPECT_TRUE(keys.script.empty());
    }
}

TEST_F(ConsoleTest, PromptIsWrittenWithoutTheFitRule) {
    // Only one cell is left for the two characters of the prompt: the question mark takes it, the
    // blank opens row 6 and the 4 follows in column 1.
    moveTo(5, 79);
    keys.type("4\r");
    EXPECT_EQ(console.askNumber(), 4.0L);
    EXPECT_EQ(row(5), std::string(79, '.') + "?");
    EXPECT_EQ(row(6), " 4");
}

TEST_F(ConsoleTest, SeventyEightCharactersReachTheRightEdge) {
    // With the two characters of the prompt, 78 make exactly 80.
    const std::string typed(78, '1');
    keys.type(typed);
    keys.type("\r");
    console.askNumber();
    EXPECT_EQ(row(0), "? " + typed);
    EXPECT_EQ(row(1), "");   // the cursor moved there at the edge; Enter's line end leaves it empty
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorColumn(), 0);
}

TEST_F(ConsoleTest, EditingKeysOnAnEmptyLineDoNothing) {
    // With nothing typed, none of these keys may eat into the prompt. The Break ends the wait with
    // the cursor still on the prompt's row, which Enter would have left.
    keys.type("\b");
    keys.press(host::Key::leftArrow());
    keys.type("\x1b");
    keys.interrupt(true);
    EXPECT_THROW(console.askNumber(), RunStopped);
    EXPECT_EQ(row(0), "?");
    EXPECT_EQ(display.unshown(console.screen()), 0);   // no cell changed after the prompt went out
    EXPECT_EQ(cursorRow(), 0);
    EXPECT_EQ(cursorColumn(), 2);
}

TEST_F(ConsoleTest, BackspaceAndLeftArrowBlankTheLastCharacter) {
    // 123 becomes 12 by Backspace and 1 by the left arrow, which erases as well; the 9 then makes
    // 19.
    keys.type("123\b");
    keys.press(host::Key::leftArrow());
    keys.type("9\r");
    EXPECT_EQ(console.askNumber(), 19.0L);
    EXPECT_EQ(row(0), "? 19");
}

TEST_F(ConsoleTest, EscapeErasesBackToWhereTypingBegan) {
    // Stop before Enter to look at the cursor: a Break ends the wait there.
    keys.type("12345\x1b");
    keys.interrupt(true);
    EXPECT_THROW(console.askNumber(), RunStopped);
    EXPECT_EQ(row(0), "?");
    EXPECT_EQ(cursorRow(), 0);
    // Column 2 is just behind the prompt, which Escape must leave standing.
    EXPECT_EQ(cursorColumn(), 2);
}

TEST_F(ConsoleTest, BackspaceCrossesTheRowBoundary) {
    keys.type(std::string(79, '7'));   // "? " and 78 on row 0, one on row 1
    // The first Backspace blanks row 1, column 0. The second has to step back over the edge to row
    // 0, column 79, which leaves 77 characters.
    keys.type("\b\b");
    keys.interrupt(true);
    EXPECT_THROW(console.askNumber(), RunStopped);
    EXPECT_EQ(row(0), "? " + std::string(77, '7'));
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(cursorRow(), 0);
    EXPECT_EQ(cursorColumn(), 79);
    EXPECT_EQ(console.typedLine().inputLine(), std::string(77, '7'));
}

TEST_F(ConsoleTest, The256thKeyIsIgnoredAndBackspaceRemovesThe255th) {
    // The closing 5 marks the 255th character, so it can be told from the zeros before it and from
    // the refused 9.
    std::string typed(254, '0');
    typed += '5';
    keys.type(typed);
    keys.type("9");         // the 256th: not taken, not shown
    keys.interrupt(true);
    EXPECT_THROW(console.askNumber(), RunStopped);
    EXPECT_EQ(console.typedLine().inputLine(), typed);
    // "? " and 255 characters: 257 cells, the cursor at row 3, column 17.
    EXPECT_EQ(cursorRow(), 3);
    // 257 = 3 * 80 + 17.
    EXPECT_EQ(cursorColumn(), 17);
    EXPECT_EQ(row(3), std::string(16, '0') + "5");

    console.clearScreen();
    // Backspace must remove the 5, leaving zeros only. Had the 9 been counted as typed, Backspace
    // would have taken that instead and the number would be 5.
    keys.type(typed + "9\b\r");
    EXPECT_EQ(console.askNumber(), 0.0L);
    EXPECT_EQ(console.typedLine().inputLine(), std::string(254, '0'));
}

TEST_F(ConsoleTest, OtherKeysAreIgnoredWithoutEcho) {
    // type() makes each byte a character key without a decoder in between, so these bytes reach
    // the dialogue as they are and must be refused there.
    keys.type("\x03\t\x01\x1a\x7f\x9b\xe9");   // Ctrl+C, Tab, Ctrl+A, Ctrl+Z, Backspace, high bytes
    keys.press(host::Key::ignored());
    keys.press(host::Key{host::KeyKind::cursorReport, 0, 3, 4});
    keys.type("8\x03\r");
    EXPECT_EQ(console.askNumber(), 8.0L);
    EXPECT_EQ(row(0), "? 8");
    EXPECT_EQ(display.bells, 0);
}

TEST_F(ConsoleTest, TheCursorShowsOnlyWhileALineIsTyped) {
    console.showText("Heading");
    console.endScreenLine();
    EXPECT_FALSE(display.cursorShown);
    keys.type("42");
    keys.interrupt(false);   // a wake-up without a key: the wait goes on
    keys.type("\r");
    const int presentsBefore = display.presents;
    EXPECT_EQ(console.askNumber(), 42.0L);
    // Before each of the four waits, with the cursor shown, and at the line end.
    EXPECT_EQ(display.presents - presentsBefore, 5);
    // The display adds one entry per present, so the last five belong to this call.
    const std::vector<bool> shown(display.shownAtPresent.end() - 5, display.shownAtPresent.end());
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_FALSE(display.cursorShown);
    // The heading took row 0 and the question row 1, and Enter ended that line.
    EXPECT_EQ(display.cursorRow, 2);
    EXPECT_EQ(display.cursorColumn, 0);
}

TEST_F(ConsoleTest, OutputReachesTheDisplayAtTheLineEnd) {
    console.showText("S=");
    console.showNumber(1.0f);
    const int presentsBefore = display.presents;
    // The text and the number have changed only the grid so far; the display still lacks their
    // cells.
    EXPECT_GT(display.unshown(console.screen()), 0);
    console.endScreenLine();
    EXPECT_EQ(display.presents, presentsBefore + 1);
    // unshown also counts scrolls, clears and bells not yet presented, which matches does not look
    // at.
    EXPECT_EQ(display.unshown(console.screen()), 0);
    EXPECT_TRUE(display.matches(console.screen()));
}

// ---------------------------------------------------------------------------
// Break and termination.
// ---------------------------------------------------------------------------
TEST_F(ConsoleTest, BreakWhileTypingEndsTheRunWithTheTextLeftOnScreen) {
    keys.type("12");
    // This step notes the Break and returns no key, so the request has to be seen before the next
    // wait, or the 3 would be taken.
    keys.interrupt(true);
    keys.type("3\r");   // typed after the Break: thrown away
    EXPECT_THROW(console.askNumber(), RunStopped);
    EXPECT_FALSE(host::noted(host::Request::breakKey));
    EXPECT_EQ(keys.discards, 1);
    EXPECT_TRUE(keys.script.empty());
    EXPECT_EQ(row(0), "? 12");
    console.restoreScreen();
    // The hand-back gets the cursor where the Break left it: two characters of prompt and two
    // typed make column 4.
    EXPECT_EQ(display.handBackRow, 0);
    EXPECT_EQ(display.handBackColumn, 4);
}

TEST_F(ConsoleTest, BreakIsHonouredAtTheStartOfShowTextAndShowNumberOnly) {
    console.showText("ab");
    host::note(host::Request::breakKey);
    // These never look at the request.
    console.writeAtCursor("cd");
    console.endScreenLine();
    console.clearScreen();
    EXPECT_TRUE(host::noted(host::Request::breakKey));
    EXPECT_THROW(console.showText("never"), RunStopped);
    EXPECT_EQ(row(0), "");
    EXPECT_FALSE(host::noted(host::Request::breakKey));
    console.showText("on");   // cleared: the next one goes ahead
    host::note(host::Request::breakKey);
    EXPECT_THROW(console.showNumber(5.0f), RunStopped);
    EXPECT_EQ(row(0), "on");
    // Each throw uses up its Break, so every check needs a new one.
    host::note(host::Request::breakKey);
    EXPECT_THROW(console.askNumber(), RunStopped);   // before the first wait
    EXPECT_EQ(keys.waits, 0);
}

TEST_F(ConsoleTest, TerminationRequestEndsTheRunAtTheSamePoints) {
    host::noteTermination(SIGTERM);
    console.writeAtCursor("still written");
    console.endScreenLine();
    try {
        console.showText("x");
        ADD_FAILURE() << "no termination";
    } catch (const host::RunTerminated& terminated) {
        EXPECT_EQ(terminated.signal, SIGTERM);
    }
    keys.type("1");
    // No second request is noted here: unlike a Break, a termination stays in force after it was
    // thrown. The queued key is not even waited for.
    EXPECT_THROW(console.askNumber(), host::RunTerminated);
    EXPECT_EQ(keys.waits, 0);
    EXPECT_EQ(row(0), "still written");
}

// ---------------------------------------------------------------------------
// Taking over and handing back.
// ---------------------------------------------------------------------------
TEST(ConsoleScreen, StartsAtTheHostCursorAndHandsBackOnce) {
    RecordingDisplay display;
    display.start.cursorRow = 30;   // a taller terminal: kept inside the grid
    display.start.cursorColumn = 7;
    ScriptedKeys keys;
    host::WaitService waits(&keys);
    {
        Console console(display, waits);
        console.restoreScreen();   // not taken over yet: nothing to give back
        EXPECT_EQ(display.handBacks, 0);
        console.startScreen();
        // Row 30 is brought back to 24, the last of the 25 rows; column 7 is in range and kept.
        EXPECT_EQ(console.screen().cursorRow(), 24);
        EXPECT_EQ(console.screen().cursorColumn(), 7);
        console.writeAtCursor("x");
        console.restoreScreen();
        console.restoreScreen();
        EXPECT_EQ(display.handBacks, 1);
        EXPECT_EQ(display.handBackRow, 24);
        EXPECT_EQ(display.handBackColumn, 8);
        // Taken over once more, so that the end of the block has something to hand back.
        console.startScreen();
    }
    // The destructor gives back a display still taken over.
    EXPECT_EQ(display.handBacks, 2);
}

// Pasted and binary input: nothing but printable characters ever enters the
// typed line, it never holds more than 255, and it never crashes.
TEST(LineEditor, RandomKeyBytesLeaveOnlyPrintableCharactersInTheLine) {
    // The fixed seed repeats the same keys on each run, so a failing round can be run again.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> escapeHeavy(0, 9);
    for (int round = 0; round < 300; ++round) {
        host::KeyDecoder decoder;
        LineEditor editor;
        editor.start();
        std::size_t expectedMax = 0;
        for (int i = 0; i < 2000; ++i) {
            // Many ESC, '[' and 'O' bytes, so that sequences of every kind arise.
            const int pick = escapeHeavy(random);
            // Three picks in ten give one of the fixed bytes; the other seven draw from all 256
            // values.
            const std::uint8_t byte = pick == 0 ? 0x1B : pick == 1 ? '[' : pick == 2 ? 'O' : anyByte(random);
            const host::KeyDecoder::Output out = decoder.feed(byte);
            // One byte can complete up to two keys, and either place may be empty.
            for (const auto& key : {out.first, out.second}) {
                if (!key) continue;
                const auto step = editor.feed(*key);
                if (step.finished) editor.start();
            }
            // At every 97th byte expire() is called too, in whatever state the decoder happens to
            // be, and a key it gives goes to the editor as well.
            if (i % 97 == 0) {
                if (const auto key = decoder.expire()) editor.feed(*key);
            }
            // The line is checked after each byte, since a bad character could be erased again
            // before the round ends.
            for (const char c : editor.inputLine()) {
                ASSERT_GE(static_cast<unsigned char>(c), 32);
                ASSERT_LE(static_cast<unsigned char>(c), 126);
            }
            // The greatest length is kept for the same reason: an overlong line may have been cut
            // or restarted by the time of the final check.
            expectedMax = std::max(expectedMax, editor.inputLine().size());
        }
        ASSERT_LE(expectedMax, LineEditor::maxLength);
    }
}

}  // namespace
}  // namespace autocor
