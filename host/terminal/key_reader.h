// The keys of the dialogue from the controlling terminal: the bytes read
// through the decoder (host/terminal/keys.h), and the Break key. It waits for
// nothing itself: the terminal's key wait (host/terminal/terminal.h) polls, through
// the one poll of host/wait_service.h, and has it read what has come.
//
// The Break key is Ctrl+Backslash (0x1C, without Alt), read and recognised
// here: it is noted as typed (takeBreakKey), produces no key, and overtakes
// the keys typed before it. Ctrl+C (0x03) arrives as an ordinary byte. The
// end of the input is the session's hang-up, a failed read its failure
// (host/terminal/terminal_session.h): nothing more can be typed, and nothing
// more is read once the terminal is lost.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "host/terminal/keys.h"

namespace autocor::host {

class TerminalSession;

class KeyReader final {
public:
    // Reads the session's descriptor, only while it has the terminal taken,
    // through the session's calls.
    explicit KeyReader(TerminalSession& session) noexcept;

    // The input, for a wait that watches it besides a file: -1 while the
    // terminal is not taken over or is lost.
    int descriptor() const noexcept;
    // The input to poll for a key wait of the terminal's own.
    int input() const noexcept { return fd_; }
    // The terminal hung up or failed: no key will come.
    bool hungUp() const noexcept;

    // One read of what has been typed, once a wait has said that the input
    // is ready. False when the terminal hung up or the read failed.
    bool readAvailable();
    // Whether the look at the input between lines of output is due (at most
    // once a millisecond); true once for each interval.
    bool lookDue() noexcept;

    // The next key typed and decoded, in the order typed.
    std::optional<Key> nextQueued();
    // How long a wait for keys may last: -1, no limit; while an escape
    // sequence is pending, until it is decided. One decided now queues its
    // key and gives 0: look at the queue again.
    int waitLimitMs();
    // The terminal's answer to the cursor position query, taken out of the
    // keys; keys that come before it stay queued in their order.
    std::optional<Key> takeCursorReport();

    // Whether the Break key was typed since the last take, without taking it.
    bool breakKeyTyped() const noexcept { return breakTyped_; }
    bool takeBreakKey() noexcept;

    // Throws away every key typed and not yet taken.
    void discardWaiting() noexcept;

private:
    void feedBytes(const unsigned char* bytes, std::size_t count);

    TerminalSession& session_;
    int fd_;
    bool breakTyped_ = false;
    KeyDecoder decoder_;
    std::deque<Key> keys_;
    std::int64_t pendingSinceMs_ = 0;   // when the decoder became pending
    std::int64_t lastKeyPollNs_ = 0;    // the last look at the input during output
};

}  // namespace autocor::host
