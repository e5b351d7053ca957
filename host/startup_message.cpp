/*
 * Builds the line in a stack buffer, so no heap is needed, and writes it unbuffered.
 */
#include "host/startup_message.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace autocor::host {

void writeStartupMessage(std::string_view message, bool onTerminal) noexcept {
    char line[256];
    // Leaves one byte for the line feed: 300 bytes are cut to 255.
    const std::size_t length = std::min(message.size(), sizeof line - 1);
    std::copy_n(message.data(), length, line);
    if (onTerminal) {
        const int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (terminal >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(terminal, line, length);
            ::close(terminal);
            return;
        }
    }
    // Reached also when /dev/tty cannot be opened.
    line[length] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length + 1);
}

}  // namespace autocor::host
