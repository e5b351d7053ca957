// A byte stream the program writes lines to: the standard output and the
// standard error of a batch run. A seam, so that tests can inject short
// writes, interruptions and failures.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "host/files/file_system.h"

namespace autocor::host {

struct StreamWrite {
    std::size_t count = 0;   // bytes taken
    int error = 0;           // 0, or the errno of a write that took nothing
};

class OutputStream {
public:
    virtual ~OutputStream() = default;
    // One write of the host; it may take fewer bytes than given, and a
    // signal may interrupt it (EINTR) before it takes any.
    virtual StreamWrite write(std::span<const char> bytes) = 0;
};

// A descriptor of the process (1, 2), which it neither owns nor closes. Its
// write waits until the descriptor takes bytes, as a blocking write does,
// also when its open file is non-blocking (a pipe or terminal shared with a
// program that set O_NONBLOCK): one poll on it and the self-pipe of the
// signals (host/process/poll.h), never a loop of tries; a signal during
// the wait is an interrupted write.
class DescriptorStream final : public OutputStream {
public:
    explicit DescriptorStream(int descriptor) noexcept : descriptor_(descriptor) {}
    StreamWrite write(std::span<const char> bytes) override;

    // A regular file (not a terminal, a pipe, a socket or a device).
    bool isRegularFile() const noexcept;

private:
    int descriptor_;
};

// Writes all of `text` as far as the stream takes it (whole_write.h, the
// policy endingWithoutRoom): an interrupted write is made again, any
// failure ends the writing. For the messages of a run on standard error,
// which have nowhere to report their own failure.
void writeWhole(OutputStream& stream, std::string_view text) noexcept;

// One write of `stream` as a try of writeUntilDone: its count, or its errno
// by the host's table for writes (whole_write.h, writeTry).
TransferResult writeTry(OutputStream& stream, std::span<const char> bytes);

}  // namespace autocor::host
