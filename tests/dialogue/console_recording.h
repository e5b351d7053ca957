// Test back ends for the console dialogue: a display that keeps its own
// copy of the cells from the frames it is given, and a key source that plays
// a script of keys and interruptions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/display.h"
#include "host/terminal/keys.h"
#include "host/process/signals.h"
#include "host/wait_service.h"
#include "dialogue/screen.h"

namespace autocor::testing {

// The characters of a row of the grid, trailing blanks removed.
inline std::string rowText(const Screen& screen, int row) {
    std::string text;
    for (int column = 0; column < screen.width(); ++column) text += static_cast<char>(screen.cell(row, column).character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Keeps the cells of the frames it is given, on a display of its own size:
// the scrolls and clears counted in a frame move and blank its rows across
// its full width, then the frame's cells are laid over them.
class RecordingDisplay : public host::Display {
public:
    // A display of `rows` x `columns` whose cells all start as `initial`
    // (another program's leftovers).
    explicit RecordingDisplay(int columns = 80, int rows = 25, host::Cell initial = {'#', 0x1E})
        : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns), initial) {}

    host::DisplayStart start;   // what takeOver reports (rows/columns filled in)

    host::DisplayStart takeOver() override {
        ++takeOvers;
        seen_ = host::Frame{};   // the screen counts afresh from here
        host::DisplayStart s = start;
        s.rows = rows_;
        s.columns = columns_;
        return s;
    }
    void handBack(const host::Frame& frame) noexcept override {
        ++handBacks;
        handBackRow = frame.cursorRow;
        handBackColumn = frame.cursorColumn;
    }
    void present(const host::Frame& frame) override {
        ++presents;
        if (frame.clears > seen_.clears) {
            blanks += static_cast<int>(frame.clears - seen_.clears);
            for (int row = 0; row < host::gridRows && row < rows_; ++row) blankRow(row, frame.blankAttribute);
        }
        for (std::uint64_t i = seen_.scrolls; i < frame.scrolls; ++i) {
            ++scrolls;
            if (frame.clears > seen_.clears) continue;
            for (int row = 0; row + 1 < host::windowRows; ++row) {
                for (int column = 0; column < columns_; ++column) at(row, column) = at(row + 1, column);
            }
            blankRow(host::windowRows - 1, frame.blankAttribute);
        }
        bells += static_cast<int>(frame.bells - std::min(frame.bells, seen_.bells));
        for (int row = 0; row < host::gridRows && row < rows_; ++row) {
            for (int column = 0; column < frame.width && column < columns_; ++column) {
                at(row, column) = frame.at(row, column);
            }
        }
        seen_ = frame;
        cursorShown = frame.cursorShown;
        shownAtPresent.push_back(frame.cursorShown);
        cursorRow = frame.cursorRow;
        cursorColumn = frame.cursorColumn;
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

    // The changes of `screen` not presented yet: the cells that differ from
    // what the display shows, and the scrolls, clears and bells since.
    int unshown(const Screen& screen) const {
        const host::Frame frame = screen.frame();
        int changes = static_cast<int>((frame.scrolls - seen_.scrolls) + (frame.clears - seen_.clears) +
                                       (frame.bells - seen_.bells));
        for (int row = 0; row < host::gridRows; ++row) {
            for (int column = 0; column < screen.width(); ++column) {
                if (!(cell(row, column) == screen.cell(row, column))) ++changes;
            }
        }
        return changes;
    }

    int takeOvers = 0, handBacks = 0, scrolls = 0, blanks = 0, bells = 0, presents = 0;
    bool cursorShown = false;
    std::vector<bool> shownAtPresent;
    int cursorRow = -1, cursorColumn = -1;
    int handBackRow = -1, handBackColumn = -1;

private:
    void blankRow(int row, std::uint8_t attribute) {
        for (int column = 0; column < columns_; ++column) at(row, column) = {' ', attribute};
    }

    int rows_;
    int columns_;
    std::vector<host::Cell> cells_;
    host::Frame seen_;   // the counts of the last frame
};

// A step of the key script: a key, or an interruption of the wait
// (nothing, as after a signal), optionally with a Break request made then.
struct ScriptStep {
    std::optional<host::Key> key;
    bool requestBreak = false;
};

class ScriptedKeys : public host::TerminalSide {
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
        if (step.requestBreak) host::note(host::Request::breakKey);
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
