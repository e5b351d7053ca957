// Test back ends for the console dialogue: a display that keeps its own
// copy of the cells from the changes it is told about, and a key source that
// plays a script of keys and interruptions.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/display.h"
#include "host/keys.h"
#include "host/signals.h"
#include "textio/screen.h"

namespace autocor::testing {

class RecordingDisplay : public host::Display {
public:
    // A display of `rows` x `columns` whose cells all start as `initial`
    // (another program's leftovers).
    explicit RecordingDisplay(int columns = 80, int rows = 25, host::Cell initial = {'#', 0x1E})
        : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns), initial) {}

    host::DisplayStart start;   // what takeOver reports (rows/columns filled in)

    host::DisplayStart takeOver() override {
        ++takeOvers;
        host::DisplayStart s = start;
        s.rows = rows_;
        s.columns = columns_;
        return s;
    }
    void handBack(const host::GridView& grid) noexcept override {
        ++handBacks;
        handBackRow = grid.cursorRow;
        handBackColumn = grid.cursorColumn;
    }
    void putCell(int row, int column, host::Cell cell) override {
        if (row < 0 || row >= host::gridRows || column < 0 || column >= columns_) {
            throw std::logic_error("cell outside the grid");
        }
        at(row, column) = cell;
        ++gathered;
    }
    void scrollWindow(std::uint8_t attribute) override {
        ++scrolls;
        for (int row = 0; row + 1 < host::windowRows; ++row) {
            for (int column = 0; column < columns_; ++column) at(row, column) = at(row + 1, column);
        }
        for (int column = 0; column < columns_; ++column) at(host::windowRows - 1, column) = {' ', attribute};
        ++gathered;
    }
    void blankScreen(std::uint8_t attribute) override {
        ++blanks;
        for (int row = 0; row < host::gridRows && row < rows_; ++row) {
            for (int column = 0; column < columns_; ++column) at(row, column) = {' ', attribute};
        }
        ++gathered;
    }
    void bell() override { ++bells; }
    void present(const host::GridView& grid) override {
        ++presents;
        gathered = 0;
        cursorShown = grid.cursorShown;
        shownAtPresent.push_back(grid.cursorShown);
        cursorRow = grid.cursorRow;
        cursorColumn = grid.cursorColumn;
    }

    host::Cell& at(int row, int column) { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
    host::Cell cell(int row, int column) const { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }

    // The characters of a row of the display, trailing blanks removed.
    std::string rowText(int row, int width = -1) const {
        std::string text;
        const int n = width < 0 ? columns_ : width;
        for (int column = 0; column < n; ++column) text += static_cast<char>(cell(row, column).character);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // True when the display shows exactly the grid's cells.
    bool matches(const Screen& screen) const {
        for (int row = 0; row < host::gridRows; ++row) {
            for (int column = 0; column < screen.width(); ++column) {
                if (!(cell(row, column) == screen.cell(row, column))) return false;
            }
        }
        return true;
    }

    int takeOvers = 0, handBacks = 0, scrolls = 0, blanks = 0, bells = 0, presents = 0;
    int gathered = 0;   // changes since the last present
    bool cursorShown = false;
    std::vector<bool> shownAtPresent;
    int cursorRow = -1, cursorColumn = -1;
    int handBackRow = -1, handBackColumn = -1;

private:
    int rows_;
    int columns_;
    std::vector<host::Cell> cells_;
};

// A step of the key script: a key, or an interruption of the wait
// (nothing, as after a signal), optionally with a Break request made then.
struct ScriptStep {
    std::optional<host::Key> key;
    bool requestBreak = false;
};

class ScriptedKeys : public host::KeySource {
public:
    std::deque<ScriptStep> script;

    void type(std::string_view text) {
        for (const char c : text) script.push_back({host::Key::character(static_cast<std::uint8_t>(c)), false});
    }
    void press(host::Key key) { script.push_back({key, false}); }
    void interrupt(bool withBreak) { script.push_back({std::nullopt, withBreak}); }

    std::optional<host::Key> nextKey() override {
        ++waits;
        if (script.empty()) throw std::logic_error("the dialogue waited for a key the script does not have");
        const ScriptStep step = script.front();
        script.pop_front();
        if (step.requestBreak) host::breakRequested = 255;
        return step.key;
    }
    void discardWaiting() noexcept override {
        ++discards;
        script.clear();
    }

    int waits = 0;
    int discards = 0;
};

}  // namespace autocor::testing
