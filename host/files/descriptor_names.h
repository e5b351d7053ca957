// The names under which a process reaches its own open descriptors on this
// host. Opening such a name opens the file behind the descriptor anew (at
// its start, and an output's open then empties it), or fails where a file
// cannot be opened by a name at all (a socket: ENXIO); a batch run reads or
// writes such a name through the descriptor itself instead
// (program/output_plan.h).
//
// A name stands for descriptor N when it is /dev/stdin, /dev/stdout or
// /dev/stderr (0, 1, 2), or when its last component is N in decimal and its
// directory, by whatever path, is the process's own descriptor directory
// (/dev/fd, /proc/self/fd, /proc/PID/fd with the process's PID); or when it
// is a symbolic link, or a chain of at most 40 of them, that ends at such a
// name. A relative name is taken from the working directory.
#pragma once

#include <optional>
#include <string_view>

namespace autocor::host {

// The descriptor `name` stands for (0 up), if it stands for one; a name
// that cannot be looked at (a missing file, a failed look-up) stands for none.
std::optional<int> descriptorOfName(std::string_view name);

}  // namespace autocor::host
