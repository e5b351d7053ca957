// A screen for the tests, driven by the strings of a terminal's description
// rather than by one terminal's sequences: the test names each string the
// program may send, with its parameters filled in for every value a screen
// of this size takes, and what it does (move the cursor, erase, set the
// scroll region, index, insert, change the rendition, hide or show the
// cursor). The bytes sent are read as the longest of those strings or as a
// printable character; any other byte is stray and throws, as does the use
// of the cursor while the sequences sent so far leave its place undefined
// (after a clear or a change of the scroll region, until the next cup).
//
// The last column follows the description's flags: without am the cursor
// stays on it, with am and xenl it waits there and the next character wraps,
// with am alone it moves on at once. A wrap from the last row of the screen
// or of the scroll region (which scrolls, or would on many terminals) is
// counted in wrapsAtBottom(), so a test can tell that nothing scrolled that
// the program did not scroll itself. Erased cells take the background of
// the rendition in force when the description has bce, else the default.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace autocor::testing {

// How a cell looks, apart from its character.
struct Pen {
    int foreground = -1;  // -1: the terminal's default colour
    int background = -1;
    bool reverse = false;
    bool blink = false;
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct ScreenCell {
    char character = ' ';
    Pen pen;
};

enum class Step : unsigned char {
    moveTo,      // first: row, second: column (0-based)
    forward,     // first: count
    eraseCells,  // first: count
    eraseToEnd,  // of the row
    eraseBelow,  // from the cursor to the end of the screen
    clear,       // the whole screen; the cursor's place undefined after it
    region,      // rows first..second; the cursor's place undefined after it
    index,       // down a row, at the region's bottom the region scrolls
    carriageReturn,
    lineFeed,
    bell,
    hide,
    show,
    reset,  // the default rendition
    reverse,
    blink,
    foreground,  // first: colour
    background,  // first: colour
    rendition,   // the reset, then first: foreground, second: background, third: blink (1)
    save,
    restore,
    askPosition,
    insertOn,
    insertOff,
    insertBlanks,  // first: count, at the cursor, the rest of the row moved right
    nothing,       // a part of a string that changes nothing here (a character set chosen)
};

struct Action {
    Step step;
    int first = 0;
    int second = 0;
    int third = 0;
};

struct DescribedFlags {
    bool am = false;
    bool xenl = false;
    bool bce = false;
};

class DescribedScreen {
public:
    DescribedScreen(int rows, int columns, DescribedFlags flags, char old = '#')
        : rows_(rows),
          columns_(columns),
          flags_(flags),
          cells_(static_cast<std::size_t>(rows * columns), ScreenCell{old, Pen{}}),
          bottom_(rows - 1) {}

    // `bytes` does `action`. A string defined twice keeps its first meaning.
    void define(const std::string& bytes, Action action) {
        if (bytes.empty()) return;
        actions_.emplace(bytes, action);
        longest_ = std::max(longest_, bytes.size());
    }

    void feed(std::string_view bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t length = std::min(longest_, bytes.size() - at);
            for (; length > 0; --length) {
                const auto found = actions_.find(std::string(bytes.substr(at, length)));
                if (found == actions_.end()) continue;
                apply(found->second);
                break;
            }
            if (length == 0) {
                const auto byte = static_cast<unsigned char>(bytes[at]);
                if (byte < 32 || byte > 126) {
                    fail("stray byte " + std::to_string(byte) + " before " +
                         visible(bytes.substr(at + 1, 16)));
                }
                print(static_cast<char>(byte));
                length = 1;
            }
            at += length;
        }
    }

    const ScreenCell& at(int row, int column) const { return cells_[index(row, column)]; }
    int rows() const noexcept { return rows_; }
    int columns() const noexcept { return columns_; }
    bool cursorKnown() const noexcept { return row_ >= 0; }
    int cursorRow() const noexcept { return row_; }
    int cursorColumn() const noexcept { return column_; }
    bool cursorVisible() const noexcept { return visible_; }
    int wrapsAtBottom() const noexcept { return wrapsAtBottom_; }
    int bells() const noexcept { return bells_; }
    const Pen& pen() const noexcept { return pen_; }

    std::string rowText(int row) const {
        std::string text;
        for (int column = 0; column < columns_; ++column) text += at(row, column).character;
        return text;
    }

    static std::string visible(std::string_view bytes) {
        std::string text;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == 0x1b) {
                text += "\\E";
            } else if (byte < 32 || byte > 126) {
                text += "\\x" + std::string(1, "0123456789abcdef"[byte >> 4]) + "0123456789abcdef"[byte & 15];
            } else {
                text += c;
            }
        }
        return text;
    }

private:
    std::size_t index(int row, int column) const { return static_cast<std::size_t>(row * columns_ + column); }
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("described screen: " + what);
    }

    void needCursor(const char* what) const {
        if (row_ < 0) fail(std::string(what) + " while the cursor's place is undefined");
    }

    ScreenCell erased() const {
        Pen pen;
        if (flags_.bce) pen.background = pen_.background;
        return ScreenCell{' ', pen};
    }

    void apply(const Action& a) {
        switch (a.step) {
        case Step::moveTo:
            row_ = std::clamp(a.first, 0, rows_ - 1);
            column_ = std::clamp(a.second, 0, columns_ - 1);
            pendingWrap_ = false;
            return;
        case Step::forward:
            needCursor("cuf");
            column_ = std::min(columns_ - 1, column_ + a.first);
            pendingWrap_ = false;
            return;
        case Step::eraseCells:
            needCursor("ech");
            for (int c = column_; c < std::min(columns_, column_ + a.first); ++c)
                cells_[index(row_, c)] = erased();
            return;
        case Step::eraseToEnd:
            needCursor("el");
            for (int c = column_; c < columns_; ++c) cells_[index(row_, c)] = erased();
            return;
        case Step::eraseBelow:
            needCursor("ed");
            std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(index(row_, column_)), cells_.end(),
                      erased());
            return;
        case Step::clear:
            std::fill(cells_.begin(), cells_.end(), erased());
            undefine();
            return;
        case Step::region:
            if (a.first < 0 || a.second >= rows_ || a.first >= a.second) {
                fail("scroll region out of the screen");
            }
            top_ = a.first;
            bottom_ = a.second;
            undefine();
            return;
        case Step::index:
            needCursor("ind");
            lineFeed(false);
            return;
        case Step::carriageReturn:
            needCursor("CR");
            column_ = 0;
            pendingWrap_ = false;
            return;
        case Step::lineFeed:
            needCursor("LF");
            lineFeed(false);
            return;
        case Step::bell: ++bells_; return;
        case Step::hide: visible_ = false; return;
        case Step::show: visible_ = true; return;
        case Step::reset: pen_ = Pen{}; return;
        case Step::reverse: pen_.reverse = true; return;
        case Step::blink: pen_.blink = true; return;
        case Step::foreground: pen_.foreground = a.first; return;
        case Step::background: pen_.background = a.first; return;
        case Step::rendition: pen_ = Pen{a.first, a.second, false, a.third != 0}; return;
        case Step::save:
            savedRow_ = row_;
            savedColumn_ = column_;
            return;
        case Step::restore:
            row_ = savedRow_;
            column_ = savedColumn_;
            pendingWrap_ = false;
            return;
        case Step::askPosition: return;
        case Step::insertOn: inserting_ = true; return;
        case Step::insertOff: inserting_ = false; return;
        case Step::insertBlanks:
            needCursor("ich");
            for (int i = 0; i < a.first; ++i) openCell(erased());
            return;
        case Step::nothing: return;
        }
    }

    void undefine() {
        row_ = column_ = -1;
        pendingWrap_ = false;
    }

    // A cell opened at the cursor: the rest of the row moves right, its last cell is lost.
    void openCell(const ScreenCell& cell) {
        for (int c = columns_ - 1; c > column_; --c) cells_[index(row_, c)] = cells_[index(row_, c - 1)];
        cells_[index(row_, column_)] = cell;
    }

    void print(char c) {
        needCursor("a character");
        if (pendingWrap_) {
            column_ = 0;
            lineFeed(true);
        }
        const ScreenCell cell{c, pen_};
        if (inserting_) {
            openCell(cell);
        } else {
            cells_[index(row_, column_)] = cell;
        }
        if (column_ < columns_ - 1) {
            ++column_;
        } else if (flags_.am && flags_.xenl) {
            pendingWrap_ = true;
        } else if (flags_.am) {
            column_ = 0;
            lineFeed(true);
        }
    }

    void lineFeed(bool wrap) {
        pendingWrap_ = false;
        if (wrap && (row_ == bottom_ || row_ == rows_ - 1)) ++wrapsAtBottom_;
        if (row_ == bottom_) {
            for (int r = top_; r < bottom_; ++r) {
                std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(index(r + 1, 0)), columns_,
                            cells_.begin() + static_cast<std::ptrdiff_t>(index(r, 0)));
            }
            for (int c = 0; c < columns_; ++c) cells_[index(bottom_, c)] = erased();
        } else if (row_ < rows_ - 1) {
            ++row_;
        }
    }

    int rows_;
    int columns_;
    DescribedFlags flags_;
    std::vector<ScreenCell> cells_;
    std::unordered_map<std::string, Action> actions_;
    std::size_t longest_ = 1;
    int row_ = 0, column_ = 0;  // -1: undefined
    bool pendingWrap_ = false;
    int top_ = 0, bottom_;
    Pen pen_;
    bool visible_ = true;
    bool inserting_ = false;
    int savedRow_ = 0, savedColumn_ = 0;
    int wrapsAtBottom_ = 0;
    int bells_ = 0;
};

}  // namespace autocor::testing
