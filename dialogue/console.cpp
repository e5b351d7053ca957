/*
 * Text and typed keys change the in-memory screen grid first, and the display is given that grid
 * as a whole frame at set points. Reading a number joins both directions: keys go from the waits
 * through the line editor, whose echo returns to the grid. startScreen comes first, since it sets
 * the grid's width and cursor.
 */
#include "dialogue/console.h"

#include "host/terminal/keys.h"
#include "runtime/errors.h"
#include "number_text/number_text.h"

namespace autocor {

namespace {
constexpr int wideWidth = 80;
constexpr int narrowWidth = 40;
}  // namespace

Console::Console(host::Display& display, host::WaitService& waits) noexcept
    : display_(display), waits_(waits) {}

Console::~Console() { restoreScreen(); }

void Console::startScreen() {
    const host::DisplayStart start = display_.takeOver();
    started_ = true;
    // A display of 100 columns gives a width of 80, one of 79 gives 40.
    screen_.reset(start.columns >= wideWidth ? wideWidth : narrowWidth, start.cursorRow, start.cursorColumn);
}

void Console::restoreScreen() noexcept {
    if (!started_) return;
    // Cleared before the hand-back, so the destructor does nothing after an explicit
    // restoreScreen.
    started_ = false;
    display_.handBack(screen_.frame());
}

void Console::present() { display_.present(screen_.frame()); }

void Console::clearScreen() { screen_.clear(); }

void Console::writeAtCursor(std::string_view text) { screen_.write(text); }

void Console::writeFitted(std::string_view text) {
    // At width 40 and column 35, five bytes stay (40 > 40 is false) and six move down a row.
    if (static_cast<std::size_t>(screen_.cursorColumn()) + text.size() > static_cast<std::size_t>(screen_.width())) {
        screen_.lineAdvance();
    }
    screen_.write(text);
}

void Console::showText(std::string_view text) {
    checkBreak();
    writeFitted(text);
}

void Console::showNumber(float value) {
    checkBreak();
    if (const NumberText* prepared = prepared_.take(value)) {
        writeFitted(prepared->view());
        return;
    }
    const auto text = formatNumber(value);
    if (!text) raiseError(code::overflow);
    writeFitted(text->view());
}

void Console::endScreenLine() {
    // Carriage return alone already advances the row; a line feed after it would advance twice.
    screen_.writeByte(controlcode::carriageReturn);
    present();
}

soft::Extended Console::askNumber() {
    screen_.writeByte('?');
    screen_.writeByte(' ');
    readTypedLine();
    endScreenLine();
    return editor_.takeNumberItem();
}

void Console::readTypedLine() {
    editor_.start();
    screen_.setCursorShown(true);
    for (;;) {
        checkBreak();
        present();
        const auto key = waits_.nextKey();
        if (!key) continue;   // woken by a request: look at the flags again
        const LineEditor::Step step = editor_.feed(*key);
        // The echo is a view valid only until the next feed, so it is written at once.
        screen_.write(step.echo);
        if (step.finished) break;
    }
    screen_.setCursorShown(false);
}

void Console::checkBreak() {
    waits_.takeTypedKeys();
    // Checked ahead of the Break, so a termination wins when both are requested.
    waits_.checkTermination();
    if (!waits_.takeBreak()) return;
    waits_.discardWaiting();
    stopRun();
}

}  // namespace autocor
