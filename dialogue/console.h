// The console dialogue: the screen grid, the typed line and the Break key,
// over a display back end (host::Terminal on this host) and the program's
// waits (host/wait_service.h), which give it the keys and the requests.
//
// The fit rule (showText, showNumber): a text of L bytes that does not fit
// in the rest of the row (cursorColumn + L > screenWidth) starts on the next
// row; a text that exactly fills the rest stays. writeAtCursor, the prompt
// and the echo of the typed line bypass it.
//
// The Break request and a termination request are read from the waits in
// checkBreak only: at the start of showText and showNumber and before each
// wait for a key. checkBreak first has the waits take in what has been
// typed (the Break key is noticed there). A Break ends the run through
// stopRun(), a termination through host::RunTerminated.
//
// Output reaches the display when a line ends (endScreenLine, which also
// ends askNumber), before each wait for a key, and in restoreScreen.
#pragma once

#include <string_view>

#include "host/terminal/display.h"
#include "host/terminal/keys.h"
#include "host/wait_service.h"
#include "dialogue/dialogue.h"
#include "dialogue/line_editor.h"
#include "dialogue/prepared_numbers.h"
#include "dialogue/screen.h"

namespace autocor {

class Console final : public Dialogue {
public:
    Console(host::Display& display, host::WaitService& waits) noexcept;
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Takes over the display: textAttribute 7, screenWidth 80 on a display of
    // 80 columns or more, else 40; the dialogue's cursor where the display's
    // cursor stood; the display's cursor hidden.
    void startScreen();
    // Hands the display back: gathered output written, the cursor visible at
    // the dialogue's cursor, scroll region and attributes reset, settings
    // restored. Does nothing unless the screen is taken over.
    void restoreScreen() noexcept;

    void clearScreen() override;
    void writeAtCursor(std::string_view text);
    void showText(std::string_view text) override;
    // Error 6 (raiseError) for a value without text, before anything is shown.
    void showNumber(float value) override;
    void endScreenLine() override;
    // "? ", the typed line, the line end; the first number item of the line
    // (0 when there is none).
    soft::Extended askNumber() override;
    void prepareNumbers(std::span<const float> values, host::PartsRunner* helpers) noexcept override {
        prepared_.prepare(values, helpers);
    }
    void checkBreak();

    const Screen& screen() const noexcept { return screen_; }
    const LineEditor& typedLine() const noexcept { return editor_; }

private:
    void readTypedLine();
    void writeFitted(std::string_view text);
    void present();

    host::Display& display_;
    host::WaitService& waits_;
    Screen screen_;
    LineEditor editor_;
    PreparedNumbers prepared_;
    bool started_ = false;
};

}  // namespace autocor
