// What this machine's terminal descriptions say about the terminal that TERM
// names: whether it can place its cursor (the terminfo capability cup), which
// the dialogue's cell grid needs.
//
// The descriptions are read in their compiled form, as tic(1) writes them:
// the file DIRECTORY/c/NAME, c the first character of NAME (or its two hex
// digits, as some systems file them), in the first of these directories that
// holds a readable description:
//   $TERMINFO
//   $HOME/.terminfo
//   each directory of $TERMINFO_DIRS (colon-separated; an empty one is
//   /usr/share/terminfo)
//   /etc/terminfo, /lib/terminfo, /usr/share/terminfo
// Both formats are read: the legacy one (magic 0432, 16-bit numbers) and the
// one with 32-bit numbers (magic 01036); nothing past the standard strings
// is needed. A file that is not a description (a wrong magic number, sizes
// that do not fit the file) is passed over, as if it were not there.
//
// A name with '/' or ".." never leads to a file: TERM cannot make the search
// leave these directories.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace autocor::host {

enum class CursorAddressing : unsigned char {
    unknown,   // no description of the terminal on this machine
    present,
    absent,
};

// The variables that choose the directories; null: not set.
struct TerminfoEnvironment {
    const char* terminfo = nullptr;
    const char* home = nullptr;
    const char* terminfoDirs = nullptr;
};

// The process's own TERMINFO, HOME and TERMINFO_DIRS.
TerminfoEnvironment terminfoEnvironment() noexcept;

// The directories searched, in order (empty values left out).
std::vector<std::string> terminfoDirectories(const TerminfoEnvironment& environment);

// Whether a compiled description holds cup; nullopt when the bytes are no
// description.
std::optional<bool> hasCursorAddress(std::span<const unsigned char> description) noexcept;

// What the first description of `term` in `directories` says.
CursorAddressing cursorAddressing(std::string_view term, const std::vector<std::string>& directories);

// True when TERM names a terminal that cannot place its cursor: "dumb", or
// one whose description has no cup. An empty TERM, or one without a
// description here, is taken to understand the VT sequences.
bool cannotPlaceCursor(std::string_view term, const std::vector<std::string>& directories);

}  // namespace autocor::host
