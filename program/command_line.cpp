#include "program/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/files/output_stream.h"
#include "host/files/whole_write.h"
#include "host/process/long_options.h"
#include "program/error_words.h"
#include "program/programs.h"
#include "program/startup_checks.h"

#ifndef AUTOCOR_VERSION
#error "AUTOCOR_VERSION must be the project's version"
#endif

namespace autocor {

namespace {

constexpr std::string_view usage =
    "Usage: autocor [--count TEXT | --all] [--input FILE] [--output FILE] [--strict]\n"
    "               [--quiet] [--csv [--column NAME|N] [--missing error|skip|zero]\n"
    "               [--delimiter C] [--decimal-comma]]\n"
    "Read a series from autocor.dat in the current directory, show its running\n"
    "sums, mean and sigma, and write its autocorrelation to autograf.dat.\n"
    "\n"
    "With no option the point count is asked for in the terminal.\n"
    "\n"
    "  -n, --count TEXT   run without a terminal, with TEXT as the typed count;\n"
    "                     the result lines go to standard output, an error\n"
    "                     report and the warnings to standard error\n"
    "  -a, --all          the same, counting every number up to the data end\n"
    "  -i, --input FILE   with -n or -a: read the series from FILE ('-': standard\n"
    "                     input) instead of autocor.dat\n"
    "  -o, --output FILE  with -n or -a: write the coefficients to FILE instead\n"
    "                     of autograf.dat; when FILE is the standard output\n"
    "                     (/dev/stdout), they follow the result lines there;\n"
    "                     FILE must not be the input file (status 2);\n"
    "                     locked while written: a second run waits for the first\n"
    "      --strict       with -n or -a: end at the first field that is not a\n"
    "                     number, with status 65, before autograf.dat is written\n"
    "  -q, --quiet        with -n or -a: no result lines on standard output;\n"
    "                     then '-o -' writes the coefficients there\n"    "      --csv          with -n or -a: read the input as a table (pandas, R,\n"
    "                     numpy, a spreadsheet): records of fields, quoted as\n"
    "                     CSV quotes them, a header or none; numbers of any\n"
    "                     length; a missing value or a text that is not a\n"
    "                     number ends the run with status 65, before the\n"
    "                     output is opened\n"
    "      --column NAME|N\n"
    "                     with --csv: the column, by its header name or its\n"
    "                     number from 1 (default: the one column of numbers)\n"
    "      --missing error|skip|zero\n"
    "                     with --csv: a missing value (empty, NA, NaN, nan,\n"
    "                     N/A, null, NULL) ends the run (error, the default),\n"
    "                     leaves its record out (skip) or is read as 0 with a\n"
    "                     warning (zero)\n"
    "      --delimiter C  with --csv: the delimiter of the fields ('tab' for a\n"
    "                     tab; default: the most frequent of ',' ';' and tab\n"
    "                     in line 1)\n"
    "      --decimal-comma\n"
    "                     with --csv: ',' is the decimal point\n"
    "  -h, --help         show this text and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 at a normal end; the error code after an error report;\n"
    "1 when a start-up check fails or a text cannot be written; 2 for a usage\n"
    "error or an output that is the input file (and for a table whose column\n"
    "cannot be chosen); 65 when --strict meets a field that is not a number, or\n"
    "when --csv meets a missing value or a text that is not a number; 128 + N\n"
    "after signal N.\n";

constexpr std::string_view version =
    "autocor " AUTOCOR_VERSION "\n"
    "Copyright (C) " AUTOCOR_COPYRIGHT "\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The long options; each option's value is its short letter, or a value of
// its own above every letter for those that have none.
enum : int {
    versionOption = 256,
    strictOption,
    csvOption,
    columnOption,
    missingOption,
    delimiterOption,
    decimalCommaOption,
};
constexpr char shortOptions[] = "+:hn:ai:o:q";   // + stops at the first argument that is no option;
                                                // : tells a missing value from an unknown option
const option longOptions[] = {
    {"count", required_argument, nullptr, 'n'},
    {"all", no_argument, nullptr, 'a'},
    {"input", required_argument, nullptr, 'i'},
    {"output", required_argument, nullptr, 'o'},
    {"strict", no_argument, nullptr, strictOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"csv", no_argument, nullptr, csvOption},
    {"column", required_argument, nullptr, columnOption},
    {"missing", required_argument, nullptr, missingOption},
    {"delimiter", required_argument, nullptr, delimiterOption},
    {"decimal-comma", no_argument, nullptr, decimalCommaOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

// The table options as read, before they are checked together: each may
// come before --csv.
struct TableOptions {
    bool csv = false;
    const char* firstWithoutCsv = nullptr;  // the first of the others given
    TableFormat format;
    bool delimiterGiven = false;

    void given(const char* option) noexcept {
        if (firstWithoutCsv == nullptr) firstWithoutCsv = option;
    }
};

// --missing's value, or the problem with it.
std::string readMissing(std::string_view value, TableOptions& table) {
    table.given("--missing");
    if (value == "error") table.format.missing = MissingValues::refuse;
    else if (value == "skip") table.format.missing = MissingValues::skip;
    else if (value == "zero") table.format.missing = MissingValues::zero;
    else return "option '--missing' takes 'error', 'skip' or 'zero', not '" + shownText(value) + "'";
    return {};
}

// --delimiter's value: one byte, or "tab" or "\t" for a tab. Bytes that
// belong to a number, the quote and the line ends cannot be delimiters.
std::string readDelimiter(std::string_view value, TableOptions& table) {
    table.given("--delimiter");
    if (value == "tab" || value == "\\t") value = "\t";
    if (value.size() != 1) {
        return "option '--delimiter' takes one character ('tab' for a tab), not '" + shownText(value) + "'";
    }
    const char c = value[0];
    const bool inNumbers = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
    if (inNumbers || c == '"' || c == '\r' || c == '\n') {
        return "option '--delimiter' cannot be '" + shownText(value) + "': it belongs to numbers, quotes or line ends";
    }
    table.format.delimiter = c;
    table.delimiterGiven = true;
    return {};
}

std::string readColumn(std::string_view value, TableOptions& table) {
    table.given("--column");
    if (value.find_first_not_of('0') == std::string_view::npos) {   // empty, or only zeros
        return "option '--column' takes a header name or a column number from 1";
    }
    table.format.column = value;
    return {};
}

// The checks of the options together, once all are read.
std::string combinationProblem(const Invocation& invocation, bool counted, const TableOptions& table) {
    const BatchSettings& batch = invocation.batch;
    if (counted && batch.countAll) return "options '--all' and '--count' exclude each other";
    if (invocation.action != Invocation::Action::batch) {
        const char* alone = batch.input    ? "--input"
                            : batch.output ? "--output"
                            : batch.strict ? "--strict"
                            : batch.quiet  ? "--quiet"
                            : table.csv    ? "--csv"
                                           : nullptr;
        if (alone != nullptr) return "option '" + std::string(alone) + "' needs '--count' or '--all'";
    }
    if (!table.csv && table.firstWithoutCsv != nullptr) {
        return "option '" + std::string(table.firstWithoutCsv) + "' needs '--csv'";
    }
    if (table.format.decimalComma && table.delimiterGiven && table.format.delimiter == ',') {
        return "options '--decimal-comma' and '--delimiter ,' exclude each other";
    }
    if (batch.output && *batch.output == standardStreamName && !batch.quiet) {
        return "option '--output' needs a file name: standard output holds the result lines unless --quiet "
               "is given";
    }
    return {};
}

// Writes all of `text` to standard error, an interrupted write made again
// (a stream of the C library would take an interruption for a failure); a
// failure has nowhere to be told.
void tellOnStandardError(std::string_view text) noexcept {
    host::DescriptorStream errors(STDERR_FILENO);
    host::writeWhole(errors, text);
}

// The help or version text on standard output, straight to descriptor 1 (an
// interrupted write is made again). A write that fails is told on standard
// error as the usual tools tell it, "autocor: write error: No space left on
// device", with status 1. Takes no memory: it serves a start with too
// little of it too.
int showOnStandardOutput(std::string_view text) noexcept {
    host::DescriptorStream output(STDOUT_FILENO);
    const host::WholeWrite done = host::writeUntilDone(
        text, host::endingWithoutRoom, [&](std::span<const char> rest) { return host::writeTry(output, rest); });
    if (done.end == host::WriteEnd::done) return 0;
    const int error = done.status.hostError != 0 ? done.status.hostError : ENOSPC;
    tellOnStandardError("autocor: write error: ");
    tellOnStandardError(std::strerror(error));
    tellOnStandardError("\n");
    return 1;
}

// The command line of a start with too little memory (memoryAtStart): read
// by getopt_long on the arguments as they stand, which takes no memory,
// only as far as its action, and acted on with none: not even an exception
// may be thrown then (it takes memory of its own, and the C++ library had
// none for its reserve either). The help and the version are shown; any
// other command line ends with the start-up message, on the terminal for
// the dialogue (no option, no argument), else on standard error.
int runWithTooLittleMemory(int argc, const char* const* argv) noexcept {
    // getopt_long writes neither the arguments nor (with "+") the array.
    char* const* arguments = const_cast<char* const*>(argv);
    bool anyOption = false;
    optind = 0;
    opterr = 0;
    for (int letter = 0; argc > 0 && letter != ':' && letter != '?';) {
        letter = getopt_long(argc, arguments, shortOptions, longOptions, nullptr);
        if (letter == -1) break;
        if (letter == 'h') return showOnStandardOutput(usage);
        if (letter == versionOption) return showOnStandardOutput(version);
        anyOption = true;
    }
    const bool dialogue = !anyOption && optind >= argc;
    return tooLittleMemory(!dialogue);
}

}  // namespace

Invocation parseCommandLine(std::span<const char* const> arguments) {
    // getopt_long takes the arguments after a program name, as pointers to
    // writable strings; it writes neither them nor (with "+": no
    // reordering) the array. The array is on the stack for a command line of
    // the usual length, so that reading it needs no memory of the host's.
    static char programName[] = "autocor";
    constexpr std::size_t usualArguments = 30;
    char* onStack[usualArguments + 2];
    std::vector<char*> onHeap;
    const std::size_t argc = arguments.size() + 1;
    char** argv = onStack;
    if (argc + 1 > std::size(onStack)) {
        onHeap.resize(argc + 1);
        argv = onHeap.data();
    }
    argv[0] = programName;
    for (std::size_t i = 0; i < arguments.size(); ++i) argv[i + 1] = const_cast<char*>(arguments[i]);
    argv[argc] = nullptr;

    Invocation invocation;
    const auto fault = [&invocation](std::string problem) {
        invocation.action = Invocation::Action::usageError;
        invocation.problem = std::move(problem);
        return invocation;
    };
    bool counted = false;
    TableOptions table;
    optind = 0;   // a fresh scan (glibc), also after an earlier call
    opterr = 0;   // the faults are told here, in the program's words
    for (;;) {
        const int letter = getopt_long(static_cast<int>(argc), argv, shortOptions, longOptions, nullptr);
        if (letter == -1) break;
        switch (letter) {
        case 'n':
            invocation.action = Invocation::Action::batch;
            invocation.batch.countText = optarg;
            counted = true;
            break;
        case 'a':
            invocation.action = Invocation::Action::batch;
            invocation.batch.countAll = true;
            break;
        case 'i': invocation.batch.input = optarg; break;
        case 'o': invocation.batch.output = optarg; break;
        case strictOption: invocation.batch.strict = true; break;
        case 'q': invocation.batch.quiet = true; break;
        case csvOption: table.csv = true; break;
        case decimalCommaOption:
            table.given("--decimal-comma");
            table.format.decimalComma = true;
            break;
        case columnOption:
        case missingOption:
        case delimiterOption: {
            const std::string problem = letter == columnOption    ? readColumn(optarg, table)
                                        : letter == missingOption ? readMissing(optarg, table)
                                                                  : readDelimiter(optarg, table);
            if (!problem.empty()) return fault(problem);
            break;
        }
        case 'h': invocation.action = Invocation::Action::help; return invocation;
        case versionOption: invocation.action = Invocation::Action::version; return invocation;
        case ':': {
            const option* missing = host::longOptionOf(longOptions, optopt);
            const bool spelledLong = host::faultArgument(argv, argc).starts_with("--");
            if (spelledLong && missing != nullptr) {
                return fault("option '--" + std::string(missing->name) + "' needs a value");
            }
            return fault("option '-" + std::string(1, static_cast<char>(optopt)) + "' needs a value");
        }
        default: {   // '?'
            const option* unwanted = optopt != 0 ? host::longOptionOf(longOptions, optopt) : nullptr;
            if (unwanted != nullptr && host::faultArgument(argv, argc).starts_with("--")) {
                return fault("option '--" + std::string(unwanted->name) + "' takes no value");
            }
            if (optopt == 0) return fault(host::longOptionProblem(longOptions, host::faultArgument(argv, argc)));
            return fault("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
        }
        }
    }
    if (static_cast<std::size_t>(optind) < argc) {
        return fault("unexpected argument '" + std::string(argv[optind]) + "'");
    }
    if (std::string problem = combinationProblem(invocation, counted, table); !problem.empty()) {
        return fault(problem);
    }
    if (table.csv) invocation.batch.table = table.format;
    return invocation;
}

std::string_view usageText() noexcept { return usage; }

int runCommandLine(int argc, const char* const* argv) {
    if (!memoryAtStart()) return runWithTooLittleMemory(argc, argv);
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
    const Invocation invocation = parseCommandLine(arguments);
    switch (invocation.action) {
    case Invocation::Action::dialogue: return runProgram();
    case Invocation::Action::batch: return runBatchProgram(invocation.batch);
    case Invocation::Action::help: return showOnStandardOutput(usage);
    case Invocation::Action::version: return showOnStandardOutput(version);
    case Invocation::Action::usageError:
        tellOnStandardError("autocor: " + invocation.problem + " (try 'autocor --help')\n");
        return usageErrorStatus;
    }
    return usageErrorStatus;
}

}  // namespace autocor
