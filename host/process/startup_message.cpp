#include "host/process/startup_message.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace autocor::host {

void writeStartupMessage(std::string_view message, bool onTerminal) noexcept {
    char line[258];
    const std::size_t length = std::min(message.size(), sizeof line - 2);
    std::copy_n(message.data(), length, line);
    if (onTerminal) {
        const int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (terminal >= 0) {
            line[length] = '\r';
            line[length + 1] = '\n';
            [[maybe_unused]] const ssize_t written = ::write(terminal, line, length + 2);
            ::close(terminal);
            return;
        }
    }
    line[length] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length + 1);
}

}  // namespace autocor::host
