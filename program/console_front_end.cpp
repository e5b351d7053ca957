/*
 * Runs the console dialogue over one terminal that the front end owns from open to finish. start
 * builds the console on it, and both error lines go through that console, so before start they
 * show nothing. finish restores the screen first and only then names a terminal failure on
 * standard error; endStatus reads the same failure for the exit status.
 */
#include "program/console_front_end.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "host/files/output_stream.h"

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
    // emplace destroys a console left by an earlier call, so a reference returned before must not
    // be used after it.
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

void ConsoleFrontEnd::showSameFileRefused(const SameFileRefused& refused) noexcept {
    if (!console_) return;
    try {
        console_->endScreenLine();
        console_->writeAtCursor(refused.name + ": the input file is the output file");
    } catch (...) {
        // As after a report, nothing more is raised.
    }
}

void ConsoleFrontEnd::finish() noexcept {
    if (console_) console_->restoreScreen();
    const int error = terminal_->failure();
    if (error == 0) return;
    host::DescriptorStream errors(STDERR_FILENO);
    try {
        host::writeWhole(errors, "autocor: the terminal: " + std::string(std::strerror(error)) + "\n");
    } catch (...) {
        host::writeWhole(errors, "autocor: the terminal failed\n");   // no memory for the words
    }
}

int ConsoleFrontEnd::endStatus(int status) const noexcept {
    // 128 + SIGHUP is 128 + 1 = 129. A status other than 0 is kept.
    return status == 0 && terminal_->failure() != 0 ? 128 + SIGHUP : status;
}

}  // namespace autocor
