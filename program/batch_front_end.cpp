#include "program/batch_front_end.h"

#include <algorithm>

namespace autocor {

BatchFrontEnd::BatchFrontEnd(std::string_view countText, host::OutputStream& output, host::OutputStream& errors)
    : errors_(errors), lines_(countText, output) {}

void BatchFrontEnd::showStartupMessage(std::string_view message) noexcept { writeErrorLine(message); }

void BatchFrontEnd::showErrorReport(std::string_view report) noexcept { writeErrorLine(report); }

// One write for the line, so that it stays whole among other writers of the
// stream. The texts are the fixed messages and the report, far below the room.
void BatchFrontEnd::writeErrorLine(std::string_view text) noexcept {
    char line[128];
    const std::size_t length = std::min(text.size(), sizeof line - 1);
    std::copy_n(text.data(), length, line);
    line[length] = '\n';
    host::writeWhole(errors_, {line, length + 1});
}

}  // namespace autocor
