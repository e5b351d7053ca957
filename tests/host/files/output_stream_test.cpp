// The standard streams' writes on a pipe its other users left non-blocking:
// a write that would wait waits for room, as a blocking one does, and a
// signal during the wait interrupts it.
#include "host/files/output_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "host/process/signals.h"

namespace autocor::host {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe");
        read = ends[0];
        write = ends[1];
        ::fcntl(write, F_SETFL, ::fcntl(write, F_GETFL) | O_NONBLOCK);
    }
    ~Pipe() {
        ::close(read);
        if (write >= 0) ::close(write);
    }
    // Fills the pipe until it takes no more; the bytes written.
    std::size_t fill() const {
        const std::string block(4096, 'f');
        std::size_t filled = 0;
        for (;;) {
            const ssize_t count = ::write(write, block.data(), block.size());
            if (count < 0) return filled;
            filled += static_cast<std::size_t>(count);
        }
    }
};

TEST(DescriptorStream, WaitsForRoomOnANonBlockingPipe) {
    Pipe pipe;
    const std::size_t filled = pipe.fill();
    const std::string text(300 * 1024, 'x');
    std::string got;
    // The reader takes everything once the writer has begun to wait; the
    // writer ends only when all of it is in the pipe.
    std::thread reader([&] {
        char block[8192];
        for (;;) {
            const ssize_t count = ::read(pipe.read, block, sizeof block);
            if (count <= 0) return;
            got.append(block, static_cast<std::size_t>(count));
        }
    });
    DescriptorStream stream(pipe.write);
    writeWhole(stream, text);
    ::close(pipe.write);
    pipe.write = -1;
    reader.join();
    ASSERT_EQ(got.size(), filled + text.size());
    EXPECT_EQ(got.substr(filled), text);
}

TEST(DescriptorStream, ASignalDuringTheWaitIsAnInterruptedWrite) {
    clearRequests();
    SignalHooks hooks(SignalUse::batch);
    Pipe pipe;
    pipe.fill();
    DescriptorStream stream(pipe.write);
    // The signal is noted and wakes the wait through the self-pipe; sent
    // before the write, it is waiting there when the wait begins.
    ::raise(SIGTERM);
    const char byte = 'x';
    const StreamWrite done = stream.write({&byte, 1});
    EXPECT_EQ(done.count, 0u);
    EXPECT_EQ(done.error, EINTR);
    EXPECT_EQ(termination(), SIGTERM);
    clearRequests();
}

}  // namespace
}  // namespace autocor::host
