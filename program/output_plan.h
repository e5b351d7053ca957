// How a batch run reaches its files, settled from the files its names stand
// for before any file is opened: an input or an output that names one of the
// standard streams (/dev/stdin, /dev/fd/1, /proc/self/fd/2, a link to one)
// is read or written through that descriptor, as "-" is; an output that is
// the file open as descriptor 1 or 2, by any name, is written through that
// descriptor too, never emptied; and the run is refused when the output is
// the regular file the series is read from.
#pragma once

#include <cstdint>
#include <optional>

#include "host/files/posix_file_system.h"
#include "program/batch_settings.h"

namespace autocor {

// The process's standard streams, by their descriptors.
enum class StandardStream : std::uint8_t { input = 0, output = 1, error = 2 };

// The files a batch run names, as the host has them before the run: the
// file its input stands for (the standard input for "-"), the file its
// output names if that is there already, the standard output and the
// standard error; and the standard stream each name stands for by its
// spelling ("-", a name of descriptor 0, 1 or 2), if it does.
struct BatchFileIdentities {
    std::optional<host::FileIdentity> input;
    std::optional<host::FileIdentity> output;
    std::optional<host::FileIdentity> standardOutput;
    std::optional<host::FileIdentity> standardError;
    std::optional<StandardStream> inputStream;
    std::optional<StandardStream> outputStream;
};
// Looks them up: the program's names as the data files find them (ignoring
// case), the names given as host paths, symbolic links followed; a name of
// one of the process's descriptors (host/files/descriptor_names.h) is that
// descriptor's file.
BatchFileIdentities identitiesOfBatchFiles(const BatchSettings& settings);

// How the files are reached.
//   readThrough     the stream the input is read through (its descriptor,
//                   where it stands, sharing its offset), for "-" or a name
//                   of one; none: the input's own file, opened by its name.
//   writtenThrough  the stream the output is written through, never
//                   emptied, where it stands: the one the output names, else
//                   the standard output when the output is its file (by
//                   device and inode, whatever its name), else the standard
//                   error when it is that one's; none: the output's own file.
//   sharesStandardOutput  the output is the standard output's file, however
//                   it is written: the result lines are then written as
//                   each ends, so that the coefficient lines follow them in
//                   the order written.
//   sameAsInput     the output is the regular file the series is read from,
//                   so writing it would destroy the series; the run is
//                   refused before any file is opened. A FIFO or a device
//                   that is both is not refused (writing it takes nothing
//                   from the input's bytes). An output that is not there
//                   yet cannot be the input.
struct OutputPlan {
    std::optional<StandardStream> readThrough;
    std::optional<StandardStream> writtenThrough;
    bool sharesStandardOutput = false;
    bool sameAsInput = false;
};
OutputPlan planOutput(const BatchSettings& settings, const BatchFileIdentities& files) noexcept;

}  // namespace autocor
