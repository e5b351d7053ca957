/*
 * Turns terminal bytes into keys with a state machine that takes one byte per feed call and never
 * waits. An ESC leaves the ground state; the bytes after it choose a sequence kind, and a final
 * byte, an unfitting byte or expire() leads back. What a sequence has shown so far is kept in
 * flags and two numbers, which the finishing methods read to tell a Left arrow or cursor report
 * from an ignored key.
 */
#include "host/terminal/keys.h"

namespace autocor::host {

namespace {

constexpr std::uint8_t esc = 0x1B;

bool isParameter(std::uint8_t b) noexcept { return b >= 0x30 && b <= 0x3F; }
bool isIntermediate(std::uint8_t b) noexcept { return b >= 0x20 && b <= 0x2F; }
bool isFinal(std::uint8_t b) noexcept { return b >= 0x40 && b <= 0x7E; }

}  // namespace

std::optional<Key> KeyDecoder::ground(std::uint8_t byte) noexcept {
    switch (byte) {
    case esc:
        state_ = State::escape;
        alt_ = false;
        return std::nullopt;
    case 0x7F:
    case 0x08: return Key::character(keycode::backspace);
    case '\r':
    case '\n': return Key::character(keycode::enter);
    default: return Key::character(byte);
    }
}

// Leaves alt_ alone, since it was settled by the ESC bytes before: ESC ESC [ D must still end as
// an ignored key.
void KeyDecoder::startSequence() noexcept {
    plain_ = true;
    reportShape_ = true;
    separators_ = 0;
    numbers_[0] = numbers_[1] = 0;
    digits_[0] = digits_[1] = 0;
}

KeyDecoder::Output KeyDecoder::feed(std::uint8_t byte) noexcept {
    switch (state_) {
    case State::ground: return {ground(byte), std::nullopt};

    case State::escape:
        if (byte == '[') {
            state_ = State::csi;
            startSequence();
            return {};
        }
        if (byte == 'O') {
            state_ = State::ss3;
            startSequence();
            return {};
        }
        if (byte == esc) {   // ESC ESC: Alt with the key that follows
            alt_ = true;
            return {};
        }
        state_ = State::ground;   // Alt with a key
        return {Key::ignored(), std::nullopt};

    case State::csi:
        if (isParameter(byte)) {
            plain_ = false;
            noteParameter(byte);
            return {};
        }
        if (isIntermediate(byte)) {
            plain_ = false;
            reportShape_ = false;
            return {};
        }
        // '[' is also in the final byte range, so this test comes before isFinal; after a
        // parameter it ends the sequence instead.
        if (byte == '[' && plain_) {   // Linux console: ESC [ [ A .. ESC [ [ E
            state_ = State::csiLinux;
            return {};
        }
        if (isFinal(byte)) return {finishCsi(byte), std::nullopt};
        break;

    case State::csiLinux:
        if (isFinal(byte)) {
            state_ = State::ground;
            return {Key::ignored(), std::nullopt};
        }
        break;

    case State::ss3:
        if (isParameter(byte)) {   // ESC O 5 P and the like: modifiers
            plain_ = false;
            return {};
        }
        if (isFinal(byte)) return {finishSs3(byte), std::nullopt};
        break;
    }
    // A byte that cannot continue the sequence: the sequence is dropped and
    // the byte decoded on its own.
    state_ = State::ground;
    // The state is reset first because ground() may set it again: an ESC here yields only the
    // ignored key and starts a new sequence.
    return {Key::ignored(), ground(byte)};
}

void KeyDecoder::noteParameter(std::uint8_t byte) noexcept {
    if (byte >= '0' && byte <= '9') {
        if (separators_ < 2) {
            std::uint32_t& n = numbers_[separators_];
            // The bound stops growth at 999999, far from overflow, yet a number past 0xFFFF stays
            // past it and is refused in finishCsi.
            if (n < 100000) n = n * 10 + static_cast<std::uint32_t>(byte - '0');
            // Held at 255, so that a long run of digits never wraps to 0 and passes for a missing
            // number.
            if (digits_[separators_] < 255) ++digits_[separators_];
        }
        return;
    }
    if (byte == ';') {
        ++separators_;
        if (separators_ > 1) reportShape_ = false;
        return;
    }
    reportShape_ = false;
}

std::optional<Key> KeyDecoder::finishCsi(std::uint8_t finalByte) noexcept {
    state_ = State::ground;
    if (alt_) return Key::ignored();
    if (finalByte == 'D' && plain_) return Key::leftArrow();
    // ESC [ 24 ; 80 R gives row 24, column 80; ESC [ R or ESC [ 24 ; R lacks digits and is
    // ignored.
    if (finalByte == 'R' && reportShape_ && separators_ == 1 && digits_[0] > 0 && digits_[1] > 0 &&
        numbers_[0] <= 0xFFFF && numbers_[1] <= 0xFFFF) {
        Key report{KeyKind::cursorReport, 0, static_cast<std::uint16_t>(numbers_[0]),
                   static_cast<std::uint16_t>(numbers_[1])};
        return report;
    }
    return Key::ignored();
}

std::optional<Key> KeyDecoder::finishSs3(std::uint8_t finalByte) noexcept {
    state_ = State::ground;
    if (!alt_ && plain_ && finalByte == 'D') return Key::leftArrow();
    return Key::ignored();
}

std::optional<Key> KeyDecoder::expire() noexcept {
    const State was = state_;
    state_ = State::ground;
    switch (was) {
    case State::ground: return std::nullopt;
    // After ESC ESC alt_ is set, so the timeout gives one ignored key, not Esc.
    case State::escape: return alt_ ? Key::ignored() : Key::character(keycode::escape);
    default: return Key::ignored();
    }
}

void KeyDecoder::reset() noexcept {
    state_ = State::ground;
    alt_ = false;
}

}  // namespace autocor::host
