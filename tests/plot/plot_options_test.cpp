// The command line and the settings made of it: getopt_long's forms
// (options after the file, abbreviations, --name=value, grouped letters,
// --), the faults in autocor's words, and a table of option sets with the
// status and words of the first refusal, in the order they are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plot/plot_command_line.h"
#include "plot/plot_refusal.h"
#include "plot/plot_settings.h"

namespace autocor::plot {
namespace {

// The lists start with the first real argument, with no program name in front. Taking the vector
// by value lets a test write a braced list; only the pointers go with it, since the strings are
// literals.
Invocation read(std::vector<const char*> arguments) { return readCommandLine(arguments); }

TEST(PlotCommandLine, OptionsAnywhereAndInEveryForm) {
    // In -ho the o would need a value and none follows. The result is help and no usage error only
    // because h is met first.
    const Invocation i = read({"acf.dat", "-n27", "--bands=bartlett", "--lev", ".9", "-ho"});
    EXPECT_EQ(i.action, Invocation::Action::help);   // -h ends the reading
    // The value of -o is the next argument even when it begins with a dash. After -- the same
    // shape, --x.dat, is a file.
    const Invocation j = read({"acf.dat", "-n27", "--bands=bartlett", "-o", "-lead.png", "--", "--x.dat", "-"});
    ASSERT_EQ(j.action, Invocation::Action::plot) << j.problem;
    EXPECT_EQ(j.options.points, "27");
    EXPECT_EQ(j.options.bands, "bartlett");
    EXPECT_EQ(j.options.output, "-lead.png");
    // The file given before the options comes first: files keep their order on the line.
    EXPECT_EQ(j.options.files, (std::vector<std::string>{"acf.dat", "--x.dat", "-"}));
    // The last of a value given twice; the first table option as spelled.
    const Invocation k = read({"--series", "s", "--column", "-x", "--col", "my value", "--csv", "--mi=zero"});
    // -x is taken here as the value of --column, though alone it is an unknown option; the later
    // --col then replaces it.
    EXPECT_EQ(k.options.column, "my value");
    EXPECT_EQ(k.options.missing, "zero");
    // --series stands first on the line but does not count as a table option, and the later --csv
    // does not replace --column.
    EXPECT_EQ(k.options.firstTableOption, "--column");
    // --version ends the reading as -h does, or the unknown option after it would be a usage
    // error.
    EXPECT_EQ(read({"--version", "--frobnicate"}).action, Invocation::Action::version);
}

TEST(PlotCommandLine, FaultsInAutocorsWords) {
    const struct {
        std::vector<const char*> arguments;
        // Compared whole, so any change of wording shows. --b fits both --bands and --band-style,
        // and --t both --text and --table, while --lev and --mi above each fit one option.
        const char* problem;
    } cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--b", "white"}, "ambiguous option '--b'"},
        {{"--t"}, "ambiguous option '--t'"},
        {{"-n"}, "option '-n' needs a value"},
        {{"--bands"}, "option '--bands' needs a value"},
        {{"--strict=yes"}, "option '--strict' takes no value"},
    };
    for (const auto& c : cases) {
        const Invocation i = read(c.arguments);
        EXPECT_EQ(i.action, Invocation::Action::usageError) << c.problem;
        EXPECT_EQ(i.problem, c.problem);
    }
    // Only the beginnings are held fast: the list of options and the version number can change
    // without touching this test.
    EXPECT_TRUE(helpText().starts_with(synopsisText()));
    EXPECT_TRUE(synopsisText().starts_with("usage: autocor-plot "));
    EXPECT_TRUE(versionText().starts_with("autocor-plot "));
}

// The status and words of the refusal of `arguments`; 0 and "" for none.
std::pair<int, std::string> refusalOf(std::vector<const char*> arguments) {
    const Invocation i = read(arguments);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one.
    EXPECT_EQ(i.action, Invocation::Action::plot) << i.problem;
    try {
        // The settings are dropped: here it matters only whether making them throws.
        readPlotSettings(i.options);
    } catch (const PlotRefusal& refusal) {
        // Checked for each refused row: the usage flag must be set for usageStatus and for no
        // other status.
        EXPECT_EQ(refusal.usage, refusal.status == usageStatus);
        return {refusal.status, refusal.words};
    }
    return {0, ""};
}

TEST(PlotSettings, EachRefusalWithItsStatusAndWords) {
    const struct {
        // Some rows hold two faults to fix the order of the checks: with --table, -s 1x1 and an
        // empty -o, the size is refused before the name. Others mark limits: 1234567890 would fit
        // a 32-bit int and is still refused as a count and as a lag, while -1000 and +1e3 are both
        // allowed ends of the range.
        std::vector<const char*> arguments;
        // 2 is for options that do not go together or for a second file, 1 for a value that cannot
        // be used, which includes bartlett bands without a point count.
        int status;
        const char* words;
    } cases[] = {
        {{"a.dat", "b.dat"}, 2, "one correlogram at a time, not 2"},
        {{"--series", "s", "a.dat"}, 2, "--series makes the correlogram: no FILE with it"},
        {{"--series", "s", "-n", "5"}, 2, "--series knows the point count: no -n with it"},
        {{"--series", ""}, 1, "the series needs a name (- for the standard input)"},
        {{"--strict"}, 2, "--strict is passed on to autocor: only with --series"},
        {{"--decimal-comma", "--csv"}, 2, "--decimal-comma is passed on to autocor: only with --series"},
        {{"--text", "-o", "x.png"}, 2, "--text draws on standard output, not into an image (-o)"},
        {{"--text", "-s", "800x500"}, 2, "--text takes the size of the terminal, not -s"},
        {{"--text", "--table"}, 2, "--text and --table both write to standard output: one at a time"},
        {{"--format", "csv"}, 2, "--format is the format of --table"},
        {{"-n", "0"}, 1, "the point count must be a positive whole number, not '0'"},
        {{"-n", "1234567890"}, 1, "the point count must be a positive whole number, not '1234567890'"},
        {{"-n", "2\x1b"}, 1, "the point count must be a positive whole number, not '2?'"},
        {{"--bands", "wide"}, 1, "the bands must be white, bartlett or none, not 'wide'"},
        {{"--bands", "bartlett"}, 1, "the bartlett bands need the point count: give -n"},
        {{"--text", "--band-style", "shade"}, 2, "--text draws the band's edges: --band-style line"},
        {{"--band-style", "dots"}, 1, "the band style must be line or shade, not 'dots'"},
        {{"--table", "--format", "xml"}, 1, "the table's format must be text, csv or json, not 'xml'"},
        {{"--series", "s", "--missing", "drop"}, 1, "what a missing value does must be error, skip or zero, not 'drop'"},
        {{"--level", "1"}, 1, "the level must be a number from 0 to 1, both excluded, not '1'"},
        {{"-y", "-1e999:0"}, 1, "the range must be MIN:MAX with MIN below MAX, each from -1000 to 1000, not '-1e999:0'"},
        {{"-y", "1:1"}, 1, "the range must be MIN:MAX with MIN below MAX, each from -1000 to 1000, not '1:1'"},
        {{"--lags", "4:2"}, 1, "the lags must be FROM:TO with FROM not above TO, not '4:2'"},
        {{"--lags", "1234567890:"}, 1, "the lags must be FROM:TO with FROM not above TO, not '1234567890:'"},
        {{"--lags", "-1:2"}, 1, "the lags must be FROM:TO from lag 0 up: FROM is negative, not '-1:2'"},
        {{"--lags", "2:-1"}, 1, "the lags must be FROM:TO from lag 0 up: TO is negative, not '2:-1'"},
        {{"-s", "199x500"}, 1, "the size must be WIDTHxHEIGHT with each side from 200 to 5000 pixels, not '199x500'"},
        {{"-s", "0800x0500x1"}, 1, "the size must be WIDTHxHEIGHT with each side from 200 to 5000 pixels, not '0800x0500x1'"},
        {{"-o", ""}, 1, "the image needs a name"},
        {{"-o", ".png/x"}, 1, "the image must be named .png, .svg or .pdf, not '.png/x'"},
        // Accepted.
        {{"-s", "0200x05000", "-o", "a.b/C.PnG", "-y", "-1000:+1e3", "--lags", "02:"}, 0, ""},
        {{"--table", "-s", "1x1", "-o", ""}, 1, "the size must be WIDTHxHEIGHT with each side from 200 to 5000 pixels, not '1x1'"},
        {{"--table", "-s", "1x1"}, 0, ""},   // no image: the size is not looked at
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf(c.arguments), (std::pair<int, std::string>{c.status, c.words})) << c.words;
    }
}

TEST(PlotSettings, WhatTheOptionsAsk) {
    const Invocation i = read({"--series", "-", "--strict", "--decimal-comma", "--delimiter", "|", "--missing",
                               "error", "--column", "Wert", "--table", "--format", "json", "--level", ".99"});
    const PlotSettings s = readPlotSettings(i.options);
    // The order is fixed and not that of the command line, where --decimal-comma came second and
    // --column after --missing. --csv is passed on though it was not typed, and each value is
    // joined to its name by =.
    EXPECT_EQ(s.autocorOptions, (std::vector<std::string>{"--strict", "--csv", "--column=Wert", "--missing=error",
                                                          "--delimiter=|", "--decimal-comma"}));
    EXPECT_EQ(s.bands, Bands::white);   // --series knows the point count
    EXPECT_EQ(s.tableFormat, TableFormat::json);
    EXPECT_FALSE(s.image.has_value());
    // The level keeps its spelling: .99 gains no leading 0.
    EXPECT_EQ(s.level.text, ".99");
    // The Invocation is a temporary that ends with this statement, so the settings must not refer
    // into it.
    const PlotSettings t = readPlotSettings(read({"--text"}).options);
    EXPECT_EQ(t.bandStyle, BandStyle::line);
    // Neither -n nor --series gives a point count here, so there are no bands, where --series
    // above had white ones by default.
    EXPECT_EQ(t.bands, Bands::none);
    const PlotSettings d = readPlotSettings(read({"-n", "64"}).options);
    // ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(d.image.has_value());
    EXPECT_EQ(d.image->name, "autograf.png");
    EXPECT_EQ(d.image->width, 800);
    EXPECT_EQ(d.input, "autograf.dat");
    // The default style depends on the output: shade for an image, line for --text.
    EXPECT_EQ(d.bandStyle, BandStyle::shade);
}

TEST(TextSize, FromTheEnvironmentTheTerminalOrTheDefault) {
    const struct {
        const char* columns;
        const char* lines;
        // Asked for each side apart, after the environment: with COLUMNS 100 and a terminal of 70
        // x 20, the width is 100 and the height comes from the terminal's 20 lines. A variable
        // that is no plain positive number counts as unset.
        std::optional<TextSize> terminal;
        // The picture's size, not the terminal's: one line is left free, so 20 lines give 19 rows.
        // Either side is cut to 1000, as 5000 shows.
        int width, height;
    } cases[] = {
        {"50", "20", std::nullopt, 50, 19},
        {nullptr, nullptr, std::nullopt, 79, 24},
        {"x", "0", std::nullopt, 79, 24},
        {"080", nullptr, std::nullopt, 79, 24},   // no leading 0
        {nullptr, nullptr, TextSize{70, 20}, 70, 19},
        {"100", nullptr, TextSize{70, 20}, 100, 19},
        {"5000", "5000", std::nullopt, 1000, 1000},
    };
    for (const auto& c : cases) {
        const TextSize size = textSize(c.columns, c.lines, c.terminal);
        EXPECT_EQ(size.columns, c.width);
        EXPECT_EQ(size.rows, c.height);
    }
    // Caught by hand and not with EXPECT_THROW, because the words are checked too; ADD_FAILURE
    // reports a call that returns.
    try {
        // Too small a size is refused where too large a one is cut down. The message gives the
        // rows left for the picture, 10 - 1 = 9.
        textSize("30", "10", std::nullopt);
        ADD_FAILURE() << "a terminal of 30 x 9";
    } catch (const PlotRefusal& refusal) {
        EXPECT_EQ(refusal.words, "the terminal is too small for the picture: 30x9, at least 40x12");
    }
}

}  // namespace
}  // namespace autocor::plot
