/*
 * Reads the arguments of autocor-plot into an Invocation and holds the program's help and version
 * texts. readCommandLine runs getopt_long over a copy of the argument pointers and stores each
 * option's value as it was typed, without checking its content. The first fault, --help or
 * --version ends the scan at once; otherwise it runs to the end and the remaining arguments become
 * files. The option table, the short option string and the switch have to agree, since the values
 * in the first two select the cases of the third.
 */
#include "plot/plot_command_line.h"

#include <getopt.h>

#include "host/process/long_options.h"

#ifndef AUTOCOR_VERSION
#error "AUTOCOR_VERSION must be the project's version"
#endif

namespace autocor::plot {

namespace {

// Kept apart from the option list because synopsisText returns it alone, while helpText puts it
// before the list.
constexpr std::string_view synopsis =
    "usage: autocor-plot [-n POINTS] [--bands white|bartlett|none] [--level P]\n"
    "                    [--band-style line|shade] [--lags FROM:TO]\n"
    "                    [-o IMAGE.png|.svg|.pdf] [-s WIDTHxHEIGHT] [-t TITLE]\n"
    "                    [-y MIN:MAX] [--table [--format text|csv|json]] [FILE]\n"
    "       autocor-plot --series SERIES [--strict] [--csv] [--column NAME|N]\n"
    "                    [--missing error|skip|zero] [--delimiter C]\n"
    "                    [--decimal-comma] [options as above]\n"
    "       autocor-plot --text [-n POINTS] [--bands ...] [--level P]\n"
    "                    [--lags FROM:TO] [-t TITLE] [-y MIN:MAX]\n"
    "                    [FILE | --series SERIES]\n"
    "       autocor-plot --table [--format text|csv|json] [-n POINTS] [--bands ...]\n"
    "                    [--level P] [--lags FROM:TO] [FILE | --series SERIES]\n"
    "       autocor-plot -h | --help | --version\n";

// Follows directly on the synopsis in helpText, so the blank line between the two would have to be
// part of one of these literals.
constexpr std::string_view options =
    "  FILE      the correlogram written by autocor (default: autograf.dat;\n"
    "            - is the standard input)\n"
    "  --series  run autocor --all on the series SERIES (- is the standard\n"
    "            input) and draw its correlogram, with its point count\n"
    "  --strict  with --series: passed on to autocor\n"
    "  --csv     with --series: the series is a table, read by autocor --csv;\n"
    "            implied by each of the four options below, passed on to autocor\n"
    "  --column  the table's column, by its header name or its number from 1\n"
    "            (default: the one column of numbers)\n"
    "  --missing what a missing value (empty, NA, NaN, ...) does: error (the\n"
    "            default), skip (the record left out) or zero (read as 0)\n"
    "  --delimiter  the table's field delimiter, one character or tab (default:\n"
    "            the most frequent of , ; and tab in the first record)\n"
    "  --decimal-comma  ',' is the decimal point of the table's numbers\n"
    "  -n        the point count of the series, which the number of lags fixes\n"
    "            to four values: draws the bands and names the count in the title\n"
    "  --bands   white: +-z/sqrt(n-k), the default with a point count;\n"
    "            bartlett: +-z*sqrt((1+2*(r(1)^2+...+r(k-1)^2))/(n-k));\n"
    "            none: no bands; none at lag 0\n"
    "  --level   the level P of the bands, 0 < P < 1 (default: 0.95, z = 1.96)\n"
    "  --band-style  line: the band's edges; shade: the band filled (the default\n"
    "            in images; --text draws lines)\n"
    "  --lags    the lags drawn, FROM:TO (either end may be left out)\n"
    "  -o        the image to write, its format from the extension\n"
    "            (default: autograf.png)\n"
    "  -s        the image size in pixels, each side 200 to 5000 (default: 800x500)\n"
    "  -t        the title (default: the point count and the lags)\n"
    "  -y        the range of the coefficient axis, each end from -1000 to\n"
    "            1000 (default: fitted to the coefficients from lag 1 up, the\n"
    "            zero line and the bands)\n"
    "  --table   print the lag, the coefficient and the bands of each lag drawn\n"
    "            on standard output; no image unless -o names one\n"
    "  --format  the table's format: text (the default), csv or json\n"
    "  --text    draw in the terminal, as text on standard output, sized by\n"
    "            COLUMNS and LINES (else the terminal, else 79x24)\n";

// Joined from adjacent literals at compile time, so AUTOCOR_VERSION and AUTOCOR_COPYRIGHT must
// both be string literals.
constexpr std::string_view version =
    "autocor-plot " AUTOCOR_VERSION "\n"
    "Copyright (C) " AUTOCOR_COPYRIGHT "\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The long options; each option's value is its short letter, or a value of
// its own above every letter for those that have none.
enum : int {
    // 256 lies above every character code, so these values cannot meet a short letter, the ':' and
    // '?' of a fault, or the 1 that stands for a plain argument. The rest count up from here.
    versionOption = 256,
    bandsOption,
    bandStyleOption,
    formatOption,
    lagsOption,
    levelOption,
    seriesOption,
    strictOption,
    tableOption,
    textOption,
    csvOption,
    columnOption,
    missingOption,
    delimiterOption,
    decimalCommaOption,
};
// - hands every argument that is no option over in its place (as the value
// of option 1), so that options may follow the file; : tells a missing
// value from an unknown option.
constexpr char shortOptions[] = "-:hn:o:s:t:y:";
// With a null flag pointer getopt_long returns the entry's last field, which is how --help arrives
// as 'h' and shares the case of -h. The entry of zeros ends the table and must stay last.
const option longOptions[] = {
    {"bands", required_argument, nullptr, bandsOption},
    {"band-style", required_argument, nullptr, bandStyleOption},
    {"format", required_argument, nullptr, formatOption},
    {"lags", required_argument, nullptr, lagsOption},
    {"level", required_argument, nullptr, levelOption},
    {"series", required_argument, nullptr, seriesOption},
    {"strict", no_argument, nullptr, strictOption},
    {"table", no_argument, nullptr, tableOption},
    {"text", no_argument, nullptr, textOption},
    {"csv", no_argument, nullptr, csvOption},
    {"column", required_argument, nullptr, columnOption},
    {"missing", required_argument, nullptr, missingOption},
    {"delimiter", required_argument, nullptr, delimiterOption},
    {"decimal-comma", no_argument, nullptr, decimalCommaOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

// A table option for autocor, noted as the first given when it is.
void noteTableOption(PlotOptions& o, const char* spelling) {
    // Later calls leave the name alone: after "--missing skip --csv" it is still "--missing".
    if (o.firstTableOption.empty()) o.firstTableOption = spelling;
}

}  // namespace

// getopt_long keeps its state in the process-wide optind, optarg and optopt, so two calls must not
// overlap. A repeated option keeps its last value, whereas files add up in the order given.
Invocation readCommandLine(std::span<const char* const> arguments) {
    // getopt_long takes the arguments after a program name, as pointers to
    // writable strings; with "-" it neither writes them nor reorders them.
    static char programName[] = "autocor-plot";
    // Holds the program name, the arguments and a closing null pointer. argc leaves the null out:
    // two arguments make four entries and an argc of 3.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(programName);
    for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size() + 1);

    Invocation invocation;
    // An alias into the result, so whatever was read before a fault or --help is still in the
    // invocation returned.
    PlotOptions& o = invocation.options;
    // Marks the result as a usage error and returns a copy of it, so that a case can end the scan
    // with `return fault(...)`.
    const auto fault = [&invocation](std::string problem) {
        invocation.action = Invocation::Action::usageError;
        invocation.problem = std::move(problem);
        return invocation;
    };
    optind = 0;   // a fresh scan (glibc), also after an earlier call
    opterr = 0;   // the faults are told here, in the program's words
    // The argument getopt_long stopped at with a fault.
    const auto stoppedAt = [&] { return host::faultArgument(argv.data(), static_cast<std::size_t>(argc)); };
    for (;;) {
        // An unambiguous beginning of a long option is accepted too: --lev arrives as levelOption.
        const int letter = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr);
        // -1 comes at the end of the arguments or at `--`. optind is then the first argument after
        // `--`, or argc when nothing is left.
        if (letter == -1) break;
        switch (letter) {
        // A lone "-" also comes this way, as getopt_long counts it as a plain argument.
        case 1: o.files.emplace_back(optarg); break;
        case 'n': o.points = optarg; break;
        case 'o': o.output = optarg; break;
        case 's': o.size = optarg; break;
        case 't': o.title = optarg; break;
        case 'y': o.yRange = optarg; break;
        case bandsOption: o.bands = optarg; break;
        case bandStyleOption: o.bandStyle = optarg; break;
        case formatOption: o.format = optarg; break;
        case lagsOption: o.lags = optarg; break;
        case levelOption: o.level = optarg; break;
        case seriesOption: o.series = optarg; break;
        case strictOption: o.strict = true; break;
        case tableOption: o.table = true; break;
        case textOption: o.text = true; break;
        // This and the next four cases also record their spelling. Only --csv itself sets o.csv;
        // the others leave it as it is.
        case csvOption:
            o.csv = true;
            noteTableOption(o, "--csv");
            break;
        case columnOption:
            o.column = optarg;
            noteTableOption(o, "--column");
            break;
        case missingOption:
            o.missing = optarg;
            noteTableOption(o, "--missing");
            break;
        case delimiterOption:
            o.delimiter = optarg;
            noteTableOption(o, "--delimiter");
            break;
        case decimalCommaOption:
            o.decimalComma = true;
            noteTableOption(o, "--decimal-comma");
            break;
        // Returning here means that what follows is not looked at: "--help --bogus" gives the
        // help, while "--bogus --help" is a fault.
        case 'h': invocation.action = Invocation::Action::help; return invocation;
        case versionOption: invocation.action = Invocation::Action::version; return invocation;
        case ':': {
            // optopt holds the value of the option left without its argument, a letter or one of
            // the numbers from 256 up. The spelling at the stop decides how it is named: a final
            // --level is reported as '--level', a final -n as '-n'.
            const option* missing = host::longOptionOf(longOptions, optopt);
            if (missing != nullptr && stoppedAt().starts_with("--")) {
                return fault("option '--" + std::string(missing->name) + "' needs a value");
            }
            return fault("option '-" + std::string(1, static_cast<char>(optopt)) + "' needs a value");
        }
        default: {   // '?'
            // '?' has three causes. A value given to an option that takes none leaves that
            // option's value in optopt, as with --text=5; an unknown or ambiguous long option
            // leaves 0; an unknown letter leaves the letter. The test for 0 comes before the
            // lookup because the table's closing entry also has the value 0, and its name is null.
            const option* unwanted = optopt != 0 ? host::longOptionOf(longOptions, optopt) : nullptr;
            if (unwanted != nullptr && stoppedAt().starts_with("--")) {
                return fault("option '--" + std::string(unwanted->name) + "' takes no value");
            }
            // No table value identifies the option here, so the message is made from the argument
            // as typed.
            if (optopt == 0) return fault(host::longOptionProblem(longOptions, stoppedAt()));
            return fault("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
        }
        }
    }
    // After `--`, every argument is a file.
    for (int i = optind; i < argc; ++i) o.files.emplace_back(argv[static_cast<std::size_t>(i)]);
    return invocation;
}

std::string_view synopsisText() noexcept { return synopsis; }

// The joined text is built on the first call and kept in a static, so the view returned stays
// valid for later use. Being noexcept, a failed allocation on that first call would end the
// program.
std::string_view helpText() noexcept {
    static const std::string text = std::string(synopsis) + std::string(options);
    return text;
}

std::string_view versionText() noexcept { return version; }

}  // namespace autocor::plot
