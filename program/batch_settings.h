// What the command line asks of a batch run.
//
// Three settings objects stand between an option and the computations; this
// table, kept here only, says which of them each option belongs to. The
// command line fills BatchSettings; the batch front end
// (program/batch_front_end.h, with its watch, program/batch_watch.h, and
// its output plan, program/output_plan.h) keeps the options that are its
// own and hands the run's steps their RunSettings (program/analysis_run.h),
// what the steps change; RunOrderOptions and LagEngineOptions
// (analysis/run_order.h, analysis/lag_engine.h) take no option.
//
//   option                  BatchSettings  kept by the front end for        RunSettings
//   --count TEXT, -n        countText      the result lines (as the typed
//                                          line), the words after a report
//   --all, -a               countAll       the words after a report         countAll
//   --input FILE, -i        input          the name in its words            input
//   --output FILE, -o       output         the name in its words, the       output
//                                          output plan (the input itself,
//                                          standard output)
//   --strict                strict         the fields read as 0
//   --quiet, -q             quiet          the result lines
//   --csv, --column,        table          the warnings (no line that       input.table
//   --missing, --delimiter,                points at --csv)
//   --decimal-comma
//
// The lag loop's settings are the program's (by the engine, on the host's
// helper threads, program/life_cycle.cpp) and the tests' and benchmarks'
// (threads, kernels, step counts), never an option's.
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
