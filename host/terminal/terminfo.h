// The control sequences of the terminal that TERM names, as its terminfo
// description gives them (read through ncurses' terminfo library, libtinfo:
// setupterm on the terminal's descriptor with an error return, so the
// library neither writes to the terminal nor takes over any signal), or the
// built-in ECMA-48 table (xterm's strings) when TERM is unset or names a
// terminal without a description here.
//
// What a description lacks is made of what it has:
//   cup          required: without it the terminal is refused
//   cuf          missing: every move is a cup
//   ech          missing: erased cells written as spaces
//   el           missing: ech to the end of the row, else spaces
//   clear        missing: the cursor home and ed, else every row erased
//   csr, ind     either missing: no scroll region; a scrolled window has
//                its rows written again
//   civis/cnorm  either missing: the cursor is left as it is
//   sgr0         missing: every cell in the terminal's own attribute
//   setaf/setab  used when colors is at least 8; the bright foregrounds when
//                at least 16, otherwise the nearest of the eight
//   rev          a terminal without colours shows every attribute but the
//                normal one in reverse video (none without rev)
//   blink        the blink bit, when present
//   u7           the cursor position report, asked for only when present
//   sc, rc       the last-resort restore keeps the cursor where it is
//   am, xenl     with am but without xenl the cursor moves on as soon as the
//                last column is written, so the last cell of the last row
//                would scroll the screen: no scroll region (its last row
//                would scroll too), and that cell is written by insertion
//                (smir/rmir, with ich1 inside when present; else ich1; else
//                ich; ip after the character) or left as it is
// "dumb" and "unknown" (what a login sets for a terminal it does not know;
// its description is a generic one) cannot place their cursor.
//
// Padding ($<n>) is sent as pad characters (pad, else NUL) for as long as
// the line takes to send them at the terminal's output speed, at most
// maxPaddingMs for each padding: once for the fixed strings and at each use
// for those with parameters. None at all on a pseudo-terminal (it passes
// bytes on at once, whatever speed it reports), on a terminal without a pad
// character (npc: its delays would be pauses, and the frames are made
// before they are written, so a pause there would delay nothing on the
// line) and below the description's padding speed (pb). The terminal's own
// flow control (xon) does not stand in for padding: the dialogue's
// settings turn the line's XON/XOFF off.
//
// Where a description's strings are ECMA-48 control sequences, they are
// used in their shortest form: of sgr0 and cnorm only the part that undoes
// what the frames do (the select graphic rendition, the cursor's mode), and
// sgr0, setaf, setab and blink combined into one select graphic rendition
// when they are its parameters, ESC [ 0 ; f ; b m.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace autocor::host {

// How the padding of a description's strings goes out on the terminal's line.
struct LinePadding {
    int baud = 0;           // the line's output speed; 0: no padding is sent
    char character = '\0';  // the pad character
};

// The longest padding sent at one place of a string: a tenth of a second,
// twice what the slowest of the usual descriptions asks for (vt100's clear
// and ed, 50 ms); a description that asks for more (a clear of several
// seconds) would hold every frame up.
inline constexpr int maxPaddingMs = 100;

// `text` with each padding ($<n>: n in milliseconds to a tenth, further
// decimals ignored, then the flags * and / in any order) replaced by the pad
// characters that take n ms (at most maxPaddingMs) at `line.baud`, 10 bits a
// character, rounded up; '*' (proportional to the lines affected) counts one
// line. A "$<" not of that form stays as it is.
std::string resolvePadding(std::string_view text, const LinePadding& line);

class TerminalControl {
public:
    // The built-in table: ECMA-48, as xterm, tmux and the Linux console take it.
    static const TerminalControl& ecma48();

    enum class Lookup : unsigned char {
        none,               // TERM unset, unusable as a name, or without a description: ecma48()
        described,          // `control` filled from the description
        cannotPlaceCursor,  // "dumb", "unknown", or a description without cup
    };
    // Looks `term` up (null: unset) for the terminal on `descriptor`, whose
    // output speed sets the padding. A name with '/' or ".." is never looked
    // up.
    static Lookup describe(const char* term, int descriptor, TerminalControl& control);

    TerminalControl();
    ~TerminalControl();
    TerminalControl(TerminalControl&&) noexcept;
    TerminalControl& operator=(TerminalControl&&) noexcept;

    // The strings below append to `out`; those that return bool append
    // nothing and return false when the terminal has no such sequence.
    bool canHideCursor() const noexcept { return !hideCursor_.empty() && !showCursor_.empty(); }
    void hideCursor(std::string& out) const { out += hideCursor_; }
    void showCursor(std::string& out) const { out += showCursor_; }
    // The normal attribute, in the terminal's own colours.
    void plain(std::string& out) const { out += plain_; }
    // The rendition an attribute byte is shown in: attributes with the same
    // one are sent alike; the normal attribute is `plainRendition`.
    static constexpr int plainRendition = 256;
    int rendition(int attribute) const noexcept;
    // The sequence for a rendition other than the plain one.
    void setRendition(std::string& out, int rendition) const;

    // Cursor to (row, column), 0-based.
    void moveTo(std::string& out, int row, int column) const;
    bool forward(std::string& out, int count) const;
    bool eraseCells(std::string& out, int count) const;
    bool eraseToEnd(std::string& out) const;
    // The whole terminal of `rows` x `columns` erased in the plain
    // attribute; where the cursor then stands is unknown.
    void clearScreen(std::string& out, int rows, int columns) const;
    // Scroll region rows 1..bottomRow, and the whole screen of `rows` again.
    bool canScroll() const noexcept { return !scrollRegion_.empty() && !index_.empty(); }
    void scrollRegion(std::string& out, int bottomRow) const;
    void resetScrollRegion(std::string& out, int rows) const;
    // At the bottom of the scroll region, scrolls it up a row.
    void index(std::string& out) const { out += index_; }
    // True when writing the last column moves the cursor on at once (am
    // without xenl): the last cell of the last row would scroll the screen.
    bool scrollsAtLastCell() const noexcept { return scrollsAtLastCell_; }
    // One character inserted at the cursor: the rest of the row moves right
    // and its last cell is lost. The character is written between the two
    // strings; the cursor then stands after it.
    bool canInsert() const noexcept {
        return !insertOn_.empty() || !insertCharacter_.empty() || !insertCells_.empty();
    }
    void beginInsert(std::string& out) const;
    void endInsert(std::string& out) const;
    // The cursor position request, empty when the terminal has none.
    std::string_view askCursorPosition() const noexcept { return askPosition_; }
    // What a crash leaves before the first frame: the scroll region reset
    // with the cursor kept where it is (when the terminal can save it),
    // the plain attribute, the cursor shown.
    std::string lastResortReset(int rows) const;

private:
    std::string parameterised(const std::string& capability, int first, int second = 0) const;
    // A sequence with one count: the description's capability (false when it
    // has none), or the built-in table's CSI count `final`.
    bool counted(std::string& out, const std::string& capability, int count, char final) const;

    struct Description;
    std::unique_ptr<Description> description_;  // null: the built-in table

    std::string hideCursor_ = "\x1b[?25l";
    std::string showCursor_ = "\x1b[?25h";
    std::string plain_ = "\x1b[0m";
    std::string clear_ = "\x1b[2J";
    std::string index_ = "\x1b"
                         "D";
    std::string eraseToEnd_ = "\x1b[K";
    std::string clearToEnd_;  // ed
    std::string saveCursor_ = "\x1b"
                              "7";
    std::string restoreCursor_ = "\x1b"
                                 "8";
    std::string askPosition_ = "\x1b[6n";
    // With parameters, as the description has them (empty: missing).
    std::string cursorAddress_;
    std::string scrollRegion_ = "csr";  // the built-in ones are formatted here
    std::string forward_ = "cuf";
    std::string eraseCells_ = "ech";
    // Attributes.
    enum class Colours : unsigned char { ecma48, separate, monochrome };
    Colours colours_ = Colours::ecma48;
    bool bright_ = true;  // 16 colours
    std::string foreground_, background_, blink_, reverse_;
    // The last column, and insertion (the built-in table needs neither).
    bool scrollsAtLastCell_ = false;
    std::string insertOn_, insertOff_;  // smir and rmir, both or neither
    std::string insertCharacter_;       // ich1
    std::string insertCells_;           // ich, with its count
    std::string insertPadding_;         // ip
};

}  // namespace autocor::host
