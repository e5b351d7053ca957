// The letters of the program's character set: its names, mode letters and
// number texts are upper-cased byte by byte, only a..z, whatever the locale.
#pragma once

namespace autocor {

constexpr char upperCaseLetter(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace autocor
