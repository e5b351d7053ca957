/*
 * Bytes read from the terminal pass through the decoder, which may hold back an unfinished
 * sequence, and the resulting keys join a queue that callers empty from the front. The Break key
 * leaves this path as a flag of its own. A caller asks for the wait limit, polls, reads once, then
 * looks at the queue; the session records a hang-up or a failed read.
 */
#include "host/terminal/key_reader.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "host/terminal/terminal_session.h"

namespace autocor::host {

namespace {

constexpr std::uint8_t breakCharacter = 0x1C;   // Ctrl+Backslash
// While output runs, the terminal is looked at for the Break key at most this
// often (the checks come before every result line, far more often).
constexpr std::int64_t keyPollIntervalNs = 1000000;

std::int64_t nowNs() noexcept {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t nowMs() noexcept { return nowNs() / 1000000; }

}  // namespace

KeyReader::KeyReader(TerminalSession& session) noexcept : session_(session), fd_(session.descriptor()) {}

bool KeyReader::hungUp() const noexcept { return session_.lost(); }

void KeyReader::feedBytes(const unsigned char* bytes, std::size_t count) {
    const auto take = [this](const std::optional<Key>& key) {
        if (!key) return;
        // The Break key is no key of the line: it is noted, and produces
        // nothing.
        if (key->kind == KeyKind::character && key->code == breakCharacter) {
            breakTyped_ = true;
            return;
        }
        keys_.push_back(*key);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const KeyDecoder::Output out = decoder_.feed(bytes[i]);
        take(out.first);
        take(out.second);
    }
    // Every feed that leaves the decoder pending restarts the clock, so the timeout runs from the
    // latest bytes read.
    if (decoder_.pending()) pendingSinceMs_ = nowMs();
}

bool KeyReader::readAvailable() {
    unsigned char bytes[256];
    const ssize_t n = uninterrupted([&] { return session_.calls().read(fd_, bytes, sizeof bytes); });
    if (n > 0) {
        feedBytes(bytes, static_cast<std::size_t>(n));
    } else if (n == 0) {
        session_.noteHangUp();
        return false;
    } else if (errno != EAGAIN) {
        // EAGAIN is no failure: the call returns true with nothing queued, so true does not
        // promise a key.
        session_.noteFailure(errno);
        return false;
    }
    return true;
}

bool KeyReader::lookDue() noexcept {
    const std::int64_t now = nowNs();
    if (now - lastKeyPollNs_ < keyPollIntervalNs) return false;
    // The mark moves only when a look is granted; refused calls in between do not postpone the
    // next one.
    lastKeyPollNs_ = now;
    return true;
}

std::optional<Key> KeyReader::nextQueued() {
    if (keys_.empty()) return std::nullopt;
    const Key key = keys_.front();
    keys_.pop_front();
    return key;
}

// With a limit of 50 ms and 20 ms gone, this gives 30; from 50 ms on, the decoder is made to
// decide, and 0 comes back even if that yields no key.
int KeyReader::waitLimitMs() {
    if (!decoder_.pending()) return -1;
    const std::int64_t waited = nowMs() - pendingSinceMs_;
    const std::int64_t limit = escapeTimeout.count();
    if (waited < limit) return static_cast<int>(limit - waited);
    if (const auto key = decoder_.expire()) keys_.push_back(*key);
    return 0;
}

std::optional<Key> KeyReader::takeCursorReport() {
    const auto report =
        std::find_if(keys_.begin(), keys_.end(), [](const Key& k) { return k.kind == KeyKind::cursorReport; });
    if (report == keys_.end()) return std::nullopt;
    const Key key = *report;
    keys_.erase(report);
    return key;
}

bool KeyReader::takeBreakKey() noexcept {
    const bool typed = breakTyped_;
    breakTyped_ = false;
    return typed;
}

int KeyReader::descriptor() const noexcept { return session_.taken() && !session_.lost() ? fd_ : -1; }

void KeyReader::discardWaiting() noexcept {
    uninterrupted([this] { return ::tcflush(fd_, TCIFLUSH); });
    keys_.clear();
    // Without the reset, the start of a discarded sequence would join the next bytes typed. A
    // Break key already noted stays noted.
    decoder_.reset();
}

}  // namespace autocor::host
