// The command line of autocor-plot, read by getopt_long of the C library as
// autocor's is (program/command_line.h): long options shortened to any
// prefix that names only them, --name=value, short options grouped (-hn5),
// `--` at the end of the options. Unlike autocor's, options may follow the
// correlogram's name (`autocor-plot acf.dat -o acf.png`): every argument
// that is no option is a FILE, in its order.
//
//   -n POINTS  -o IMAGE  -s WIDTHxHEIGHT  -t TITLE  -y MIN:MAX
//   --bands B  --band-style S  --level P  --lags FROM:TO
//   --table  --format F  --text
//   --series SERIES  --strict  --csv  --column C  --missing M
//   --delimiter C  --decimal-comma
//   -h, --help  --version
//
// The values are kept as given: readPlotSettings (plot_settings.h) checks
// them. An option given twice takes its last value. --help or --version
// ends the reading; the first fault (an unknown or ambiguous option, a
// missing or unwanted value) makes the invocation a usage error, in
// autocor's words ("unknown option '--frob'", "option '-n' needs a value").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace autocor::plot {

struct PlotOptions {
    std::optional<std::string> points;      // -n
    std::optional<std::string> output;      // -o
    std::optional<std::string> size;        // -s
    std::optional<std::string> title;       // -t
    std::optional<std::string> yRange;      // -y
    std::optional<std::string> bands;       // --bands
    std::optional<std::string> bandStyle;   // --band-style
    std::optional<std::string> level;       // --level
    std::optional<std::string> lags;        // --lags
    std::optional<std::string> format;      // --format
    std::optional<std::string> series;      // --series
    bool table = false;
    bool text = false;
    bool strict = false;
    // The options passed on to autocor for a table, and the first of them
    // given (its spelling, "--csv", for the words of a usage error).
    bool csv = false;
    std::optional<std::string> column;
    std::optional<std::string> missing;
    std::optional<std::string> delimiter;
    bool decimalComma = false;
    std::string firstTableOption;
    std::vector<std::string> files;         // the arguments that are no option
};

struct Invocation {
    enum class Action { plot, help, version, usageError };
    Action action = Action::plot;
    PlotOptions options;
    std::string problem;   // usageError: what is wrong, one line
};

// The arguments after the program name.
Invocation readCommandLine(std::span<const char* const> arguments);

// The synopsis (the first lines of the help, and what a usage error shows
// after its line), the whole help text and the version text; each line
// ended by LF.
std::string_view synopsisText() noexcept;
std::string_view helpText() noexcept;
std::string_view versionText() noexcept;

}  // namespace autocor::plot
