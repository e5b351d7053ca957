// The command line, by the host's conventions:
//
//   autocor                    the dialogue on the controlling terminal
//   autocor --count TEXT       a batch run with TEXT as the typed count
//           --count=TEXT, -n TEXT, -nTEXT
//   autocor --help, -h         the usage text on standard output
//   autocor --version          the name and version on standard output
//
// A long option may be shortened to any prefix that names only it (--co).
// An option that takes a value takes the next argument whatever it is, so
// `-n -1` counts -1. Short options may be grouped (-hn5). `--` ends the
// options; the program takes no other argument. Options act in their order:
// --help or --version ends the reading, a later --count replaces an earlier
// one, and the first fault (an unknown option, a missing or unwanted value,
// a stray argument) makes the invocation a usage error.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace autocor {

struct Invocation {
    enum class Action { dialogue, batch, help, version, usageError };
    Action action = Action::dialogue;
    std::string countText;   // batch: the text given to --count
    std::string problem;     // usageError: what is wrong, one line
};

// The arguments after the program name.
Invocation parseCommandLine(std::span<const char* const> arguments);

// The usage text: several lines, each ended by LF.
std::string_view usageText() noexcept;

// Parses the command line of main and acts on it: the help or version text
// on standard output (status 0), a usage error as one line on standard error
// (status 2), else the dialogue or the batch run (their statuses).
int runCommandLine(int argc, const char* const* argv);

}  // namespace autocor
