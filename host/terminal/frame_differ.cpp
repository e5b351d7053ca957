// The sequences of the dialogue's frames, the take-over and the hand-back
// come from the terminal's table (host/terminal/terminfo.h); with the built-in
// ECMA-48 one (as xterm, tmux and the Linux console take it):
//   ESC [ ? 25 l / h   cursor hidden / shown
//   ESC [ 0 m          the normal attribute 7, in the terminal's own colours;
//                      also every erase in the default colours, and the end
//   ESC [ 0 ; f ; b m  any other attribute: foreground f (30..37, bright
//                      90..97), background b (40..47), ";5" for blink
//   ESC [ 2 J          the whole terminal cleared, at the take-over and repaints
//   ESC [ 1 ; b r      scroll region rows 1..b, b = 24 or the terminal's rows
//   ESC [ r            scroll region reset (whole screen), at the hand-back
//   ESC [ r ; c H      cursor to row r, column c (1-based)
//   ESC [ n C          cursor forward n columns
//   ESC D              index: at the bottom of the region, scrolls it up a row
//   ESC [ K            erase to the end of the row
//   ESC [ n X          n cells erased
// and, whatever the terminal:
//   BEL                code 7 written by the dialogue
//   CR LF              at the hand-back, on to the start of the next row
// A terminal without a scroll region or an index has the rows of a scrolled
// window written again; erases it lacks are written as spaces; one that
// cannot hide its cursor has it moved about as the cells are written. On a
// terminal whose cursor moves on at once from the last column (am without
// xenl), the last cell of the last row is never written as a character,
// which would scroll the screen: its character goes into the cell before it,
// the cursor back there, and that cell's own character is inserted, which
// moves the first into place (insert mode or insert-character); a terminal
// without insertion has that cell left as it is.
// Characters 32..126 are sent as they are; every other code of a cell shows
// as "?", so no control byte ever reaches the terminal from a cell.
#include "host/terminal/frame_differ.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace autocor::host {

namespace {

constexpr int plainAttribute = TerminalControl::plainRendition;  // Output::attribute after the reset

// The colour a cell erased in the background of `attribute` shows: the
// terminal's default (-1) for the normal attribute, else the background.
int eraseColour(std::uint8_t attribute) noexcept {
    return attribute == normalAttribute ? -1 : (attribute >> 4) & 7;
}

using Shown = FrameDiffer::Shown;
using Kind = FrameDiffer::Kind;

// Whether a cell of the terminal holds what the picture wants there. An
// unknown cell never does.
bool same(const Shown& want, const Shown& have) noexcept {
    if (want.kind != have.kind) return false;
    switch (want.kind) {
    case Kind::written: return want.character == have.character && want.attribute == have.attribute;
    case Kind::erased: return eraseColour(want.attribute) == eraseColour(have.attribute);
    case Kind::erasedPlain: return true;
    case Kind::unknown: return false;
    }
    return false;
}

bool sameErase(const Shown& a, const Shown& b) noexcept {
    return a.kind == b.kind && (a.kind != Kind::erased || eraseColour(a.attribute) == eraseColour(b.attribute));
}

Shown written(Cell cell) noexcept {
    const bool printable = cell.character >= 32 && cell.character <= 126;
    return Shown{printable ? cell.character : static_cast<std::uint8_t>('?'), cell.attribute, Kind::written};
}

}  // namespace

// The attribute as it is sent: the normal attribute as the reset, in the
// terminal's own colours; attributes the terminal shows alike are sent alike.
int FrameDiffer::sentAttribute(int attribute) const noexcept { return control_->rendition(attribute); }

void FrameDiffer::setAttribute(int attribute, int& current, std::string& out) const {
    attribute = sentAttribute(attribute);
    if (attribute == current) return;
    current = attribute;
    if (attribute == plainAttribute) {
        control_->plain(out);
        return;
    }
    control_->setRendition(out, attribute);
}

bool FrameDiffer::scrollsAt(int row, int column) const noexcept {
    return control_->scrollsAtLastCell() && row == rows_ - 1 && column == columns_ - 1;
}

// Cells erased with spaces, where the terminal has no erase: written in the
// attribute in force, the one they are to show.
void FrameDiffer::eraseWithSpaces(int row, int column, int count, const Shown* want, Shown* have,
                                  Output& output, std::string& out) const {
    const bool last = scrollsAt(row, column + count - 1);
    const int spaces = last ? count - 1 : count;
    out.append(static_cast<std::size_t>(spaces), ' ');
    std::copy(want + column, want + column + spaces, have + column);
    if (column + spaces < columns_) {
        output.row = row;
        output.column = column + spaces;
    } else {
        output.row = output.column = -1;  // the terminal may hold a pending wrap
    }
    if (last) putLastCell(row, want, have, output, out);
}

// The last cell of the last row, on a terminal that would scroll if it were
// written there: its character written one cell left, the cursor back, and
// the character of that cell inserted before it. Without insertion nothing is
// sent, and the cell stays as the terminal shows it.
void FrameDiffer::putLastCell(int row, const Shown* want, Shown* have, Output& output,
                              std::string& out) const {
    const int last = columns_ - 1;
    if (!control_->canInsert() || last == 0) return;
    // An erased cell is written as a space in its attribute, as
    // eraseWithSpaces writes it.
    const auto attributeOf = [](const Shown& cell) {
        return cell.kind == Kind::erasedPlain ? int{normalAttribute} : int{cell.attribute};
    };
    const auto characterOf = [](const Shown& cell) {
        return static_cast<char>(cell.kind == Kind::written ? cell.character : ' ');
    };
    moveTo(row, last - 1, nullptr, output, out);
    setAttribute(attributeOf(want[last]), output.attribute, out);
    out += characterOf(want[last]);
    output.column = last;
    moveTo(row, last - 1, nullptr, output, out);
    setAttribute(attributeOf(want[last - 1]), output.attribute, out);
    control_->beginInsert(out);
    out += characterOf(want[last - 1]);
    control_->endInsert(out);
    output.row = row;
    output.column = last;
    have[last] = want[last];
    have[last - 1] = want[last - 1];
}

FrameDiffer::FrameDiffer(int rows, int columns, const TerminalControl& control)
    : rows_(rows), columns_(columns), control_(&control) {
    picture_.assign(static_cast<std::size_t>(gridRows * columns_), Shown{});
    seenCells_.assign(static_cast<std::size_t>(gridRows * maxGridWidth), Cell{});
    resetShown(rows_, columns_, Kind::unknown);
}

Shown& FrameDiffer::pictureAt(int row, int column) noexcept {
    const int stored = row < windowRows ? (windowHead_ + row) % windowRows : row;
    return picture_[static_cast<std::size_t>(stored * columns_ + column)];
}

const Shown& FrameDiffer::pictureAt(int row, int column) const noexcept {
    const int stored = row < windowRows ? (windowHead_ + row) % windowRows : row;
    return picture_[static_cast<std::size_t>(stored * columns_ + column)];
}

void FrameDiffer::resetShown(int rows, int columns, Kind kind) {
    shown_.assign(static_cast<std::size_t>(std::min(rows, gridRows) * columns), Shown{' ', 7, kind});
}

// ---------------------------------------------------------------------------
// Taking over and repainting.
// ---------------------------------------------------------------------------
void FrameDiffer::takeOver(int rows, int columns, std::string& out) {
    rows_ = rows;
    columns_ = columns;
    picture_.assign(static_cast<std::size_t>(gridRows * columns_), Shown{});
    windowHead_ = 0;
    scrolledSince_ = 0;
    changed_ = false;
    seenScrolls_ = seenClears_ = seenBells_ = 0;
    seenWidth_ = maxGridWidth;
    std::fill(seenCells_.begin(), seenCells_.end(), Cell{});
    resetShown(rows_, columns_, Kind::erasedPlain);
    shownTop_ = 0;
    lastCursor_ = CursorState{};

    control_->hideCursor(out);
    control_->plain(out);
    control_->clearScreen(out, rows_, columns_);
    if (control_->canScroll()) control_->scrollRegion(out, regionRowsFor(0));
    output_ = Output{};
    output_.cursorVisible = !control_->canHideCursor();
    output_.attribute = plainAttribute;
    output_.regionRows = control_->canScroll() ? regionRowsFor(0) : 0;
}

void FrameDiffer::repaint(const Frame& frame, int rows, int columns, std::string& out) {
    takeOver(rows, columns, out);
    const int drawn = std::min(frame.width, columns_);
    for (int row = 0; row < gridRows; ++row) {
        for (int column = 0; column < drawn; ++column) pictureAt(row, column) = written(frame.at(row, column));
        const std::uint8_t last = drawn > 0 ? frame.at(row, drawn - 1).attribute : 7;
        for (int column = drawn; column < columns_; ++column) pictureAt(row, column) = Shown{' ', last, Kind::erased};
    }
    noteSeen(frame);
    changed_ = true;
}

// ---------------------------------------------------------------------------
// Taking a frame in.
// ---------------------------------------------------------------------------
// Blanks across the grid's widest width; beyond it the row is erased.
void FrameDiffer::blankPictureRow(int row, std::uint8_t attribute) {
    for (int column = 0; column < columns_; ++column) {
        pictureAt(row, column) = Shown{' ', attribute, column < maxGridWidth ? Kind::written : Kind::erased};
    }
}

void FrameDiffer::noteSeen(const Frame& frame) {
    seenScrolls_ = frame.scrolls;
    seenClears_ = frame.clears;
    seenBells_ = frame.bells;
    if (frame.cells == nullptr) return;
    seenWidth_ = frame.width;
    for (int row = 0; row < gridRows; ++row) {
        std::memcpy(&seenCells_[static_cast<std::size_t>(row * maxGridWidth)], frame.cells + row * frame.stride,
                    static_cast<std::size_t>(frame.width) * sizeof(Cell));
    }
}

bool FrameDiffer::pending(const Frame& frame) const noexcept {
    if (changed_ || frame.scrolls != seenScrolls_ || frame.clears != seenClears_ || frame.bells != seenBells_ ||
        frame.cursorRow != lastCursor_.row || frame.cursorColumn != lastCursor_.column ||
        frame.cursorShown != lastCursor_.shown) {
        return true;
    }
    if (frame.cells == nullptr) return false;
    if (frame.width != seenWidth_) return true;
    for (int row = 0; row < gridRows; ++row) {
        if (std::memcmp(&seenCells_[static_cast<std::size_t>(row * maxGridWidth)], frame.cells + row * frame.stride,
                        static_cast<std::size_t>(frame.width) * sizeof(Cell)) != 0) {
            return true;
        }
    }
    return false;
}

// The picture brought up to the frame: the window scrolled as often as it
// did since the last frame (after a whole window of scrolls every row is a
// blank one), or every row blanked after a clear, whatever scrolled before
// or after it; then the grid's cells.
// Counts below the last ones come from a screen started afresh.
void FrameDiffer::takeIn(const Frame& frame) {
    const auto since = [](std::uint64_t now, std::uint64_t seen) { return now > seen ? now - seen : 0; };
    const std::uint64_t scrolls = since(frame.scrolls, seenScrolls_);
    scrolledSince_ += static_cast<int>(std::min<std::uint64_t>(scrolls, 1u << 30));
    if (since(frame.clears, seenClears_) > 0) {
        for (int row = 0; row < gridRows; ++row) blankPictureRow(row, frame.blankAttribute);
        changed_ = true;
    } else if (scrolls > 0) {
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(scrolls, windowRows); ++i) {
            windowHead_ = (windowHead_ + 1) % windowRows;
            blankPictureRow(windowRows - 1, frame.blankAttribute);
        }
        changed_ = true;
    }
    if (frame.cells != nullptr) {
        const int drawn = std::min(frame.width, columns_);
        constexpr Cell untouched{' ', normalAttribute};
        for (int row = 0; row < gridRows; ++row) {
            for (int column = 0; column < drawn; ++column) {
                Shown& have = pictureAt(row, column);
                const Cell cell = frame.at(row, column);
                if (have.kind == Kind::erasedPlain && cell == untouched) continue;
                const Shown want = written(cell);
                if (have == want) continue;
                have = want;
                changed_ = true;
            }
        }
    }
    bells_ = static_cast<int>(std::min<std::uint64_t>(since(frame.bells, seenBells_), 1u << 20));
    noteSeen(frame);
}

// ---------------------------------------------------------------------------
// Frames.
// ---------------------------------------------------------------------------
int FrameDiffer::viewTop(int cursorRow) const noexcept {
    if (rows_ >= gridRows) return 0;
    return std::clamp(cursorRow - rows_ + 1, 0, gridRows - rows_);
}

int FrameDiffer::regionRowsFor(int top) const noexcept { return std::max(1, std::min(rows_, windowRows - top)); }

void FrameDiffer::moveTo(int row, int column, const Shown* want, Output& output, std::string& out) const {
    if (output.cursorVisible && control_->canHideCursor()) {
        control_->hideCursor(out);
        output.cursorVisible = false;
    }
    if (output.row == row && output.column == column) return;
    std::string jump;
    control_->moveTo(jump, row, column);
    const int jumpCost = static_cast<int>(jump.size());
    if (output.row == row && output.column >= 0 && output.column < column) {
        const int gap = column - output.column;
        // Writing the cells in between again is shorter than any move when
        // they already show their characters in the attribute in force.
        bool through = want != nullptr && gap <= jumpCost;
        for (int c = output.column; through && c < column; ++c) {
            through = want[c].kind == Kind::written && sentAttribute(want[c].attribute) == output.attribute;
        }
        if (through) {
            for (int c = output.column; c < column; ++c) out += static_cast<char>(want[c].character);
            output.column = column;
            return;
        }
        std::string step;
        if (control_->forward(step, gap) && step.size() < jump.size()) {
            out += step;
            output.column = column;
            return;
        }
    }
    out += jump;
    output.row = row;
    output.column = column;
}

// One row of the terminal brought to its row of the picture: the cells that
// differ, a run of erased cells with ESC [ X, an erased end of the row with
// ESC [ K.
void FrameDiffer::drawRow(const Shown* want, Shown* have, int row, Output& output, std::string& out) const {
    int tail = columns_;
    if (want[columns_ - 1].kind != Kind::written) {
        while (tail > 0 && sameErase(want[tail - 1], want[columns_ - 1])) --tail;
    }
    int column = 0;
    while (column < tail) {
        if (same(want[column], have[column])) {
            ++column;
            continue;
        }
        if (want[column].kind == Kind::written) {
            if (scrollsAt(row, column)) {
                putLastCell(row, want, have, output, out);
                ++column;
                continue;
            }
            moveTo(row, column, want, output, out);
            setAttribute(want[column].attribute, output.attribute, out);
            out += static_cast<char>(want[column].character);
            have[column] = want[column];
            if (column + 1 < columns_) {
                output.column = column + 1;
            } else {
                output.row = output.column = -1;   // the terminal may hold a pending wrap
            }
            ++column;
            continue;
        }
        int end = column + 1;
        while (end < tail && sameErase(want[end], want[column])) ++end;
        moveTo(row, column, nullptr, output, out);
        setAttribute(want[column].kind == Kind::erased ? want[column].attribute : normalAttribute,
                     output.attribute, out);
        if (control_->eraseCells(out, end - column)) {
            std::copy(want + column, want + end, have + column);
        } else {
            eraseWithSpaces(row, column, end - column, want, have, output, out);
        }
        column = end;
    }
    bool tailDiffers = false;
    for (int c = tail; c < columns_ && !tailDiffers; ++c) tailDiffers = !same(want[c], have[c]);
    if (tailDiffers) {
        moveTo(row, tail, nullptr, output, out);
        setAttribute(want[tail].kind == Kind::erased ? want[tail].attribute : normalAttribute,
                     output.attribute, out);
        if (control_->eraseToEnd(out) || control_->eraseCells(out, columns_ - tail)) {
            std::copy(want + tail, want + columns_, have + tail);
        } else {
            eraseWithSpaces(row, tail, columns_ - tail, want, have, output, out);
        }
    }
}

void FrameDiffer::drawCells(int top, std::vector<Shown>& shown, Output& output, std::string& out) const {
    const int visible = std::min(rows_, gridRows);
    for (int row = 0; row < visible; ++row) {
        drawRow(&pictureAt(row + top, 0), &shown[static_cast<std::size_t>(row * columns_)], row, output, out);
    }
}

void FrameDiffer::placeCursor(const CursorState& cursor, int top, Output& output, std::string& out) const {
    if (cursor.shown) {
        const int row = std::clamp(cursor.row - top, 0, rows_ - 1);
        const int column = std::clamp(cursor.column, 0, columns_ - 1);
        if (!output.cursorVisible || row != output.row || column != output.column) {
            moveTo(row, column, nullptr, output, out);
            control_->showCursor(out);
            output.cursorVisible = true;
        }
    } else if (output.cursorVisible && control_->canHideCursor()) {
        control_->hideCursor(out);
        output.cursorVisible = false;
    }
}

void FrameDiffer::frame(const Frame& frame, std::string& out) {
    takeIn(frame);
    const CursorState cursor{frame.cursorRow, frame.cursorColumn, frame.cursorShown};
    if (!changed_ && bells_ == 0 && cursor.row == lastCursor_.row && cursor.column == lastCursor_.column &&
        cursor.shown == lastCursor_.shown) {
        return;
    }
    const int top = viewTop(cursor.row);
    out.append(static_cast<std::size_t>(bells_), '\a');
    bells_ = 0;

    // The cells as they stand, and, when the window scrolled, the same after
    // a scroll of the region on the terminal; the shorter is sent.
    std::vector<Shown> shown = shown_;
    Output output = output_;
    std::string cells;
    drawCells(top, shown, output, cells);

    const int region = regionRowsFor(top);
    const int shift = scrolledSince_ + top - shownTop_;
    if (changed_ && shift > 0 && shift < region && control_->canScroll()) {
        std::vector<Shown> scrolledShown = shown_;
        Output scrolledOutput = output_;
        std::string scrolled;
        if (scrolledOutput.regionRows != region) {
            control_->scrollRegion(scrolled, region);
            scrolledOutput.regionRows = region;
            scrolledOutput.row = scrolledOutput.column = -1;
        }
        moveTo(region - 1, 0, nullptr, scrolledOutput, scrolled);
        for (int i = 0; i < shift; ++i) control_->index(scrolled);
        const auto rowStart = [&](int row) { return scrolledShown.begin() + static_cast<std::ptrdiff_t>(row * columns_); };
        std::copy(rowStart(shift), rowStart(region), rowStart(0));
        std::fill(rowStart(region - shift), rowStart(region), Shown{' ', 7, Kind::unknown});
        drawCells(top, scrolledShown, scrolledOutput, scrolled);
        if (scrolled.size() < cells.size()) {
            cells.swap(scrolled);
            shown.swap(scrolledShown);
            output = scrolledOutput;
        }
    }
    placeCursor(cursor, top, output, cells);
    out += cells;
    shown_.swap(shown);
    output_ = output;
    shownTop_ = top;
    scrolledSince_ = 0;
    changed_ = false;
    lastCursor_ = cursor;
}

FrameDiffer::Position FrameDiffer::terminalCursor(int row, int column) const noexcept {
    return Position{std::clamp(row - viewTop(row), 0, rows_ - 1), std::clamp(column, 0, columns_ - 1)};
}

void FrameDiffer::appendHandBack(std::string& out, const TerminalControl& control, int rows, int row,
                                 int column, bool freshLine) {
    control.plain(out);
    control.resetScrollRegion(out, rows);
    control.moveTo(out, row, column);
    if (freshLine) out += "\r\n";
    control.showCursor(out);
}

void FrameDiffer::handBack(const Frame& last, bool freshLine, std::string& out) {
    frame(last, out);
    const Position at = terminalCursor(last.cursorRow, last.cursorColumn);
    appendHandBack(out, *control_, rows_, at.row, at.column, freshLine);
    output_ = Output{};
    resetShown(rows_, columns_, Kind::unknown);
}

}  // namespace autocor::host
