// The typed line: the keys of one line fed in one at a time, and the number
// items taken from it afterwards.
//
// Keys (what each one writes back at the cursor):
//   32..126           appended and echoed while the line holds fewer than
//                     255 characters; beyond that ignored, no echo, no sound
//   Backspace (8),
//   Left arrow        the last character removed, echo 29 32 29 (cursor
//                     left, blank, cursor left); nothing on an empty line
//   Esc (27)          the Backspace action until the line is empty
//   Enter (13)        ends the line; no echo
//   anything else     ignored (Tab, Ctrl+C, bytes above 126, the other
//                     sequences, cursor reports)
//
// takeNumberItem: blanks (space, tab, line feed) skipped, the longest number
// read by parseNumber (0 when none), blanks and one comma with its blanks
// skipped after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/terminal/keys.h"
#include "runtime/soft_extended.h"

namespace autocor {

class LineEditor {
public:
    static constexpr std::size_t maxLength = 255;

    struct Step {
        std::string_view echo;   // bytes to write at the cursor; valid until the next feed
        bool finished = false;   // Enter
    };

    // Empties the line for a new one.
    void start() noexcept;

    Step feed(const host::Key& key);

    // The line that typing `text` and Enter would leave, for a count given
    // on the command line: its printable characters (32..126) in order, the
    // first 255 of them; every other byte is left out as the key table
    // ignores it.
    void takeLine(std::string_view text) noexcept;

    std::string_view inputLine() const noexcept { return {line_.data(), length_}; }
    std::size_t inputPosition() const noexcept { return position_; }

    // The next number item from inputPosition on.
    soft::Extended takeNumberItem() noexcept;

private:
    void removeLast();

    std::string line_ = std::string(maxLength, '\0');
    std::size_t length_ = 0;
    std::size_t position_ = 0;
    std::string echo_;
};

}  // namespace autocor
