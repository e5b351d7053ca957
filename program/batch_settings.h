// What the command line asks of a batch run.
#pragma once

#include <optional>
#include <string>

#include "data_files/table_format.h"

namespace autocor {

struct BatchSettings {
    std::string countText;               // --count: read as the typed line
    bool countAll = false;               // --all: every field up to the data end
    std::optional<std::string> input;    // --input: a host path, or "-" for the standard input
    std::optional<std::string> output;   // --output: a host path, or "-" (with --quiet) for the standard output
    bool strict = false;                 // --strict: a field read as 0 ends the run (status 65)
    bool quiet = false;                  // --quiet: no result lines on the standard output
    std::optional<TableFormat> table;    // --csv: the input is a table (--column, --missing,
                                         // --delimiter, --decimal-comma)
};

// The status of a batch run that --strict ended at a field that is not a
// number, or whose table --csv refused (a missing value, a text that is not
// a number); no run-time error has this code.
inline constexpr int refusedFieldStatus = 65;

// The status of an invocation the program refuses before it runs: a usage
// error, or an output that is the input file.
inline constexpr int usageErrorStatus = 2;

// The --input and --output that name the standard streams.
inline constexpr char standardStreamName[] = "-";

}  // namespace autocor
