/*
 * Reads the kernel's monotonic time as whole milliseconds and hands it out through one shared
 * Clock object.
 */
#include "host/terminal/clock.h"

#include <ctime>

namespace autocor::host {

namespace {

class MonotonicClock final : public Clock {
public:
    std::int64_t milliseconds() const noexcept override {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
        // Nanoseconds are cut, not rounded: 2 s and 345999999 ns give 2345.
        return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
};

}  // namespace

const Clock& monotonicClock() noexcept {
    static const MonotonicClock clock;
    return clock;
}

}  // namespace autocor::host
