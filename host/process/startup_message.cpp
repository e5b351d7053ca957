#include "host/process/startup_message.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "host/process/interrupted.h"

namespace autocor::host {

namespace {

// All of `bytes`, the rest after a short write, an interrupted write made
// again; what a failure leaves unwritten is lost, having nowhere to go.
void writeAll(int descriptor, const char* bytes, std::size_t length) noexcept {
    while (length > 0) {
        const ssize_t written = uninterrupted([&] { return ::write(descriptor, bytes, length); });
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void writeStartupMessage(std::string_view message, bool onTerminal) noexcept {
    char line[258];
    const std::size_t length = std::min(message.size(), sizeof line - 2);
    std::copy_n(message.data(), length, line);
    if (onTerminal) {
        const int terminal = uninterrupted([] { return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC); });
        if (terminal >= 0) {
            line[length] = '\r';
            line[length + 1] = '\n';
            writeAll(terminal, line, length + 2);
            ::close(terminal);
            return;
        }
    }
    line[length] = '\n';
    writeAll(STDERR_FILENO, line, length + 1);
}

}  // namespace autocor::host
