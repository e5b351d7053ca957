/*
 * Turns keys, or a ready text, into one line of printable characters and reads numbers from it.
 * The line is filled either by start and then feed until a step is finished, or by takeLine alone.
 * takeNumberItem then walks it, each call going on from position_ where the last one stopped.
 * line_ keeps its full size throughout; only the first length_ bytes count.
 */
#include "dialogue/line_editor.h"

#include <algorithm>

#include "number_text/number_text.h"

namespace autocor {

namespace {

constexpr std::string_view eraseBack = "\x1d \x1d";   // cursor left, blank, cursor left

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n'; }

bool isPrintable(std::uint8_t c) noexcept { return c >= 32 && c <= 126; }

}  // namespace

void LineEditor::start() noexcept {
    length_ = 0;
    position_ = 0;
}

// Callers make sure that length_ is above 0, as it is unsigned and would wrap.
void LineEditor::removeLast() {
    --length_;
    echo_ += eraseBack;
}

void LineEditor::takeLine(std::string_view text) noexcept {
    start();
    for (const char c : text) {
        if (length_ == maxLength) break;
        if (isPrintable(static_cast<std::uint8_t>(c))) line_[length_++] = c;
    }
}

LineEditor::Step LineEditor::feed(const host::Key& key) {
    echo_.clear();
    bool erase = key.kind == host::KeyKind::leftArrow;
    if (key.kind == host::KeyKind::character) {
        const std::uint8_t c = key.code;
        if (c == host::keycode::enter) {
            position_ = 0;
            return {{}, true};
        }
        // With three characters held, the echo is nine bytes, and the line stays open for more
        // keys.
        if (c == host::keycode::escape) {
            while (length_ > 0) removeLast();
            return {echo_, false};
        }
        erase = c == host::keycode::backspace;
        if (isPrintable(c)) {
            if (length_ < maxLength) {
                line_[length_++] = static_cast<char>(c);
                echo_ += static_cast<char>(c);
            }
            return {echo_, false};
        }
    }
    if (erase && length_ > 0) removeLast();
    return {echo_, false};
}

soft::Extended LineEditor::takeNumberItem() noexcept {
    const std::string_view line = inputLine();
    std::size_t at = position_;
    const auto skipBlanks = [&] {
        while (at < line.size() && isBlank(line[at])) ++at;
    };
    skipBlanks();
    const ParsedNumber number = parseNumber(line.substr(at));
    at += std::min(number.used, line.size() - at);
    skipBlanks();
    // At most one comma is passed, so an empty item counts: "12,,7" gives 12, 0 and 7 in three
    // calls.
    if (at < line.size() && line[at] == ',') {
        ++at;
        skipBlanks();
    }
    position_ = at;
    return number.value;
}

}  // namespace autocor
