// The byte stream of the terminal as key events: the keys of the table, the
// sequences that are ignored whole, broken input and random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/terminal/keys.h"

namespace autocor::host {
namespace {

// The keys of `bytes`, fed at once, with the timeout expired at the end.
std::vector<Key> decode(std::string_view bytes, bool expireAtEnd = true) {
    // A new decoder for each call, so a sequence left unfinished by one case cannot leak into the
    // next.
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const char c : bytes) {
        const KeyDecoder::Output out = decoder.feed(static_cast<std::uint8_t>(c));
        // One byte can give two keys: when it breaks a sequence, first is the ignored sequence and
        // second the key the byte stands for. For "\x1bO\x7f" the last byte gives ignored, then
        // character 8, so the order of these two lines is the order the cases expect.
        if (out.first) keys.push_back(*out.first);
        if (out.second) keys.push_back(*out.second);
    }
    if (expireAtEnd) {
        // Stands in for the silence after the last byte: a lone Esc becomes character 27, and an
        // unfinished "\x1b[15" becomes one ignored key. With nothing held back, expire() gives no
        // key.
        if (const auto key = decoder.expire()) keys.push_back(*key);
        EXPECT_FALSE(decoder.pending());
    }
    return keys;
}

Key ch(std::uint8_t c) { return Key::character(c); }
const Key left = Key::leftArrow();
const Key ignored = Key::ignored();

// The bytes are a std::string because a NUL may be among them; that case passes its length, since
// a plain literal would end at the NUL and decode nothing.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
};

TEST(KeyDecoder, KeysOfTheTable) {
    const DecodeCase cases[] = {
        {"printable", "a7 ~", {ch('a'), ch('7'), ch(' '), ch('~')}},
        {"Backspace as DEL", "\x7f", {ch(8)}},
        {"Backspace as BS", "\x08", {ch(8)}},
        {"Enter as CR", "\r", {ch(13)}},
        {"Enter as LF", "\n", {ch(13)}},
        {"Left arrow, normal mode", "\x1b[D", {left}},
        {"Left arrow, application mode", "\x1bOD", {left}},
        {"lone Esc", "\x1b", {ch(27)}},
        {"Ctrl+C is a character", "\x03", {ch(3)}},
        {"Tab is a character", "\t", {ch(9)}},
        {"UTF-8 bytes one by one", "\xc3\xa9", {ch(0xC3), ch(0xA9)}},
        {"NUL", std::string("\0", 1), {ch(0)}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, OtherKeysAreIgnoredWhole) {
    // The literal "\x1b" "a" is split because a hex escape takes every hex digit that follows, and
    // the letter a is one. "\x1b[" and "\x1b\x1b" end while the decoder still waits, so their
    // ignored key comes from the expiry in decode().
    const DecodeCase cases[] = {
        {"Up, Down, Right", "\x1b[A\x1b[B\x1b[C", {ignored, ignored, ignored}},
        {"application-mode arrows", "\x1bOA\x1bOC", {ignored, ignored}},
        {"Home, End", "\x1b[H\x1b[F\x1b[1~\x1b[4~", {ignored, ignored, ignored, ignored}},
        {"Insert, Delete, Page Up", "\x1b[2~\x1b[3~\x1b[5~", {ignored, ignored, ignored}},
        {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ignored, ignored, ignored, ignored}},
        {"F5, F12", "\x1b[15~\x1b[24~", {ignored, ignored}},
        {"Linux console F1", "\x1b[[A", {ignored}},
        {"Ctrl+Left, Shift+Left", "\x1b[1;5D\x1b[1;2D", {ignored, ignored}},
        {"old modified F1", "\x1bO5P", {ignored}},
        {"Alt+a", "\x1b" "a", {ignored}},
        {"Alt+[", "\x1b[", {ignored}},
        {"Alt+Left", "\x1b\x1b[D", {ignored}},
        {"Alt+Esc", "\x1b\x1b", {ignored}},
        {"Alt+Enter", "\x1b\r", {ignored}},
        {"private parameters", "\x1b[?1;2c", {ignored}},
        {"intermediate byte", "\x1b[ q", {ignored}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, CursorReports) {
    EXPECT_EQ(decode("\x1b[12;40R"), (std::vector<Key>{Key{KeyKind::cursorReport, 0, 12, 40}}));
    EXPECT_EQ(decode("\x1b[1;1R"), (std::vector<Key>{Key{KeyKind::cursorReport, 0, 1, 1}}));
    // Not of the report's shape: ignored keys.
    EXPECT_EQ(decode("\x1b[12R"), (std::vector<Key>{ignored}));
    // A report has exactly two numbers, both present; here come three, then an empty first one,
    // then one too large for 32 bits. Each still gives one ignored key, not characters.
    EXPECT_EQ(decode("\x1b[1;2;3R"), (std::vector<Key>{ignored}));
    EXPECT_EQ(decode("\x1b[;5R"), (std::vector<Key>{ignored}));
    EXPECT_EQ(decode("\x1b[99999999999;1R"), (std::vector<Key>{ignored}));
}

TEST(KeyDecoder, ABrokenSequenceNeverSwallowsTheKeyThatEndsIt) {
    // The byte that cannot continue a sequence is decoded afresh: in "\x1b[1\x1b[D" the second Esc
    // closes "\x1b[1" as ignored and opens the sequence that ends as Left.
    const DecodeCase cases[] = {
        {"Enter inside a sequence", "\x1b[1;5\r", {ignored, ch(13)}},
        {"Esc inside a sequence starts a new one", "\x1b[1\x1b[D", {ignored, left}},
        {"high byte inside", "\x1b[2\xc3" "a", {ignored, ch(0xC3), ch('a')}},
        {"Backspace inside SS3", "\x1bO\x7f", {ignored, ch(8)}},
        {"unfinished at the end", "\x1b[15", {ignored}},
        {"unfinished SS3 at the end", "\x1bO", {ignored}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, EscIsPendingUntilTheTimeoutOrTheNextByte) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.pending());
    EXPECT_FALSE(decoder.feed(0x1B).first.has_value());
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.expire(), ch(27));
    EXPECT_FALSE(decoder.pending());
    // The first expiry used up the Esc, so a second one must not give it again.
    EXPECT_EQ(decoder.expire(), std::nullopt);
    // After the timeout the next bytes are plain keys.
    EXPECT_EQ(decoder.feed('[').first, ch('['));
    decoder.feed(0x1B);
    decoder.feed('[');
    // reset() drops the half-read "\x1b[" without a key; were it kept, the D would complete a Left
    // arrow instead of being a character.
    decoder.reset();
    EXPECT_EQ(decoder.feed('D').first, ch('D'));
}

// Any mix of special keys, typed as fast as a paste: no byte of a sequence
// becomes a character ("[C" never reaches the line).
TEST(KeyDecoder, RunsOfSpecialKeysGiveNoCharacters) {
    const std::string specials[] = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1bOA", "\x1b[H", "\x1b[2~", "\x1b[3~",
                                    "\x1b[15~", "\x1bOP", "\x1b[1;5C", "\x1b[[B", "\x1b" "a", "\x1b\x1b[C"};
    // The fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 random(7);
    // Both bounds are inclusive, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(specials) - 1);
    std::string run;
    // Each entry is a complete sequence, so joining them is unambiguous. A lone Esc would not do
    // here, as it would merge with the Esc of the next entry.
    for (int i = 0; i < 5000; ++i) run += specials[pick(random)];
    for (const Key& key : decode(run)) ASSERT_EQ(key.kind, KeyKind::ignored);
}

}  // namespace
}  // namespace autocor::host
