// nextKey, bounded: a key that has not come after 5 s (a key swallowed by
// the terminal's settings, a decoder that waits for more, a wait that misses
// its end) fails the test, and a NUL typed by the watchdog ends the wait, so
// it never hangs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "host/terminal/terminal.h"
#include "tests/host/terminal/terminal_pty.h"
#include "tests/support/watchdog.h"

namespace autocor::host {

inline std::optional<Key> keyWithin(Terminal& terminal, const Pty& pty) {
    testing::Watchdog watchdog(std::chrono::seconds(5), [&pty] {
        [[maybe_unused]] const ssize_t n = ::write(pty.master, "", 1);
    });
    const std::optional<Key> key = terminal.nextKey();
    if (watchdog.dismiss()) ADD_FAILURE() << "no key came within 5 s of waiting";
    return key;
}

}  // namespace autocor::host
