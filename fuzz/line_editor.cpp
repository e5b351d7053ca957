// Typed lines from any byte stream: the bytes go through the key decoder,
// the keys into Console::askNumber (the line editor and the screen, as the
// dialogue reads the point count), over and over until the input ends.
//
// Input: byte 0 chooses the width (bit 0: 80, else 40) and whether the
// screen is cleared first (bit 1); byte 1 the row the take-over finds the
// cursor on (24..31 all give row 24); byte 2 its column (from 0xF0 on: the
// last column). The rest is what the terminal delivers, with two bytes of
// their own: 0xFF is "the Esc timeout passes" (the decoder is expired when
// it is pending, as the key wait does), 0xFE takes the byte after it as it
// is (so 0xFE and 0xFF reach the decoder too). When the input ends, a
// pending decoder expires and Enter ends the last line.
//
// Properties checked before every key is taken (so after every key's echo):
//   - the line holds at most 255 characters, each a code 32..126, and is the
//     line a plain model of the key table builds from the same keys;
//   - the echo of the last key is what the key table says it writes;
//   - the cursor is on the grid (row 0..24, column below the width);
//   - while the window has not scrolled since the line began, the cells from
//     where typing began hold the line's characters in attribute 7, the
//     cursor stands just after them, every cell that typing reached beyond
//     them is blank again, and the "? " before the line is untouched;
//   - Backspace, Left arrow and Esc on an empty line change no cell and do
//     not move the cursor;
//   - a byte fed to the decoder outside a sequence gives exactly one
//     character key (0x7F and 8 as 8, CR and LF as 13), and a key comes out
//     second only after a first one;
//   - after Enter the number item is taken from within the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/terminal/display.h"
#include "host/terminal/keys.h"
#include "host/wait_service.h"
#include "dialogue/console.h"
#include "dialogue/line_editor.h"
#include "dialogue/screen.h"

namespace {

using namespace autocor;
using host::Key;
using host::KeyKind;

constexpr int gridRows = 25;
constexpr std::uint8_t grey = 7;
constexpr std::uint8_t timePasses = 0xFF;
constexpr std::uint8_t literalNext = 0xFE;

class QuietDisplay final : public host::Display {
public:
    QuietDisplay(int columns, int row, int column) : start_{gridRows, columns, row, column} {}

    host::DisplayStart takeOver() override { return start_; }
    void handBack(const host::Frame&) noexcept override {}
    void present(const host::Frame& frame) override {
        FUZZ_CHECK(frame.blankAttribute == grey);
        FUZZ_CHECK(frame.bells == 0);   // the dialogue never rings
        for (int r = 0; r < gridRows; ++r) {
            for (int c = 0; c < frame.width; ++c) FUZZ_CHECK(frame.at(r, c).attribute == grey);
        }
        scrolls = static_cast<long>(frame.scrolls);
    }

    long scrolls = 0;

private:
    host::DisplayStart start_;
};

bool isErase(const Key& key) {
    return key.kind == KeyKind::leftArrow || (key.kind == KeyKind::character && key.code == host::keycode::backspace);
}

bool isEscape(const Key& key) { return key.kind == KeyKind::character && key.code == host::keycode::escape; }

bool isEnter(const Key& key) { return key.kind == KeyKind::character && key.code == host::keycode::enter; }

// The key table, written out plainly: what the line becomes and what is
// written back at the cursor.
struct LineModel {
    std::string line;
    std::string echo;

    void feed(const Key& key) {
        echo.clear();
        if (isErase(key)) {
            if (!line.empty()) {
                line.pop_back();
                echo = "\x1d \x1d";
            }
        } else if (isEscape(key)) {
            for (; !line.empty(); line.pop_back()) echo += "\x1d \x1d";
        } else if (key.kind == KeyKind::character && key.code >= 32 && key.code <= 126) {
            if (line.size() < 255) {
                line += static_cast<char>(key.code);
                echo = line.substr(line.size() - 1);
            }
        }
    }
};

// The screen and cursor as they were, to see that a key changed nothing.
struct Snapshot {
    std::vector<host::Cell> cells;
    int row = 0;
    int column = 0;

    static Snapshot of(const Screen& screen) {
        Snapshot s;
        for (int r = 0; r < gridRows; ++r) {
            for (int c = 0; c < screen.width(); ++c) s.cells.push_back(screen.cell(r, c));
        }
        s.row = screen.cursorRow();
        s.column = screen.cursorColumn();
        return s;
    }
    bool operator==(const Snapshot&) const = default;
};

// The terminal's key wait over the fuzz input, with the checks made each
// time the dialogue asks for the next key.
class FuzzKeys final : public host::TerminalSide {
public:
    FuzzKeys(std::string_view bytes, const QuietDisplay& display) : bytes_(bytes), display_(display) {}

    void watch(const Console& console) { console_ = &console; }

    bool exhausted() const { return at_ >= bytes_.size() && keys_.empty() && !decoder_.pending(); }

    std::optional<Key> nextKey() override {
        check();
        const Key key = take();
        if (lineStarting_) beginLine();
        if ((isErase(key) || isEscape(key)) && model_.line.empty()) unchanged_ = Snapshot::of(console_->screen());
        // The same key through an editor of its own, to see its echo bytes.
        const LineEditor::Step step = shadow_.feed(key);
        FUZZ_CHECK(step.finished == isEnter(key));
        if (isEnter(key)) {
            FUZZ_CHECK(step.echo.empty());
            lineStarting_ = true;
        } else {
            model_.feed(key);
            FUZZ_CHECK(step.echo == model_.echo);
        }
        return key;
    }

    void discardWaiting() noexcept override { keys_.clear(); }

private:
    Key take() {
        while (keys_.empty()) {
            if (at_ >= bytes_.size()) {
                if (const auto key = decoder_.expire()) return *key;
                return Key::character(host::keycode::enter);
            }
            std::uint8_t b = static_cast<std::uint8_t>(bytes_[at_++]);
            if (b == timePasses) {
                const bool wasPending = decoder_.pending();
                const auto key = decoder_.expire();
                FUZZ_CHECK(key.has_value() == wasPending);
                FUZZ_CHECK(!decoder_.pending());
                if (key) keys_.push_back(*key);
                continue;
            }
            if (b == literalNext && at_ < bytes_.size()) b = static_cast<std::uint8_t>(bytes_[at_++]);
            feedDecoder(b);
        }
        const Key key = keys_.front();
        keys_.pop_front();
        return key;
    }

    void feedDecoder(std::uint8_t b) {
        const bool wasPending = decoder_.pending();
        const host::KeyDecoder::Output out = decoder_.feed(b);
        FUZZ_CHECK(out.first.has_value() || !out.second.has_value());
        if (!wasPending && b != 0x1B) {
            std::uint8_t expected = b;
            if (b == 0x7F) expected = host::keycode::backspace;
            if (b == '\n') expected = host::keycode::enter;
            FUZZ_CHECK(out.first == Key::character(expected) && !out.second && !decoder_.pending());
        }
        if (out.first) keys_.push_back(*out.first);
        if (out.second) keys_.push_back(*out.second);
    }

    // Where typing of a new line begins: the cursor after "? ".
    void beginLine() {
        lineStarting_ = false;
        model_.line.clear();
        model_.echo.clear();
        unchanged_.reset();
        shadow_.start();
        const Screen& screen = console_->screen();
        start_ = screen.cursorRow() * screen.width() + screen.cursorColumn();
        reached_ = start_;
        scrollsAtStart_ = display_.scrolls;
        promptBefore_ = screen.cursorRow() < gridRows - 1 && screen.cursorColumn() >= 2;
    }

    void check() {
        const Screen& screen = console_->screen();
        const int width = screen.width();
        FUZZ_CHECK(width == 40 || width == 80);
        FUZZ_CHECK(screen.cursorRow() >= 0 && screen.cursorRow() < gridRows);
        FUZZ_CHECK(screen.cursorColumn() >= 0 && screen.cursorColumn() < width);
        if (lineStarting_) return;

        const LineEditor& editor = console_->typedLine();
        const std::string_view line = editor.inputLine();
        FUZZ_CHECK(line.size() <= LineEditor::maxLength);
        for (const char c : line) FUZZ_CHECK(c >= 32 && c <= 126);
        FUZZ_CHECK(line == model_.line);
        FUZZ_CHECK(screen.cursorShown());

        if (unchanged_) {
            FUZZ_CHECK(Snapshot::of(screen) == *unchanged_);
            unchanged_.reset();
        }

        if (display_.scrolls != scrollsAtStart_) return;   // the line has moved up
        const int cursor = screen.cursorRow() * width + screen.cursorColumn();
        reached_ = std::max(reached_, cursor);
        FUZZ_CHECK(cursor == start_ + static_cast<int>(line.size()));
        for (std::size_t i = 0; i < line.size(); ++i) {
            const int at = start_ + static_cast<int>(i);
            FUZZ_CHECK(screen.cell(at / width, at % width) == (host::Cell{static_cast<std::uint8_t>(line[i]), grey}));
        }
        for (int at = cursor; at < reached_; ++at) {
            FUZZ_CHECK(screen.cell(at / width, at % width) == (host::Cell{' ', grey}));
        }
        if (promptBefore_) {
            FUZZ_CHECK(screen.cell((start_ - 2) / width, (start_ - 2) % width) == (host::Cell{'?', grey}));
            FUZZ_CHECK(screen.cell((start_ - 1) / width, (start_ - 1) % width) == (host::Cell{' ', grey}));
        }
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    host::KeyDecoder decoder_;
    std::deque<Key> keys_;
    const QuietDisplay& display_;
    const Console* console_ = nullptr;

    LineModel model_;
    LineEditor shadow_;
    bool lineStarting_ = true;
    std::optional<Snapshot> unchanged_;
    int start_ = 0;           // row * width + column where typing began
    int reached_ = 0;         // the furthest the cursor has been in this line
    long scrollsAtStart_ = 0;
    bool promptBefore_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int columns = (data[0] & 1) != 0 ? 80 : 40;
    const bool clearFirst = (data[0] & 2) != 0;
    const int row = std::min(data[1] % 32, gridRows - 1);
    const int column = data[2] >= 0xF0 ? columns - 1 : data[2] % columns;

    QuietDisplay display(columns, row, column);
    FuzzKeys keys(std::string_view(reinterpret_cast<const char*>(data + 3), size - 3), display);
    host::WaitService waits(&keys);
    Console console(display, waits);
    keys.watch(console);
    console.startScreen();
    if (clearFirst) console.clearScreen();
    do {
        const soft::Extended value = console.askNumber();
        const LineEditor& typed = console.typedLine();
        FUZZ_CHECK(typed.inputPosition() <= typed.inputLine().size());
        if (typed.inputLine().find_first_not_of(' ') == std::string_view::npos) FUZZ_CHECK(soft::isZero(value));
    } while (!keys.exhausted());
    return 0;
}
