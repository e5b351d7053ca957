// The time the frames are paced by, read through an interface as the file
// system is, so that the tests step it instead of waiting for it: the pace
// of the frames (host/terminal/frame_writer.h) then does not depend on how fast the
// machine runs the steps between two frames.
#pragma once

#include <cstdint>

namespace autocor::host {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since a fixed point in the past; never goes back.
    virtual std::int64_t milliseconds() const noexcept = 0;
};

// The host's monotonic clock (CLOCK_MONOTONIC_COARSE: the pace of the frames
// needs no finer clock than the kernel's tick, which is cheaper to read at
// every line end). One for the whole process; it holds no state.
const Clock& monotonicClock() noexcept;

}  // namespace autocor::host
