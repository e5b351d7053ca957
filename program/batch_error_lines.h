// A batch run's lines on standard error, each in one write (so that it
// stays whole among other writers of the stream) from a buffer of its own,
// with no memory of the host's: the words of error 7 must get out too. A
// line beyond its room is cut short; a failure of the stream ends only the
// writing (host::writeWhole).
#pragma once

#include <string_view>

#include "host/files/output_stream.h"

namespace autocor {

// `text` and LF: the start-up message and the error report, far below the
// room of 127 bytes.
void writeErrorLine(host::OutputStream& errors, std::string_view text) noexcept;

// "autocor: ", the words and LF, in at most 2048 bytes: the words after a
// report, the warnings, the refusals and the wait for a lock.
void writeWordsLine(host::OutputStream& errors, std::string_view words) noexcept;

}  // namespace autocor
