#include "host/files/output_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/files/whole_write.h"
#include "host/process/poll.h"
#include "host/process/signals.h"

namespace autocor::host {

// A stream that takes no more now (EAGAIN: the descriptor's open file was
// left non-blocking by whoever shares it) is waited for, in the one poll with
// the self-pipe, as a blocking write waits in the kernel. A signal ends the
// wait as it would interrupt that write: the write reports EINTR, and the
// caller's loop looks at the request to end before it writes again.
StreamWrite DescriptorStream::write(std::span<const char> bytes) {
    for (;;) {
        const ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
        if (count >= 0) return {static_cast<std::size_t>(count), 0};
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK) return {0, error};
        const Woken woken = awaitAny({.file = descriptor_, .fileWrites = true});
        if (woken.signal) drainWakeups();
        if (woken.signal || woken.interrupted) return {0, EINTR};
        // A poll that fails leaves the write as it ended.
        if (woken.failed) return {0, error};
    }
}

bool DescriptorStream::isRegularFile() const noexcept {
    struct stat info {};
    return ::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode);
}

void writeWhole(OutputStream& stream, std::string_view text) noexcept {
    writeUntilDone(text, endingWithoutRoom, [&](std::span<const char> rest) { return writeTry(stream, rest); });
}

TransferResult writeTry(OutputStream& stream, std::span<const char> bytes) {
    const StreamWrite done = stream.write(bytes);
    return done.error != 0 ? writeTry(-1, done.error) : writeTry(static_cast<long>(done.count), 0);
}

}  // namespace autocor::host
