// The command line, read by getopt_long of the C library:
//
//   autocor                    the dialogue on the controlling terminal
//   autocor --count TEXT       a batch run with TEXT as the typed count
//           --count=TEXT, -n TEXT, -nTEXT
//   autocor --all, -a          a batch run counting every field of the input
//   with either of them:
//           --input FILE, -i   the series from FILE ("-": standard input)
//           --output FILE, -o  the coefficients into FILE
//           --strict           a field that is not a number ends the run
//           --quiet, -q        no result lines on standard output
//           --csv              the input is a table (data_files/table_reader.h)
//   with --csv:
//           --column NAME|N    its column, by header name or number from 1
//           --missing error|skip|zero   what a missing value does
//           --delimiter C      the fields' delimiter ("tab" for a tab)
//           --decimal-comma    ',' is the decimal point
//   autocor --help, -h         the usage text on standard output
//   autocor --version          the name and version on standard output
//
// A long option may be shortened to any prefix that names only it (--cou).
// An option that takes a value takes the next argument whatever it is, so
// `-n -1` counts -1. Short options may be grouped (-hn5). `--` ends the
// options; the program takes no other argument, and the options end at the
// first argument that is none. Options act in their order: --help or
// --version ends the reading, a later --count, --input or --output replaces
// an earlier one, and the first fault (an unknown or ambiguous option, a
// missing or unwanted value, a stray argument) makes the invocation a usage
// error; so do --all with --count, the batch options without either, the
// table options without --csv, `--decimal-comma` with `--delimiter ,`, and
// `--output -` without --quiet (standard output holds the result lines
// unless --quiet is given).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "program/batch_settings.h"

namespace autocor {

struct Invocation {
    enum class Action { dialogue, batch, help, version, usageError };
    Action action = Action::dialogue;
    BatchSettings batch;     // batch: what the options ask of the run
    std::string problem;     // usageError: what is wrong, one line
};

// The arguments after the program name.
Invocation parseCommandLine(std::span<const char* const> arguments);

// The usage text: several lines, each ended by LF.
std::string_view usageText() noexcept;

// Parses the command line of main and acts on it: the help or version text
// on standard output (status 0), a usage error as one line on standard error
// (status 2), else the dialogue or the batch run (their statuses). When the
// host gave too little memory as the program started (memoryAtStart), it is
// read without taking any: the help and the version are still shown, any
// other command line gets the start-up message "Program too big to fit in
// memory" (status 1).
int runCommandLine(int argc, const char* const* argv);

}  // namespace autocor
