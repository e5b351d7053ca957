// The parts a terminal string is made of, as ECMA-48 parses it: each
// control sequence (CSI ... final byte, ESC intermediates final) and each
// lone character, in order.
#pragma once

#include <string>
#include <vector>

namespace autocor::testing {

inline std::vector<std::string> sequencePartsOf(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at + 1;
        if (text[at] == '\x1b' && end < text.size()) {
            if (text[end] == '[') {
                for (++end; end < text.size() && (text[end] < 0x40 || text[end] > 0x7e); ++end) {}
            } else {
                while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2f) ++end;
            }
            if (end < text.size()) ++end;
        }
        parts.push_back(text.substr(at, end - at));
        at = end;
    }
    return parts;
}

}  // namespace autocor::testing
