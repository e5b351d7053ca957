// How a batch run writes its output, from which files its names stand for:
// through the standard output, and refused when the output is the input.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "program/output_plan.h"

namespace autocor {
namespace {

using host::FileIdentity;

constexpr FileIdentity series{1, 10, true};      // a regular file
constexpr FileIdentity results{1, 11, true};     // another one
constexpr FileIdentity pipe{9, 500, false};      // a pipe or a terminal
constexpr FileIdentity device{2, 3, false};      // /dev/null, say

TEST(BatchOutputPlanTest, WhenTheOutputIsTheStandardOutputOrTheInput) {
    const struct {
        const char* what;
        std::optional<std::string> output;   // --output
        std::optional<FileIdentity> input, outputFile, standardOutput;
        bool throughStandardOutput, sameAsInput;
    } cases[] = {
        {"two files", "g.txt", series, results, pipe, false, false},
        {"an output not there yet", "new.txt", series, std::nullopt, results, false, false},
        {"no standard output", "g.txt", series, results, std::nullopt, false, false},
        {"no input there", "g.txt", std::nullopt, results, pipe, false, false},
        {"the output file is standard output", "/dev/stdout", series, results, results, true, false},
        {"the output pipe is standard output", "/dev/fd/1", series, pipe, pipe, true, false},
        {"the default name is standard output", std::nullopt, series, results, results, true, false},
        {"'-' is standard output, whatever it is", "-", series, std::nullopt, std::nullopt, true, false},
        {"'-' into a pipe", "-", series, pipe, pipe, true, false},
        {"the output is the input", "same.txt", series, series, pipe, false, true},
        {"the default output is the input", std::nullopt, series, series, pipe, false, true},
        {"standard output is the input", "/dev/stdout", series, series, series, true, true},
        {"'-' and standard output is the input", "-", series, series, series, true, true},
        {"a device both ways is no loss", "/dev/null", device, device, pipe, false, false},
        {"a pipe both ways is no loss", "/dev/fd/1", pipe, pipe, pipe, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BatchSettings settings;
        settings.countAll = true;
        settings.quiet = true;
        settings.output = c.output;
        const OutputPlan plan = planOutput(settings, BatchFileIdentities{c.input, c.outputFile, c.standardOutput});
        EXPECT_EQ(plan.throughStandardOutput, c.throughStandardOutput);
        EXPECT_EQ(plan.sameAsInput, c.sameAsInput);
    }
}

}  // namespace
}  // namespace autocor
