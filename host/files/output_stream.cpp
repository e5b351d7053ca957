#include "host/files/output_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/files/whole_write.h"

namespace autocor::host {

StreamWrite DescriptorStream::write(std::span<const char> bytes) {
    const ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
    if (count < 0) return {0, errno};
    return {static_cast<std::size_t>(count), 0};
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
