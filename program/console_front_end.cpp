#include "program/console_front_end.h"

namespace autocor {

std::unique_ptr<ConsoleFrontEnd> ConsoleFrontEnd::open(std::string& reason) {
    std::unique_ptr<host::Terminal> terminal = host::Terminal::open(reason);
    if (!terminal) return nullptr;
    return std::make_unique<ConsoleFrontEnd>(std::move(terminal));
}

ConsoleFrontEnd::ConsoleFrontEnd(std::unique_ptr<host::Terminal> terminal) noexcept
    : terminal_(std::move(terminal)) {}

void ConsoleFrontEnd::showStartupMessage(std::string_view message) noexcept { terminal_->writeDirectLine(message); }

Dialogue& ConsoleFrontEnd::start(host::WaitService& waits) {
    console_.emplace(*terminal_, waits);
    console_->startScreen();
    return *console_;
}

void ConsoleFrontEnd::showErrorReport(std::string_view report) noexcept {
    if (!console_) return;
    try {
        console_->endScreenLine();
        console_->writeAtCursor(report);
    } catch (...) {
        // In the reporting state no further error is raised.
    }
}

void ConsoleFrontEnd::finish() noexcept {
    if (console_) console_->restoreScreen();
}

}  // namespace autocor
