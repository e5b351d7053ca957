// The keys of the dialogue from the controlling terminal: one poll of the
// terminal and the self-pipe of the signals (host/signals.h), the bytes
// through the decoder (host/keys.h), and the Break key.
//
// The Break key is Ctrl+Backslash (0x1C, without Alt), read and recognised
// here: it notes the Break request as SIGINT from outside does, produces no
// key, and overtakes the keys typed before it. Ctrl+C (0x03) arrives as an
// ordinary byte. The terminal's input is read while a line is typed and,
// without waiting, at each Break check during output (takeTypedKeys, at
// most once a millisecond). A frame on its way goes on out while keys are
// awaited, and a frame is sent before each wait.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "host/keys.h"

namespace autocor::host {

class FrameWriter;
class TerminalSession;

class KeyReader final : public KeySource {
public:
    // Reads the session's descriptor, only while it has the terminal taken.
    KeyReader(const TerminalSession& session, FrameWriter& frames) noexcept;

    std::optional<Key> nextKey() override;
    void takeTypedKeys() override;
    void discardWaiting() noexcept override;

    // The terminal, for a wait that watches it besides a file: -1 while it
    // is not taken over or has hung up.
    int descriptor() const noexcept;
    // Takes in what has been typed, without waiting (a Break among it is
    // noted).
    void takeWaiting();

    // The terminal's answer to the cursor position query, taken out of the
    // keys; keys that come before it stay queued in their order. Nothing when
    // no answer comes within `timeoutMs` (a late one is an ignored key).
    std::optional<Key> awaitCursorReport(int timeoutMs);

private:
    // One poll of the terminal and the self-pipe, at most `timeoutMs` long
    // (-1: no limit). Returns false when woken by a signal.
    bool waitForBytes(int timeoutMs);
    void feedBytes(const unsigned char* bytes, std::size_t count);
    void noteHangUp() noexcept;

    const TerminalSession& session_;
    FrameWriter& frames_;
    int fd_;
    bool hungUp_ = false;
    KeyDecoder decoder_;
    std::deque<Key> keys_;
    std::int64_t pendingSinceMs_ = 0;   // when the decoder became pending
    std::int64_t lastKeyPollNs_ = 0;    // the last look at the input during output
};

}  // namespace autocor::host
