// The frames of the dialogue on their way to the terminal (host/
// frame_differ.h makes them). present() keeps the frame and sends it when
// the last one went out at least a frame interval (16 ms) ago; a frame
// always goes out before every wait: for a key, before a data file may wait
// (sendWhole), before a stop, and at the hand-back. A terminal that has not
// taken the last frame yet holds nothing up: frames are written without
// blocking through a description of the terminal of their own, and the next
// frame waits until the last is taken, then carries every change made
// meanwhile. So the screen seen is never older than a frame interval while
// the run goes on, and the final screen is exactly what sending every change
// at once would leave.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminal/clock.h"
#include "host/terminal/display.h"
#include "host/terminal/frame_differ.h"

namespace autocor::host {

class TerminalCalls;
class TerminalSession;

// Writes all of `bytes` to `fd` through `calls`, waiting for room; stops
// when a write or a wait for room fails. 0 when every byte was taken, else
// the failed call's errno (0 taken: EIO).
int writeAll(TerminalCalls& calls, int fd, std::string_view bytes) noexcept;

class FrameWriter {
public:
    // Frames go to the descriptor of `session` while it has the terminal
    // taken over, made of the sequences of `control`, paced by `clock`. A
    // failed write, or a failed wait for room, is the session's failure
    // (noteFailure): nothing more is shown until the hand-back.
    FrameWriter(TerminalSession& session, const TerminalControl& control, int rows, int columns,
                const Clock& clock);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // The take-over's clear, written whole; the terminal is `rows` x `columns`.
    void takeOver(int rows, int columns);
    // The whole grid of `frame` drawn again on a terminal of that size.
    void repaint(const Frame& frame, int rows, int columns);
    // Keeps the frame; sends it if one is due.
    void present(const Frame& frame);
    // The last frame presented, or `frame`, and the hand-back, written whole.
    // After a failed write the grid is drawn whole first (what the terminal
    // shows is not known), and the hand-back's own bytes are tried again
    // when the writing fails before their end.
    void handBack(const Frame* frame, bool freshLine) noexcept;
    // What is still queued is thrown away (the terminal is the shell's).
    void drop() noexcept;
    // Writes what is queued, waiting for the terminal to take it.
    void flush() noexcept { writeQueue(false); }

    // Before a wait on a file: what has been presented goes out whole.
    void sendWhole();
    // Between steps of work that show nothing: a frame if one is due.
    void sendIfDue() { sendFrame(false); }

    // For the key wait: a frame now, what is pending regardless of the pace;
    // the descriptor to watch for room while a frame is on its way (-1:
    // none), and the rest of it written when there is room; after the wait
    // the next frame need not keep the pace.
    void sendNow() { sendFrame(true); }
    int waitingDescriptor() const noexcept;
    void writeSome() noexcept;
    void afterIdle() noexcept { nextFrameMs_ = 0; }

    // The last frame presented (its cells kept here), and where its cursor
    // stands on the terminal.
    const Frame& lastFrame() const noexcept { return last_; }
    FrameDiffer::Position terminalCursor(int row, int column) const noexcept {
        return differ_.terminalCursor(row, column);
    }
    int rows() const noexcept { return differ_.rows(); }
    int columns() const noexcept { return differ_.columns(); }

private:
    void keep(const Frame& frame) noexcept;
    void sendFrame(bool now);
    void writeQueue(bool yieldToTermination) noexcept;
    void noteFailure(int error) noexcept;

    TerminalSession& session_;
    const TerminalControl& control_;
    const Clock& clock_;
    int fd_;
    int frameFd_ = -1;              // non-blocking, for the frames; -1: fd_, blocking
    FrameDiffer differ_;
    std::array<Cell, static_cast<std::size_t>(gridRows * maxGridWidth)> cells_{};
    Frame last_;                    // the last frame presented, its cells in cells_
    std::int64_t nextFrameMs_ = 0;  // no frame before this time unless a wait follows
    std::string queue_;             // a frame on its way to the terminal
    std::size_t written_ = 0;       // of queue_, taken by the terminal
    bool outputGone_ = false;
};

}  // namespace autocor::host
