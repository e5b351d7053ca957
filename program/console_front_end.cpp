/*
 * Runs the dialogue on the controlling terminal: one owned terminal feeds one console, start()
 * hands that console to the run as its dialogue, and finish() restores the screen at the end.
 */
#include "program/console_front_end.h"

namespace autocor {

std::unique_ptr<ConsoleFrontEnd> ConsoleFrontEnd::open(std::string& reason) {
    std::unique_ptr<host::Terminal> terminal = host::Terminal::open(reason);
    if (!terminal) return nullptr;
    return std::make_unique<ConsoleFrontEnd>(std::move(terminal));
}

// terminal_ is declared before console_, so it is set when console_ is built from it and destroyed
// after it.
ConsoleFrontEnd::ConsoleFrontEnd(std::unique_ptr<host::Terminal> terminal) noexcept
    : terminal_(std::move(terminal)), console_(*terminal_, terminal_->keys()) {}

void ConsoleFrontEnd::showStartupMessage(std::string_view message) noexcept { terminal_->writeDirectLine(message); }

Dialogue& ConsoleFrontEnd::start() {
    console_.startScreen();
    return console_;
}

void ConsoleFrontEnd::showErrorReport(std::string_view report) noexcept {
    try {
        console_.endScreenLine();
        console_.writeAtCursor(report);
    } catch (...) {
        // In the reporting state no further error is raised.
    }
}

void ConsoleFrontEnd::finish() noexcept { console_.restoreScreen(); }

}  // namespace autocor
