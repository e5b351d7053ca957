#include "host/key_reader.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "host/frame_writer.h"
#include "host/signals.h"
#include "host/terminal_session.h"
#include "host/wait_service.h"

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

KeyReader::KeyReader(const TerminalSession& session, FrameWriter& frames) noexcept
    : session_(session), frames_(frames), fd_(session.descriptor()) {}

void KeyReader::noteHangUp() noexcept {
    hungUp_ = true;
    // Nothing more can be typed: the program ends as at a hang-up.
    noteTermination(SIGHUP);
}

void KeyReader::feedBytes(const unsigned char* bytes, std::size_t count) {
    const auto take = [this](const std::optional<Key>& key) {
        if (!key) return;
        // The Break key is no key of the line: it notes the request, as
        // SIGINT does, and produces nothing.
        if (key->kind == KeyKind::character && key->code == breakCharacter) {
            note(Request::breakKey);
            return;
        }
        keys_.push_back(*key);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const KeyDecoder::Output out = decoder_.feed(bytes[i]);
        take(out.first);
        take(out.second);
    }
    if (decoder_.pending()) pendingSinceMs_ = nowMs();
}

bool KeyReader::waitForBytes(int timeoutMs) {
    const Woken ready = awaitAny({.keys = fd_, .frames = frames_.waitingDescriptor(), .timeoutMs = timeoutMs});
    if (ready.failed || ready.interrupted) {
        if (ready.failed) noteHangUp();
        return false;
    }
    bool woken = false;
    if (ready.keys) {
        unsigned char bytes[256];
        const ssize_t n = ::read(fd_, bytes, sizeof bytes);
        if (n > 0) {
            feedBytes(bytes, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            noteHangUp();
            woken = true;
        }
    }
    if (ready.signal) {
        drainWakeups();
        woken = true;
    }
    if (ready.frames) frames_.writeSome();
    return !woken;
}

std::optional<Key> KeyReader::awaitCursorReport(int timeoutMs) {
    const std::int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        const auto report = std::find_if(keys_.begin(), keys_.end(),
                                         [](const Key& k) { return k.kind == KeyKind::cursorReport; });
        if (report != keys_.end()) {
            const Key key = *report;
            keys_.erase(report);
            return key;
        }
        const std::int64_t left = deadline - nowMs();
        if (left <= 0 || hungUp_) return std::nullopt;
        waitForBytes(static_cast<int>(left));
    }
}

std::optional<Key> KeyReader::nextKey() {
    for (;;) {
        // A Break overtakes the keys typed before it: the caller's check
        // comes first and throws them away.
        if (noted(Request::breakKey)) return std::nullopt;
        if (!keys_.empty()) {
            const Key key = keys_.front();
            keys_.pop_front();
            return key;
        }
        if (hungUp_) return std::nullopt;
        frames_.sendNow();   // what the user is to see before the wait
        int timeoutMs = -1;
        if (decoder_.pending()) {
            const std::int64_t waited = nowMs() - pendingSinceMs_;
            const std::int64_t limit = escapeTimeout.count();
            if (waited >= limit) {
                if (const auto key = decoder_.expire()) keys_.push_back(*key);
                continue;
            }
            timeoutMs = static_cast<int>(limit - waited);
        }
        const bool woken = !waitForBytes(timeoutMs);
        // After a wait the program was idle: what it shows next need not wait
        // for the frame interval.
        frames_.afterIdle();
        if (woken) return std::nullopt;
    }
}

void KeyReader::takeTypedKeys() {
    if (!session_.taken() || hungUp_) return;
    const std::int64_t now = nowNs();
    if (now - lastKeyPollNs_ < keyPollIntervalNs) return;
    lastKeyPollNs_ = now;
    waitForBytes(0);
}

int KeyReader::descriptor() const noexcept { return session_.taken() && !hungUp_ ? fd_ : -1; }

void KeyReader::takeWaiting() {
    if (!hungUp_) waitForBytes(0);
}

void KeyReader::discardWaiting() noexcept {
    ::tcflush(fd_, TCIFLUSH);
    keys_.clear();
    decoder_.reset();
}

}  // namespace autocor::host
