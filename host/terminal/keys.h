// Keys: the byte stream of the terminal turned into key events.
//
// What the dialogue can receive:
//   a character   one byte that is not part of an escape sequence, with its
//                 code 0..255: the printable keys 32..126, Backspace (0x7F
//                 and 0x08 both give 8), Enter (CR and LF both give 13),
//                 Ctrl with a letter (1..26), bytes of a UTF-8 character
//                 (128..255, one event each), and a lone Esc (27);
//   Left arrow    ESC [ D or ESC O D, without modifiers;
//   a cursor report  ESC [ row ; column R, the terminal's answer to ESC [ 6 n;
//   an ignored key   every other complete sequence: the other arrows, Home,
//                 End, Insert, Delete, the function keys, keys with Shift,
//                 Ctrl or Alt modifiers (ESC [ 1 ; 5 D ...), Alt with a key
//                 (ESC followed by the key), the Linux console's ESC [ [ A.
//
// A lone Esc and the start of a sequence begin with the same byte; they are
// told apart by time: when no further byte follows within escapeTimeout, the
// ESC was the Esc key. The decoder itself knows no time: the key source calls
// expire() when the timeout has passed with the decoder still pending.
//
// A sequence is never longer than it needs to be: a byte that cannot belong
// to it (a control code or a byte above 126 inside ESC [ ...) ends it as an
// ignored key and is then decoded on its own, so a broken sequence never
// swallows the Enter that follows it, and none of its bytes reaches the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace autocor::host {

inline constexpr std::chrono::milliseconds escapeTimeout{40};

enum class KeyKind : std::uint8_t { character, leftArrow, cursorReport, ignored };

struct Key {
    KeyKind kind = KeyKind::ignored;
    std::uint8_t code = 0;        // the character code, for KeyKind::character
    std::uint16_t row = 0;        // 1-based, for KeyKind::cursorReport
    std::uint16_t column = 0;

    static Key character(std::uint8_t c) noexcept { return {KeyKind::character, c, 0, 0}; }
    static Key leftArrow() noexcept { return {KeyKind::leftArrow, 0, 0, 0}; }
    static Key ignored() noexcept { return {KeyKind::ignored, 0, 0, 0}; }
    friend bool operator==(const Key&, const Key&) = default;
};

// The character codes of the keys that the dialogue acts on.
namespace keycode {
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t escape = 27;
}  // namespace keycode

class KeyDecoder {
public:
    // Up to two keys can come out of one byte: the broken sequence that the
    // byte ends (ignored) and the byte itself.
    struct Output {
        std::optional<Key> first;
        std::optional<Key> second;
    };

    Output feed(std::uint8_t byte) noexcept;

    // True while the bytes fed so far may still be the start of a sequence.
    bool pending() const noexcept { return state_ != State::ground; }

    // The timeout has passed: a pending lone ESC is the Esc key, a pending
    // partial sequence an ignored key.
    std::optional<Key> expire() noexcept;

    // Forgets a pending partial sequence.
    void reset() noexcept;

private:
    enum class State : std::uint8_t { ground, escape, csi, csiLinux, ss3 };

    std::optional<Key> ground(std::uint8_t byte) noexcept;
    std::optional<Key> finishCsi(std::uint8_t finalByte) noexcept;
    std::optional<Key> finishSs3(std::uint8_t finalByte) noexcept;
    void startSequence() noexcept;
    void noteParameter(std::uint8_t byte) noexcept;

    State state_ = State::ground;
    bool alt_ = false;              // an ESC came before the sequence (Alt held)
    bool plain_ = true;             // no parameter or intermediate byte so far
    bool reportShape_ = true;       // parameters so far fit "digits ; digits"
    std::uint8_t separators_ = 0;
    std::uint32_t numbers_[2] = {0, 0};   // the two numbers of a cursor report
    std::uint8_t digits_[2] = {0, 0};
};

// Where the console dialogue takes its keys from.
class KeySource {
public:
    virtual ~KeySource() = default;

    // Waits for the next key, without using the processor while it waits.
    // Returns nothing when the wait was interrupted by a request from outside
    // (Break, termination, stop, resize), so that the caller can look at the
    // flags. Keys already typed come first, in the order typed.
    virtual std::optional<Key> nextKey() = 0;

    // Takes in, without waiting, what has been typed so far, so that a Break
    // key among it is noticed; cheap enough to call before every line of
    // output. Keys taken in wait for the next nextKey.
    virtual void takeTypedKeys() {}

    // Throws away every key typed and not yet taken.
    virtual void discardWaiting() noexcept = 0;
};

}  // namespace autocor::host
