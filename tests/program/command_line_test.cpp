// The command line: every form of the options, in order, and every fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/command_line.h"

namespace autocor {
namespace {

using Action = Invocation::Action;

Invocation parse(std::vector<const char*> arguments) { return parseCommandLine(arguments); }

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
        {{"--co", "4"}, Action::batch, "4"},
        {{"--c=4"}, Action::batch, "4"},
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
    };
    for (const auto& c : cases) {
        const Invocation invocation = parse(c.arguments);
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(" '") + a + "'";
        EXPECT_EQ(invocation.action, c.action) << shown << ": " << invocation.problem;
        EXPECT_EQ(invocation.batch.countText, c.countText) << shown;
    }
}

TEST(CommandLineTest, FaultsAreUsageErrorsWithOneLine) {
    const struct {
        std::vector<const char*> arguments;
        std::string problem;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--counts", "4"}, "unknown option '--counts'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-n4", "-q"}, "unknown option '-q'"},
        {{"--count"}, "option '--count' needs a value"},
        {{"--co"}, "option '--count' needs a value"},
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
        EXPECT_EQ(invocation.problem.find('\n'), std::string::npos);
    }
}

TEST(CommandLineTest, TheUsageTextNamesEveryOption) {
    const std::string_view usage = usageText();
    for (const char* option : {"-n, --count TEXT", "-h, --help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string_view::npos) << option;
    }
    EXPECT_TRUE(usage.starts_with("Usage: autocor"));
    EXPECT_TRUE(usage.ends_with("\n"));
}

}  // namespace
}  // namespace autocor
