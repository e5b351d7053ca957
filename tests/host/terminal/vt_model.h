// A model of a VT terminal for the tests: applies the bytes a program sends
// to a grid of cells, as xterm and tmux do (pending wrap at the last column,
// scroll region, index, background-colour erase). It knows exactly the
// sequences this program may send and throws on any other, so a test also
// catches a stray byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace autocor::testing {

// Turns a stream of output bytes into a grid of cells that a test can read back. feed passes the
// bytes one by one to a three-state parser: printable characters go to the cursor's cell, and ESC
// leads to a short escape or to a CSI, whose parameters are gathered until its final byte. The
// parser state lives in the object, so a sequence may be split over several calls of feed. The
// handlers share the cursor, the margins, the current colours and the pending wrap. Cells compare
// by value, and input the parser does not accept ends in a std::runtime_error.
struct ModelCell {
    char character = ' ';
    int foreground = -1;   // -1: the terminal's default colour; 0..15
    int background = -1;   // -1: default; 0..7
    bool blink = false;
    friend bool operator==(const ModelCell&, const ModelCell&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ModelCell& cell) {
        return out << "'" << cell.character << "' fg " << cell.foreground << " bg " << cell.background
                   << (cell.blink ? " blink" : "");
    }
};

class VtModel {
public:
    // The default fill differs from anything an erase leaves, so a cell the program has not
    // touched stands out from a blank one. The scroll region starts as the whole grid.
    VtModel(int rows, int columns, ModelCell initial = {'#', 3, 1, false})
        : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns), initial),
          bottom_(rows - 1) {}

    void feed(std::string_view bytes) {
        for (const char c : bytes) feedByte(static_cast<unsigned char>(c));
    }

    // Both indexes count from 0 and must lie inside the grid; they are not checked here.
    const ModelCell& at(int row, int column) const { return cells_[index(row, column)]; }
    int rows() const noexcept { return rows_; }
    int columns() const noexcept { return columns_; }
    int cursorRow() const noexcept { return row_; }
    int cursorColumn() const noexcept { return column_; }
    bool cursorVisible() const noexcept { return cursorVisible_; }
    int bells() const noexcept { return bells_; }
    // Lets a test see that the bytes fed so far end inside an unfinished sequence.
    bool midSequence() const noexcept { return state_ != State::ground; }

    // The characters of a row, trailing blanks removed.
    std::string rowText(int row) const {
        std::string text;
        for (int column = 0; column < columns_; ++column) text += at(row, column).character;
        // In a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
        // empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

private:
    enum class State { ground, escape, csi };

    std::size_t index(int row, int column) const { return static_cast<std::size_t>(row * columns_ + column); }
    // Background-colour erase keeps the current background but not the foreground or blink: after
    // SGR 44 an erased cell is a space with fg -1 and bg 4.
    ModelCell erased() const { return ModelCell{' ', -1, background_, false}; }

    void fail(const std::string& what) const { throw std::runtime_error("VT model: " + what); }

    void feedByte(unsigned char byte) {
        switch (state_) {
        case State::ground: ground(byte); return;
        case State::escape: escape(byte); return;
        case State::csi: csi(byte); return;
        }
    }

    void ground(unsigned char byte) {
        if (byte >= 32 && byte <= 126) {
            print(static_cast<char>(byte));
        } else if (byte == 0x1b) {
            state_ = State::escape;
        } else if (byte == '\r') {
            column_ = 0;
            wrapPending_ = false;
        } else if (byte == '\n') {
            lineFeed();
        } else if (byte == '\a') {
            ++bells_;
        } else {
            fail("control byte " + std::to_string(byte));
        }
    }

    void escape(unsigned char byte) {
        // Back to ground first, so the one-byte escapes end here; '[' then moves on to csi.
        state_ = State::ground;
        switch (byte) {
        case '[':
            state_ = State::csi;
            parameters_.clear();
            return;
        case 'D': lineFeed(); return;
        // Saves the position alone; the colours stay as they are at the restore, which also drops
        // a pending wrap.
        case '7':
            savedRow_ = row_;
            savedColumn_ = column_;
            return;
        case '8':
            row_ = savedRow_;
            column_ = savedColumn_;
            wrapPending_ = false;
            return;
        default: fail(std::string("ESC ") + static_cast<char>(byte));
        }
    }

    void csi(unsigned char byte) {
        if ((byte >= '0' && byte <= '9') || byte == ';' || byte == '?') {
            parameters_ += static_cast<char>(byte);
            if (parameters_.size() > 32) fail("sequence too long");
            return;
        }
        state_ = State::ground;
        const bool question = !parameters_.empty() && parameters_[0] == '?';
        const std::vector<int> p = numbers(question ? parameters_.substr(1) : parameters_);
        // A missing or zero parameter takes the default. "CSI ;5H" gives p = {0, 5}, so the row
        // becomes 1 and the column 5, stored as row_ 0 and column_ 4.
        const auto param = [&](std::size_t i, int otherwise) {
            return i < p.size() && p[i] > 0 ? p[i] : otherwise;
        };
        if (question) {
            if (byte == 'l' && parameters_ == "?25") {
                cursorVisible_ = false;
            } else if (byte == 'h' && parameters_ == "?25") {
                cursorVisible_ = true;
            } else {
                fail("CSI " + parameters_ + static_cast<char>(byte));
            }
            return;
        }
        switch (byte) {
        case 'H':
            // Clamped while still counted from 1, then made zero-based: on 25 rows, row 99 becomes
            // row_ 24.
            row_ = std::clamp(param(0, 1), 1, rows_) - 1;
            column_ = std::clamp(param(1, 1), 1, columns_) - 1;
            wrapPending_ = false;
            return;
        case 'C':
            column_ = std::min(columns_ - 1, column_ + param(0, 1));
            wrapPending_ = false;
            return;
        case 'K':
            // Accepts just the erase from the cursor to the end of the row, cursor cell included;
            // the cursor stays where it is.
            if (!p.empty() && p[0] != 0) fail("EL " + parameters_);
            for (int c = column_; c < columns_; ++c) cells_[index(row_, c)] = erased();
            wrapPending_ = false;
            return;
        case 'X':
            for (int c = column_; c < std::min(columns_, column_ + param(0, 1)); ++c) cells_[index(row_, c)] = erased();
            wrapPending_ = false;
            return;
        case 'J':
            // The 2 must be written out: a bare CSI J has no parameters and fails. The cursor does
            // not move.
            if (p.size() != 1 || p[0] != 2) fail("ED " + parameters_);
            std::fill(cells_.begin(), cells_.end(), erased());
            return;
        case 'r': {
            const int top = param(0, 1) - 1;
            const int bottom = std::min(param(1, rows_), rows_) - 1;
            // A region needs at least two rows. "CSI 5;10r" sets top_ 4 and bottom_ 9; "CSI 5;5r"
            // leaves the margins alone, yet the cursor still goes home.
            if (top < bottom) {
                top_ = top;
                bottom_ = bottom;
            }
            row_ = column_ = 0;
            wrapPending_ = false;
            return;
        }
        case 'm': sgr(p); return;
        case 'n':
            // The request for the cursor position is accepted without effect, since the model
            // sends no answer.
            if (parameters_ != "6") fail("DSR " + parameters_);
            return;
        default: fail("CSI " + parameters_ + static_cast<char>(byte));
        }
    }

    static std::vector<int> numbers(const std::string& text) {
        std::vector<int> values;
        // No text means no values, while ";" gives {0, 0}. The erase and SGR handlers rely on
        // telling an empty list from a zero.
        if (text.empty()) return values;
        int value = 0;
        for (const char c : text) {
            if (c == ';') {
                values.push_back(value);
                value = 0;
            } else {
                value = value * 10 + (c - '0');
            }
        }
        values.push_back(value);
        return values;
    }

    void sgr(const std::vector<int>& codes) {
        if (codes.empty()) {
            foreground_ = background_ = -1;
            blink_ = false;
        }
        for (const int code : codes) {
            if (code == 0) {
                foreground_ = background_ = -1;
                blink_ = false;
            } else if (code >= 30 && code <= 37) {
                foreground_ = code - 30;
            } else if (code >= 90 && code <= 97) {
                // The bright colours follow the eight normal ones: 93 becomes 11.
                foreground_ = code - 90 + 8;
            } else if (code >= 40 && code <= 47) {
                background_ = code - 40;
            } else if (code == 5) {
                blink_ = true;
            } else {
                fail("SGR " + std::to_string(code));
            }
        }
    }

    void print(char c) {
        // The wrap waits for the next printable character, so filling the bottom right cell does
        // not scroll until another one follows.
        if (wrapPending_) {
            column_ = 0;
            lineFeed();
        }
        cells_[index(row_, column_)] = ModelCell{c, foreground_, background_, blink_};
        if (column_ == columns_ - 1) {
            wrapPending_ = true;
        } else {
            ++column_;
        }
    }

    void lineFeed() {
        wrapPending_ = false;
        // Scrolling happens just at the bottom margin and leaves rows outside the region alone.
        // Below the region the cursor moves down and stops at the last row. The column is kept in
        // both cases.
        if (row_ == bottom_) {
            // Copying from the top down reads each row before it is overwritten.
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
    std::vector<ModelCell> cells_;
    int row_ = 0, column_ = 0;
    // Set while the last column has just been filled; column_ stays on that column meanwhile.
    bool wrapPending_ = false;
    int top_ = 0, bottom_;
    int foreground_ = -1, background_ = -1;
    bool blink_ = false;
    bool cursorVisible_ = true;
    int savedRow_ = 0, savedColumn_ = 0;
    int bells_ = 0;
    State state_ = State::ground;
    std::string parameters_;
};

// The model's picture of a cell written with a display attribute: the
// normal attribute 7 in the terminal's default colours, any other in its own.
inline ModelCell modelCellOf(std::uint8_t character, std::uint8_t attribute) {
    // Swaps bits 0 and 2 of the colour, because the attribute has blue in bit 0 and the terminal
    // has red there: 1 becomes 4, 6 becomes 3.
    constexpr int vt[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const bool printable = character >= 32 && character <= 126;
    if (attribute == 7) return ModelCell{printable ? static_cast<char>(character) : '?', -1, -1, false};
    // Attribute 0x1E gives foreground 6, mapped to 3, plus 8 for the bright bit, so 11, on
    // background 1, mapped to 4; 0x9E is the same with blink.
    return ModelCell{printable ? static_cast<char>(character) : '?', vt[attribute & 7] + ((attribute & 8) ? 8 : 0),
                     vt[(attribute >> 4) & 7], (attribute & 0x80) != 0};
}

}  // namespace autocor::testing
