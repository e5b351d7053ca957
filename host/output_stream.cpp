/*
 * Each write is a single system call whose errno comes back as a value; writeWhole loops over such
 * calls, dropping the bytes taken from the front of its view.
 */
#include "host/output_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    while (!text.empty()) {
        const StreamWrite done = stream.write(text);
        if (done.error == EINTR) continue;
        // A count of 0 without an error would otherwise repeat forever.
        if (done.error != 0 || done.count == 0) return;
        text.remove_prefix(done.count < text.size() ? done.count : text.size());
    }
}

}  // namespace autocor::host
