#include "program/batch_front_end.h"

#include <algorithm>

namespace autocor {

BatchFrontEnd::BatchFrontEnd(std::string_view countText, host::OutputStream& output, host::OutputStream& errors,
                             std::size_t gatherBytes)
    : errors_(errors), lines_(countText, output, gatherBytes) {}

void BatchFrontEnd::showStartupMessage(std::string_view message) noexcept { writeErrorLine(message); }

void BatchFrontEnd::showErrorReport(std::string_view report) noexcept {
    writeGatheredQuietly();
    writeErrorLine(report);
}

void BatchFrontEnd::writeGatheredQuietly() noexcept {
    try {
        lines_.writeGathered();
    } catch (...) {
        // The run has ended already; what the stream did not take is dropped.
    }
}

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
