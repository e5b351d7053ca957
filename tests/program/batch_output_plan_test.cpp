// How a batch run reaches its files, from which files its names stand for:
// through a standard stream, and refused when the output is the input.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "program/output_plan.h"

namespace autocor {
namespace {

using host::FileIdentity;
using Stream = std::optional<StandardStream>;

// Checks planOutput by tables: from the batch settings and the identities of the files it works
// out the stream to write through, the stream to read through, whether the output shares standard
// output, and whether it is the input. No file is opened. The identities are made up here, so two
// places hold one file just when they are given the same constant. The first test varies the
// output and all the identities; the second holds the identities still and varies the input's
// name.
constexpr FileIdentity series{1, 10, true};      // a regular file
constexpr FileIdentity results{1, 11, true};     // another one
constexpr FileIdentity errors{1, 12, true};      // a third
// With false in the last place an equal identity is no clash: pipe as both input and output
// expects sameAsInput false, while series in both places expects true.
constexpr FileIdentity pipe{9, 500, false};      // a pipe or a terminal
constexpr FileIdentity device{2, 3, false};      // /dev/null, say
constexpr Stream none;
constexpr Stream out = StandardStream::output;
constexpr Stream err = StandardStream::error;

TEST(BatchOutputPlanTest, WhenTheOutputIsAStandardStreamOrTheInput) {
    const struct {
        const char* what;
        std::optional<std::string> output;   // --output
        // An identity left empty is expected to match no file: an output not there yet finds
        // neither results nor errors behind the standard streams.
        std::optional<FileIdentity> input, outputFile, standardOutput, standardError;
        // Given to planOutput as a fact beside the name's text. Only "-" is expected to mean
        // standard output with none here.
        Stream named;                        // the stream the output's name stands for
        // A named stream wins. Without one the output's identity is held against standard output,
        // then standard error, so results in all three places gives out.
        Stream through;
        // Sharing goes by the file as well as the stream: /dev/stderr is written through err, yet
        // shares when both streams are results.
        bool sharesStandardOutput, sameAsInput;
    } cases[] = {
        {"two files", "g.txt", series, results, pipe, pipe, none, none, false, false},
        {"an output not there yet", "new.txt", series, std::nullopt, results, errors, none, none, false, false},
        {"no standard streams", "g.txt", series, results, std::nullopt, std::nullopt, none, none, false, false},
        {"no input there", "g.txt", std::nullopt, results, pipe, pipe, none, none, false, false},
        {"the output file is standard output", "out.txt", series, results, results, pipe, none, out, true, false},
        {"the default name is standard output", std::nullopt, series, results, results, pipe, none, out, true,
         false},
        {"the output file is standard error", "e.txt", series, errors, pipe, errors, none, err, false, false},
        {"the default name is standard error", std::nullopt, series, errors, pipe, errors, none, err, false,
         false},
        {"both streams are the output file: standard output first", "f.txt", series, results, results, results,
         none, out, true, false},
        {"the name of standard error, whatever its file", "/dev/stderr", series, results, results, results, err,
         err, true, false},
        {"the name of standard output, whatever its file", "/dev/fd/1", series, errors, pipe, errors, out, out,
         true, false},
        {"'-' is standard output, whatever it is", "-", series, std::nullopt, std::nullopt, std::nullopt, none, out,
         true, false},
        {"'-' into a pipe", "-", series, pipe, pipe, pipe, out, out, true, false},
        {"the output is the input", "same.txt", series, series, pipe, pipe, none, none, false, true},
        {"the default output is the input", std::nullopt, series, series, pipe, pipe, none, none, false, true},
        {"standard output is the input", "/dev/stdout", series, series, series, pipe, out, out, true, true},
        {"standard error is the input", "/dev/stderr", series, series, pipe, series, err, err, false, true},
        {"a device both ways is no loss", "/dev/null", device, device, pipe, pipe, none, none, false, false},
        {"a pipe both ways is no loss", "/dev/fd/1", pipe, pipe, pipe, pipe, out, out, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BatchSettings settings;
        settings.countAll = true;
        // The command line refuses "-" as the output unless --quiet is given, so the rows with "-"
        // need this.
        settings.quiet = true;
        settings.output = c.output;
        // The order matters, as swapped arguments of one type still compile: input, output,
        // standard output, standard error, then the stream named by the input and the one named by
        // the output.
        BatchFileIdentities files{c.input, c.outputFile, c.standardOutput, c.standardError, none, c.named};
        const OutputPlan plan = planOutput(settings, files);
        EXPECT_EQ(plan.writtenThrough, c.through);
        EXPECT_EQ(plan.sharesStandardOutput, c.sharesStandardOutput);
        EXPECT_EQ(plan.sameAsInput, c.sameAsInput);
    }
}

// The name decides, not the stream's usual direction: /proc/self/fd/1 as the input is read through
// standard output. "-" means standard input here even with no stream named.
TEST(BatchOutputPlanTest, TheInputIsReadThroughTheStreamItNames) {
    const struct {
        const char* what;
        std::optional<std::string> input;   // --input
        Stream named;
        Stream through;
    } cases[] = {
        {"the default name", std::nullopt, none, none},
        {"a file", "s.txt", none, none},
        {"'-'", "-", none, StandardStream::input},
        {"/dev/stdin", "/dev/stdin", StandardStream::input, StandardStream::input},
        {"a name of standard output", "/proc/self/fd/1", out, out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BatchSettings settings;
        settings.countAll = true;
        settings.input = c.input;
        BatchFileIdentities files{series, results, pipe, pipe, c.named, none};
        EXPECT_EQ(planOutput(settings, files).readThrough, c.through);
    }
}

}  // namespace
}  // namespace autocor
