#include "host/terminal/frame_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/process/signals.h"
#include "host/terminal/terminal_session.h"
#include "host/process/poll.h"
#include "host/files/whole_write.h"

namespace autocor::host {

namespace {

constexpr std::int64_t frameIntervalMs = 16;   // about 60 frames a second

}  // namespace

void writeAll(int fd, std::string_view bytes) noexcept {
    // What the terminal does not take (it is gone) cannot be shown any more.
    writeUntilDone(
        bytes, waitingForRoom,
        [fd](std::span<const char> rest) {
            const ssize_t count = ::write(fd, rest.data(), rest.size());
            return writeTry(count, errno);
        },
        [fd] { awaitAny({.frames = fd, .signals = false}); });
}

// Frames go out through a description of the terminal of their own, opened
// non-blocking, so that a terminal that has not taken a frame yet never
// holds the run up; keys, the settings and the last-resort restore of a
// crash keep the blocking descriptor. Without a name to open (a terminal
// that is not in the file system), frames are written blocking.
FrameWriter::FrameWriter(const TerminalSession& session, const TerminalControl& control, int rows,
                         int columns, const Clock& clock)
    : session_(session), clock_(clock), fd_(session.descriptor()), differ_(rows, columns, control) {
    char name[256];
    if (::ttyname_r(fd_, name, sizeof name) == 0) {
        frameFd_ = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
}

FrameWriter::~FrameWriter() {
    if (frameFd_ >= 0) ::close(frameFd_);
}

void FrameWriter::takeOver(int rows, int columns) {
    differ_.takeOver(rows, columns, queue_);
    writeQueue(false);
}

void FrameWriter::repaint(const Frame& frame, int rows, int columns) {
    differ_.repaint(frame, rows, columns, queue_);
    nextFrameMs_ = 0;
}

// The cells are copied: the frame is sent later, and the grid goes on.
void FrameWriter::keep(const Frame& frame) noexcept {
    if (&frame == &last_) return;
    last_ = frame;
    if (frame.cells == nullptr) return;
    const int width = std::min(frame.width, maxGridWidth);
    for (int row = 0; row < gridRows; ++row) {
        std::memcpy(&cells_[static_cast<std::size_t>(row * maxGridWidth)], frame.cells + row * frame.stride,
                    static_cast<std::size_t>(width) * sizeof(Cell));
    }
    last_.cells = cells_.data();
    last_.stride = maxGridWidth;
    last_.width = width;
}

void FrameWriter::present(const Frame& frame) {
    keep(frame);
    sendFrame(false);
}

void FrameWriter::handBack(const Frame* frame, bool freshLine) noexcept {
    if (frame != nullptr) keep(*frame);
    try {
        differ_.handBack(last_, freshLine, queue_);
    } catch (...) {
        // Out of memory: the settings are still given back.
    }
    writeQueue(false);
}

void FrameWriter::drop() noexcept {
    queue_.clear();
    written_ = 0;
}

// A frame when one is due: the previous one has been taken by the terminal
// and the frame interval has passed (or `now`). A frame the terminal has
// not taken yet is never queued behind: its successor waits, and then
// carries every change made meanwhile; the rest of it is offered to the
// terminal once a frame interval, not at every call.
void FrameWriter::sendFrame(bool now) {
    if (!session_.taken()) return;
    if (!queue_.empty()) {
        if (!now && clock_.milliseconds() < nextFrameMs_) return;
        writeSome();
        if (!queue_.empty()) {
            nextFrameMs_ = clock_.milliseconds() + frameIntervalMs;
            return;
        }
    }
    if (!differ_.pending(last_)) return;
    const std::int64_t time = clock_.milliseconds();
    if (!now && time < nextFrameMs_) return;
    differ_.frame(last_, queue_);
    nextFrameMs_ = time + frameIntervalMs;
    writeSome();
}

void FrameWriter::sendWhole() {
    if (!session_.taken()) return;
    sendFrame(true);
    writeQueue(true);
    sendFrame(true);   // the changes made while an earlier frame was on its way
    writeQueue(true);
}

int FrameWriter::waitingDescriptor() const noexcept { return frameFd_ >= 0 && !queue_.empty() ? frameFd_ : -1; }

// Writes what the terminal takes of the queue now, without waiting.
void FrameWriter::writeSome() noexcept {
    if (frameFd_ < 0) {
        writeQueue(false);
        return;
    }
    if (!outputGone_) {
        const std::span<const char> rest = std::span<const char>(queue_).subspan(written_);
        const WholeWrite done = writeUntilDone(rest, endingWithoutRoom, [this](std::span<const char> bytes) {
            const ssize_t count = ::write(frameFd_, bytes.data(), bytes.size());
            return writeTry(count, errno);
        });
        written_ += done.written;
        if (done.end == WriteEnd::noRoom) return;
        if (done.end != WriteEnd::done) outputGone_ = true;   // the terminal is gone: nothing can be shown any more
    }
    queue_.clear();
    written_ = 0;
}

// Writes the whole queue, waiting for the terminal to take it. With
// `yieldToTermination`, a termination request ends the wait (the run then
// ends, and the hand-back writes what is left); other requests stay for the
// flow to serve, and their wake-up stays in the self-pipe.
void FrameWriter::writeQueue(bool yieldToTermination) noexcept {
    if (frameFd_ < 0) {
        if (!outputGone_) writeAll(fd_, std::string_view(queue_).substr(written_));
        queue_.clear();
        written_ = 0;
        return;
    }
    bool watchSignals = yieldToTermination && wakeDescriptor() >= 0;
    for (;;) {
        writeSome();
        if (queue_.empty()) return;
        if (watchSignals && termination() != 0) return;
        const Woken woken = awaitAny({.frames = frameFd_, .signals = watchSignals});
        if (woken.failed) return;
        if (woken.signal) watchSignals = false;   // looked at once; the flags tell the rest
    }
}

}  // namespace autocor::host
