#include "host/terminal/frame_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/process/signals.h"
#include "host/terminal/terminal_session.h"
#include "host/process/poll.h"
#include "host/files/whole_write.h"

namespace autocor::host {

namespace {

constexpr std::int64_t frameIntervalMs = 16;   // about 60 frames a second

}  // namespace

namespace {

// The errno of a writing that ended before its end.
int errorOf(const WholeWrite& done) noexcept {
    if (done.end == WriteEnd::done) return 0;
    return done.status.hostError != 0 ? done.status.hostError : EIO;
}

// The errno of a failed wait.
int errorOf(const Woken& woken) noexcept { return woken.error != 0 ? woken.error : EIO; }

}  // namespace

// A wait for room that fails ends the writing with the wait's errno (the
// try after it is not made), so a poll that keeps failing while the
// terminal says EAGAIN never turns the wait into a spin.
int writeAll(TerminalCalls& calls, int fd, std::string_view bytes) noexcept {
    int waitError = 0;
    const WholeWrite done = writeUntilDone(
        bytes, waitingForRoom,
        [&calls, fd, &waitError](std::span<const char> rest) {
            if (waitError != 0) return writeTry(-1, EIO);
            const ssize_t count = calls.write(fd, rest.data(), rest.size());
            return writeTry(count, errno);
        },
        [&calls, fd, &waitError] {
            const Woken woken = calls.awaitAny({.frames = fd, .signals = false});
            if (woken.failed) waitError = errorOf(woken);
        });
    return waitError != 0 ? waitError : errorOf(done);
}

// Frames go out through a description of the terminal of their own, opened
// non-blocking, so that a terminal that has not taken a frame yet never
// holds the run up; keys, the settings and the last-resort restore of a
// crash keep the blocking descriptor. Without a name to open (a terminal
// that is not in the file system), frames are written blocking.
FrameWriter::FrameWriter(TerminalSession& session, const TerminalControl& control, int rows, int columns,
                         const Clock& clock)
    : session_(session),
      control_(control),
      clock_(clock),
      fd_(session.descriptor()),
      differ_(rows, columns, control) {
    char name[256];
    int named = 0;
    do {
        named = ::ttyname_r(fd_, name, sizeof name);   // the error itself, not -1
    } while (named == EINTR);
    if (named == 0) {
        frameFd_ =
            uninterrupted([&name] { return ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK); });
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

// Whatever failed before, every part is tried: the grid, the hand-back, its
// own bytes once more; the settings come after (TerminalSession::giveBack).
void FrameWriter::handBack(const Frame* frame, bool freshLine) noexcept {
    if (frame != nullptr) keep(*frame);
    const FrameDiffer::Position at = differ_.terminalCursor(last_.cursorRow, last_.cursorColumn);
    try {
        // After a failed write what the terminal shows is not known: the
        // grid is drawn whole again.
        if (std::exchange(outputGone_, false) && last_.cells != nullptr) {
            differ_.repaint(last_, rows(), columns(), queue_);
            writeQueue(false);
        }
        outputGone_ = false;
        differ_.handBack(last_, freshLine, queue_);
        writeQueue(false);
        if (std::exchange(outputGone_, false)) {
            FrameDiffer::appendHandBack(queue_, control_, rows(), at.row, at.column, freshLine);
            writeQueue(false);
        }
    } catch (...) {
        drop();   // out of memory: the settings are still given back
    }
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
            const ssize_t count = session_.calls().write(frameFd_, bytes.data(), bytes.size());
            return writeTry(count, errno);
        });
        written_ += done.written;
        if (done.end == WriteEnd::noRoom) return;
        if (done.end != WriteEnd::done) noteFailure(errorOf(done));
    }
    queue_.clear();
    written_ = 0;
}

// Writes the whole queue, waiting for the terminal to take it. With
// `yieldToTermination`, a termination request ends the wait (the run then
// ends, and the hand-back writes what is left); other requests stay for the
// flow to serve, and their wake-up stays in the self-pipe. A wait that fails
// is the terminal's failure, as a failed write is.
void FrameWriter::writeQueue(bool yieldToTermination) noexcept {
    if (frameFd_ < 0) {
        if (!outputGone_) {
            const std::string_view rest = std::string_view(queue_).substr(written_);
            if (const int error = writeAll(session_.calls(), fd_, rest)) noteFailure(error);
        }
        queue_.clear();
        written_ = 0;
        return;
    }
    bool watchSignals = yieldToTermination && wakeDescriptor() >= 0;
    for (;;) {
        writeSome();
        if (queue_.empty()) return;
        if (watchSignals && termination() != 0) return;
        const Woken woken = session_.calls().awaitAny({.frames = frameFd_, .signals = watchSignals});
        if (woken.failed) {
            noteFailure(errorOf(woken));
            drop();
            return;
        }
        if (woken.signal) watchSignals = false;   // looked at once; the flags tell the rest
    }
}

// Nothing more can be shown until the hand-back, which tries again.
void FrameWriter::noteFailure(int error) noexcept {
    outputGone_ = true;
    session_.noteFailure(error);
}

}  // namespace autocor::host
