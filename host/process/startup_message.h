// A start-up message written before any front end is made, with no memory
// of the host's: when the host cannot give the program the memory of a run,
// not even an exception can be thrown safely.
#pragma once

#include <string_view>

namespace autocor::host {

// `message` (at most 255 bytes) in one write (the rest after a short one,
// an interrupted write made again): on the controlling terminal
// as it stands, where the dialogue's console would write it, then CR LF, as
// the console ends its start-up messages (so the shell goes on at the start
// of the next row), when `onTerminal` and there is one; else on standard
// error, ended by LF.
void writeStartupMessage(std::string_view message, bool onTerminal) noexcept;

}  // namespace autocor::host
