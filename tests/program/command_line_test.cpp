// The command line: every form of the options, in order, and every fault.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "program/command_line.h"

namespace autocor {
namespace {

using Action = Invocation::Action;

// Checks parseCommandLine by tables of arguments, given without the program's name. Each row is
// parsed afresh into an Invocation, which holds the action chosen, the batch settings read so far
// and, for a usage error, the one line that tells the problem. The tests come in pairs, the
// accepted forms and then the faults, first for the basic options, then for the batch options and
// the table options; the last test holds the usage text to the same options.
Invocation parse(std::vector<const char*> arguments) { return parseCommandLine(arguments); }

// Giving --count chooses the batch run, not what its text holds: "--count=" is a batch with an
// empty count, while no arguments at all, or "--" alone, start the dialogue. The text is kept as
// written, cut at the first '=' only, so "--count=a=b" gives "a=b". A long name may be shortened
// while it fits one option. Help ends the reading even inside a group of letters: "-hn4" leaves
// countText empty, but "-n 4 --help" keeps the "4" already read.
TEST(CommandLineTest, FormsOfTheOptions) {
    const struct {
        std::vector<const char*> arguments;
        Action action;
        std::string countText;
    } cases[] = {
        {{}, Action::dialogue, ""},
        {{"--"}, Action::dialogue, ""},
        {{"--count", "4"}, Action::batch, "4"},
        {{"--count=4"}, Action::batch, "4"},
        {{"--count="}, Action::batch, ""},
        {{"--count", ""}, Action::batch, ""},
        {{"--count=a=b"}, Action::batch, "a=b"},
        {{"--cou", "4"}, Action::batch, "4"},
        {{"--cou=4"}, Action::batch, "4"},
        {{"-n", "4"}, Action::batch, "4"},
        {{"-n4"}, Action::batch, "4"},
        {{"-n", "-1"}, Action::batch, "-1"},           // a value is taken whatever it is
        {{"--count", "--help"}, Action::batch, "--help"},
        {{"-n", "--"}, Action::batch, "--"},
        {{"-n", "9", "--count", "4"}, Action::batch, "4"},   // the later one counts
        {{"-n", "4", "--"}, Action::batch, "4"},
        {{"--help"}, Action::help, ""},
        {{"-h"}, Action::help, ""},
        {{"--he"}, Action::help, ""},
        {{"--version"}, Action::version, ""},
        {{"--v"}, Action::version, ""},
        {{"-n", "4", "--help"}, Action::help, "4"},
        {{"--help", "--bogus"}, Action::help, ""},      // the reading ends at --help
        {{"--version", "stray"}, Action::version, ""},
        {{"-hn4"}, Action::help, ""},
        {{"--all", "--input", "x", "--output", "y", "--strict"}, Action::batch, ""},
    };
    for (const auto& c : cases) {
        const Invocation invocation = parse(c.arguments);
        std::string shown;
        // The rows have no names, so the arguments themselves label a failure; the quotes make an
        // empty one visible as ''.
        for (const char* a : c.arguments) shown += std::string(" '") + a + "'";
        // When a good row is refused, the problem text says why.
        EXPECT_EQ(invocation.action, c.action) << shown << ": " << invocation.problem;
        EXPECT_EQ(invocation.batch.countText, c.countText) << shown;
    }
}

// A fault names the option in full even when it was shortened, so "--cou" is reported as
// '--count', while "-n" stays '-n'. A longer word is no short form: "--counts" is unknown. Options
// are read from left to right and the first fault wins, so "--bogus --help" is an error although
// "--help --bogus" is help. After "--" everything is a plain argument, even "-n", and no plain
// argument is accepted.
TEST(CommandLineTest, FaultsAreUsageErrorsWithOneLine) {
    const struct {
        std::vector<const char*> arguments;
        std::string problem;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--counts", "4"}, "unknown option '--counts'"},
        {{"--=4"}, "unknown option '--'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-n4", "-z"}, "unknown option '-z'"},
        {{"--count"}, "option '--count' needs a value"},
        {{"--cou"}, "option '--count' needs a value"},
        {{"--co", "4"}, "ambiguous option '--co'"},   // --count, --column
        {{"--c=4"}, "ambiguous option '--c'"},
        {{"-n"}, "option '-n' needs a value"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{"--version="}, "option '--version' takes no value"},
        {{"4"}, "unexpected argument '4'"},
        {{"-"}, "unexpected argument '-'"},
        {{"-n", "4", "5"}, "unexpected argument '5'"},
        {{"--", "-n", "4"}, "unexpected argument '-n'"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},   // the first fault ends the reading
    };
    for (const auto& c : cases) {
        const Invocation invocation = parse(c.arguments);
        EXPECT_EQ(invocation.action, Action::usageError) << c.problem;
        EXPECT_EQ(invocation.problem, c.problem);
        // The check above only compares with the table; this one also holds the table's own texts
        // to a single line.
        EXPECT_EQ(invocation.problem.find('\n'), std::string::npos);
    }
}

// What an option needs is judged once all are read, so "-i x" may come before "-n 4", and "-o -"
// before the "-q" that allows it. In a group of letters, one that takes a value uses the rest of
// the group, as in "-ix.csv", or else the next argument, as in "-ai a".
TEST(CommandLineTest, TheBatchOptionsInEveryForm) {
    const struct {
        std::vector<const char*> arguments;
        bool countAll;
        // An empty optional means the option was not given, and the settings must keep it so
        // rather than fill in a default name.
        std::optional<std::string> input, output;
        bool strict;
        // The default lets the rows that don't ask for quiet leave out the last value.
        bool quiet = false;
    } cases[] = {
        {{"-a"}, true, {}, {}, false},
        {{"--all"}, true, {}, {}, false},
        {{"--al"}, true, {}, {}, false},
        {{"-n4", "-i", "x.csv"}, false, "x.csv", {}, false},
        {{"-n4", "-ix.csv"}, false, "x.csv", {}, false},
        {{"-n4", "--input=x.csv"}, false, "x.csv", {}, false},
        {{"-n4", "--inp", "-"}, false, "-", {}, false},
        {{"-n4", "-i", "--strict"}, false, "--strict", {}, false},   // a value whatever it is
        {{"-ai", "a", "-i", "b"}, true, "b", {}, false},             // the later one counts
        {{"-ao", "out.txt"}, true, {}, "out.txt", false},
        {{"-a", "--output=Out Dir/r.txt"}, true, {}, "Out Dir/r.txt", false},
        {{"-a", "--str"}, true, {}, {}, true},
        {{"--strict", "-a", "--strict"}, true, {}, {}, true},
        {{"-i", "x", "-o", "y", "--strict", "-n", "4"}, false, "x", "y", true},   // before the count, too
        {{"-aq"}, true, {}, {}, false, true},
        {{"-n4", "--quiet"}, false, {}, {}, false, true},
        {{"-n4", "--qu", "-o", "-"}, false, {}, "-", false, true},   // --quiet frees standard output
        {{"-o", "-", "-q", "-a"}, true, {}, "-", false, true},       // in any order
    };
    for (const auto& c : cases) {
        const Invocation invocation = parse(c.arguments);
        SCOPED_TRACE(invocation.problem);
        // ASSERT leaves the whole test, so the rows after a refused one are not tried.
        ASSERT_EQ(invocation.action, Action::batch) << c.arguments.front();
        EXPECT_EQ(invocation.batch.countAll, c.countAll);
        EXPECT_EQ(invocation.batch.input, c.input);
        EXPECT_EQ(invocation.batch.output, c.output);
        EXPECT_EQ(invocation.batch.strict, c.strict);
        EXPECT_EQ(invocation.batch.quiet, c.quiet);
    }
}

// Covers faults of combination as well as of form. Which option is named doesn't follow the order
// typed: "--all" and "--count" are told in the same words either way round, and "-q -o -" without
// a count names '--output', though "-q" came first.
TEST(CommandLineTest, TheBatchOptionsFaults) {
    const struct {
        std::vector<const char*> arguments;
        std::string problem;
    } cases[] = {
        {{"-a", "-n", "4"}, "options '--all' and '--count' exclude each other"},
        {{"--count=4", "--all"}, "options '--all' and '--count' exclude each other"},
        {{"--input", "x"}, "option '--input' needs '--count' or '--all'"},
        {{"-o", "x"}, "option '--output' needs '--count' or '--all'"},
        {{"--strict"}, "option '--strict' needs '--count' or '--all'"},
        {{"-a", "-o", "-"},
         "option '--output' needs a file name: standard output holds the result lines unless --quiet is given"},
        {{"--quiet"}, "option '--quiet' needs '--count' or '--all'"},
        {{"-q", "-o", "-"}, "option '--output' needs '--count' or '--all'"},
        {{"-a", "--quiet=1"}, "option '--quiet' takes no value"},
        {{"-a", "-i"}, "option '-i' needs a value"},
        {{"-a", "--input"}, "option '--input' needs a value"},
        {{"-a", "--out"}, "option '--output' needs a value"},
        {{"--all=yes"}, "option '--all' takes no value"},
        {{"-a", "--strict=1"}, "option '--strict' takes no value"},
        {{"-a", "--stricter"}, "unknown option '--stricter'"},
        {{"-a", "x.csv"}, "unexpected argument 'x.csv'"},
        {{"-a", "-i", "x", "--", "y"}, "unexpected argument 'y'"},
    };
    for (const auto& c : cases) {
        const Invocation invocation = parse(c.arguments);
        EXPECT_EQ(invocation.action, Action::usageError) << c.problem;
        EXPECT_EQ(invocation.problem, c.problem);
    }
}

// Options of the table may come before --csv, and the later of two values counts: "--missing=zero
// --missing error" ends as refuse, which is also the value when --missing is absent.
TEST(CommandLineTest, TheTableOptions) {
    const struct {
        std::vector<const char*> arguments;
        std::string column;
        // 0 means that no delimiter was given, also with --decimal-comma alone. A tab can be
        // written as the word "tab", as a backslash and a t, or as the character itself.
        char delimiter;
        bool decimalComma;
        MissingValues missing;
    } cases[] = {
        {{"-a", "--csv"}, "", 0, false, MissingValues::refuse},
        {{"--column", "value", "--csv", "-n", "4"}, "value", 0, false, MissingValues::refuse},   // before --csv too
        {{"-a", "--csv", "--column=2", "--column", "x y"}, "x y", 0, false, MissingValues::refuse},
        {{"-a", "--csv", "--missing", "skip"}, "", 0, false, MissingValues::skip},
        {{"-a", "--csv", "--missing=zero", "--missing", "error"}, "", 0, false, MissingValues::refuse},
        {{"-a", "--csv", "--delimiter", ";"}, "", ';', false, MissingValues::refuse},
        {{"-a", "--csv", "--delimiter", "tab"}, "", '\t', false, MissingValues::refuse},
        {{"-a", "--csv", "--delimiter", "\\t"}, "", '\t', false, MissingValues::refuse},
        {{"-a", "--csv", "--delimiter", "\t"}, "", '\t', false, MissingValues::refuse},
        {{"-a", "--csv", "--delimiter", " "}, "", ' ', false, MissingValues::refuse},
        {{"-a", "--csv", "--decimal-comma", "--delimiter", ";"}, "", ';', true, MissingValues::refuse},
        {{"-a", "--csv", "--dec"}, "", 0, true, MissingValues::refuse},
    };
    for (const auto& c : cases) {
        const Invocation invocation = parse(c.arguments);
        ASSERT_EQ(invocation.action, Action::batch) << invocation.problem;
        // Must stop the test here, since the lines below reach through the optional.
        ASSERT_TRUE(invocation.batch.table.has_value());
        EXPECT_EQ(invocation.batch.table->column, c.column);
        EXPECT_EQ(invocation.batch.table->delimiter, c.delimiter);
        EXPECT_EQ(invocation.batch.table->decimalComma, c.decimalComma);
        EXPECT_EQ(invocation.batch.table->missing, c.missing);
    }
    // Without --csv the table stays empty, which sets a plain input apart from a table with
    // default settings.
    EXPECT_FALSE(parse({"-a"}).batch.table.has_value());
}

// The lack of a count or --all is told for '--csv' even when --column is there too. Column numbers
// start at 1, so "00" is refused like an empty name. A delimiter must be one character that can't
// be part of a number, a quote or a line end, hence no '.' or 'e'. With --decimal-comma a ',' is
// refused as well, since "1,5" could then be one number or two fields.
TEST(CommandLineTest, TheTableOptionsFaults) {
    const struct {
        std::vector<const char*> arguments;
        std::string problem;
    } cases[] = {
        {{"--csv"}, "option '--csv' needs '--count' or '--all'"},
        {{"--csv", "--column", "x"}, "option '--csv' needs '--count' or '--all'"},
        {{"-a", "--column", "x"}, "option '--column' needs '--csv'"},
        {{"-a", "--decimal-comma", "--missing", "skip"}, "option '--decimal-comma' needs '--csv'"},
        {{"-n4", "--delimiter", ";"}, "option '--delimiter' needs '--csv'"},
        {{"-a", "--csv", "--missing", "drop"}, "option '--missing' takes 'error', 'skip' or 'zero', not 'drop'"},
        {{"-a", "--csv", "--missing"}, "option '--missing' needs a value"},
        {{"-a", "--csv", "--column", ""}, "option '--column' takes a header name or a column number from 1"},
        {{"-a", "--csv", "--column", "00"}, "option '--column' takes a header name or a column number from 1"},
        {{"-a", "--csv", "--delimiter", ";;"}, "option '--delimiter' takes one character ('tab' for a tab), not ';;'"},
        {{"-a", "--csv", "--delimiter", ""}, "option '--delimiter' takes one character ('tab' for a tab), not ''"},
        {{"-a", "--csv", "--delimiter", "."}, "option '--delimiter' cannot be '.': it belongs to numbers, quotes or line ends"},
        {{"-a", "--csv", "--delimiter", "\""}, "option '--delimiter' cannot be '\"': it belongs to numbers, quotes or line ends"},
        {{"-a", "--csv", "--delimiter", "e"}, "option '--delimiter' cannot be 'e': it belongs to numbers, quotes or line ends"},
        {{"-a", "--csv", "--decimal-comma", "--delimiter", ","}, "options '--decimal-comma' and '--delimiter ,' exclude each other"},
        {{"-a", "--csv=1"}, "option '--csv' takes no value"},
    };
    for (const auto& c : cases) {
        const Invocation invocation = parse(c.arguments);
        EXPECT_EQ(invocation.action, Action::usageError) << c.problem;
        EXPECT_EQ(invocation.problem, c.problem);
    }
}

// The list is kept by hand, so a new option is checked only once it is added here. Most entries
// hold the short form, the long form and the value's word in one string, so a change of layout in
// the usage text fails too.
TEST(CommandLineTest, TheUsageTextNamesEveryOption) {
    const std::string_view usage = usageText();
    for (const char* option : {"-n, --count TEXT", "-a, --all", "-i, --input FILE", "-o, --output FILE", "--strict",
                               "-q, --quiet", "-h, --help", "--version", "65", "the input file", "--csv",
                               "--column NAME|N", "--missing error|skip|zero", "--delimiter C",
                               "--decimal-comma"}) {
        EXPECT_NE(usage.find(option), std::string_view::npos) << option;
    }
    EXPECT_TRUE(usage.starts_with("Usage: autocor"));
    EXPECT_TRUE(usage.ends_with("\n"));
}

}  // namespace
}  // namespace autocor
