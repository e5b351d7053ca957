/*
 * Builds a line in a stack array, with or without the program's prefix, cuts the text to leave
 * room for the line feed, and passes it to host::writeWhole in one call.
 */
#include "program/batch_error_lines.h"

#include <algorithm>
#include <cstddef>

namespace autocor {

void writeErrorLine(host::OutputStream& errors, std::string_view text) noexcept {
    char line[128];
    const std::size_t length = std::min(text.size(), sizeof line - 1);
    std::copy_n(text.data(), length, line);
    line[length] = '\n';
    host::writeWhole(errors, {line, length + 1});
}

void writeWordsLine(host::OutputStream& errors, std::string_view words) noexcept {
    static constexpr std::string_view prefix = "autocor: ";
    char line[2048];
    // The prefix takes 9 bytes and LF one, leaving 2038 for the words.
    const std::size_t length = std::min(words.size(), sizeof line - prefix.size() - 1);
    std::copy(prefix.begin(), prefix.end(), line);
    std::copy_n(words.data(), length, line + prefix.size());
    line[prefix.size() + length] = '\n';
    host::writeWhole(errors, {line, prefix.size() + length + 1});
}

}  // namespace autocor
