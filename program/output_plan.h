// How a batch run writes its output, settled from the files its names stand
// for before any file is opened: through the standard output (an output that
// is descriptor 1 is written through it, never emptied), and refused when the
// output is the regular file the series is read from.
#pragma once

#include <optional>

#include "host/files/posix_file_system.h"
#include "program/batch_settings.h"

namespace autocor {

// The files a batch run names, as the host has them before the run: the
// file its input stands for (the standard input for "-"), the file its
// output names if that is there already, and the standard output.
struct BatchFileIdentities {
    std::optional<host::FileIdentity> input;
    std::optional<host::FileIdentity> output;
    std::optional<host::FileIdentity> standardOutput;
};
// Looks them up: the program's names as the data files find them (ignoring
// case), the names given as host paths, symbolic links followed.
BatchFileIdentities identitiesOfBatchFiles(const BatchSettings& settings);

// How the output is written. `sameAsInput`: the output is the regular file
// the series is read from, so writing it would destroy the series; the run
// is refused before any file is opened. A FIFO or a device that is both is
// not refused (writing it takes nothing from the input's bytes). An output
// that is not there yet cannot be the input.
struct OutputPlan {
    bool throughStandardOutput = false;
    bool sameAsInput = false;
};
OutputPlan planOutput(const BatchSettings& settings, const BatchFileIdentities& files) noexcept;

}  // namespace autocor
