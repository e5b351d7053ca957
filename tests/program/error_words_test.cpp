// The words of a batch run: the line after each report, for the failures a
// whole run reaches only with a faulty host, and the warnings' texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "analysis/locations.h"
#include "program/analysis_run.h"
#include "program/error_words.h"

namespace autocor {
namespace {

// Compares whole lines of text with what failureWords makes from a failure and the facts of its
// run, and with what the zero-field warnings say. A test builds the failure with failureAt, gives
// it a cause where a file or field is to blame, and passes it on with the plain names from facts()
// or a copy changed for the case. The code, location and cause choose the sentence, and the facts
// fill in names, counts, samples and link targets. No file is opened: the errno values are handed
// in as plain numbers, so failures of the host need no faulty host.
RunFacts facts() {
    RunFacts facts;
    facts.input = "in.csv";
    facts.output = "out.txt";
    return facts;
}

// The true marks the failure as located. Leaving out the cause gives an empty one, which names no
// file, so the words then rest on code and location: "out of memory" stands without a file name.
RunFailure failureAt(ErrorCode code, Location location, FailureCause cause = {}) {
    return RunFailure{code, location, true, cause};
}

const FailureCause input = FailureCause::ofDataFile(inputFileNumber);
const FailureCause output = FailureCause::ofDataFile(outputFileNumber);
// An errno given here takes the place of the code's own text: diskFull with EFBIG reads "File too
// large", while diskFull with the plain output cause reads "No space left on device".
FailureCause inputErrno(int error) { return FailureCause::ofDataFile(inputFileNumber, error); }
FailureCause outputErrno(int error) { return FailureCause::ofDataFile(outputFileNumber, error); }
// An error of 0 means that no errno is known, so diskFull with 0 falls back to the code's own
// text.
FailureCause standardOutput(int error) { return FailureCause::ofStandardOutput(error); }

TEST(FailureWords, EachFailureSaysItsFileAndCause) {
    // One code can need different words by location and cause. Overflow is a range message at
    // varianceSum, "a number without text" at showSum on standard output, and a numbered device
    // failure at writeCorrelation. The sigma row's point count of 0 comes from the untouched state
    // in facts().
    const struct {
        ErrorCode code;
        Location location;
        FailureCause cause;
        const char* words;
    } cases[] = {
        {code::deviceIoError, loc::readNumber, inputErrno(EIO), "in.csv: Input/output error"},
        {code::deviceIoError, loc::readNumber, input,
         "in.csv: Input/output error"},                             // no errno: the code's own
        {code::outOfMemory, loc::readNumber, {}, "out of memory"},  // memory the host could not give
        {code::outOfMemory, loc::readNumber, inputErrno(ENOMEM), "out of memory"},
        {code::outOfMemory, loc::showSum, {}, "out of memory"},
        {code::tooManyFiles, loc::openInput, inputErrno(EMFILE), "in.csv: Too many open files"},
        {code::pathNotFound, loc::openInput, input, "in.csv: No such file or directory"},
        {code::badFileName, loc::openInput, input, "the file name is empty"},
        {code::outOfTextSpace, loc::openOutput, output, "out.txt: no room left for the file's record"},
        {code::writeProtected, loc::openOutput, outputErrno(EROFS), "out.txt: Read-only file system"},
        {code::diskFull, loc::endLine, output, "out.txt: No space left on device"},
        {code::diskFull, loc::writeZone, outputErrno(EFBIG), "out.txt: File too large"},
        {code::deviceFault, loc::writeLag, outputErrno(EBADF), "out.txt: Bad file descriptor"},
        {code::overflow, loc::writeCorrelation, output, "out.txt: a system or device failure (error 6)"},
        // The file is the one the cause names, wherever the failure was reported.
        {code::fileNotFound, loc::openInput, outputErrno(ENOENT), "out.txt: No such file or directory"},
        {code::diskFull, loc::showMean, standardOutput(0), "standard output: No space left on device"},
        {code::deviceIoError, loc::showSigma, standardOutput(EIO), "standard output: Input/output error"},
        {code::overflow, loc::showSum, standardOutput(0), "a number without text"},
        {code::diskFull, loc::outsideTheRun, standardOutput(ENOSPC),
         "standard output: No space left on device"},
        {code::outOfMemory, loc::outsideTheRun, {}, "out of memory"},
        {code::deviceFault, loc::outsideTheRun, {}, "a failure of the host"},
        {code::overflow,
         loc::lagProductSum,
         {},
         "the sum of products of lag 0 is beyond the range of a single"},
        {code::overflow, loc::varianceSum, {}, "the variance is beyond the range of a single"},
        {code::illegalArgument,
         loc::sigma,
         {},
         "the sigma is the square root of a negative number (the point count is 0)"},
    };
    // The rows have no names, so the code and location are printed to tell which one failed.
    for (const auto& c : cases) {
        EXPECT_EQ(failureWords(failureAt(c.code, c.location, c.cause), facts()), c.words)
            << c.code << " at " << c.location;
    }
}

TEST(FailureWords, CountsAndFieldsAreShownAsTheRunHadThem) {
    // A copy, since the shared cause must stay without a limit. The limit is what turns a plain
    // "out of memory" at readNumber into the message about the file's length.
    FailureCause tooLong = input;
    tooLong.limitPassed = 4194048;
    EXPECT_EQ(failureWords(failureAt(code::outOfMemory, loc::readNumber, tooLong), facts()),
              "in.csv is too long to be counted in memory (more than 4194048 bytes)");

    RunFacts read = facts();
    // The indices start at 0, so failing at index 1 means one number was held. A last index of 0.5
    // admits index 0 alone, so one was asked for.
    read.state.index = 1;
    read.state.lastIndex = 0.5f;  // a count of 1.5 reads one point
    EXPECT_EQ(failureWords(failureAt(code::inputPastEnd, loc::readNumber, input), read),
              "in.csv holds 1 number; 1 was asked for");
    // The field a value came from is the failure's cause: a file's by its
    // number, a table's by its line and column.
    const FailureCause field = FailureCause::ofField(inputFileNumber, 12, 0, "9e99\x1b[2J");
    EXPECT_EQ(failureWords(failureAt(code::overflow, loc::storeSample, field), facts()),
              "in.csv: field 12 \"9e99\\x1b[2J\" is beyond the range of a single");
    RunFacts table = facts();
    table.tableColumn = "value";
    const FailureCause point = FailureCause::ofField(inputFileNumber, 3, 9, "1e39");
    EXPECT_EQ(failureWords(failureAt(code::overflow, loc::storeSample, point), table),
              "in.csv: line 9, column value: \"1e39\" is beyond the range of a single");
    // The cause keeps at most 255 characters of a field: 300 go in, the first 255 come back.
    const std::string longText(300, '7');
    EXPECT_EQ(FailureCause::ofField(inputFileNumber, 1, 0, longText).field(), longText.substr(0, 255));
    RunFacts count = facts();
    // The count's text has quotes of its own; the words put another pair around it and a backslash
    // before each inner one. It comes from the facts, as this failure has no cause.
    count.countText = "\"1e99\"";
    EXPECT_EQ(failureWords(failureAt(code::overflow, loc::setPointCount), count),
              "the point count \"\\\"1e99\\\"\" is beyond the range of a single");
}

// A variance of 0: no point read, a variance below the smallest single, a
// constant series, from the samples as the series' array holds them; a link
// to nothing names its target.
TEST(FailureWords, WhatAVarianceOf0AndALinkToNothingMean) {
    // A count of .5 gives a last index of -.5, below index 0, so no sample is read.
    RunFacts none = facts();
    none.state.pointCount = 0.5f;
    none.state.lastIndex = -0.5f;
    // The first two values differ, but their deviations of about 5e-31 have squares near 2.5e-61,
    // far below the smallest single of about 1.4e-45, so the variance becomes 0.
    const float differ[] = {1e-30f, 2e-30f, 0};
    const float same[] = {3, 3, 7};   // the third is beyond the two the loop read
    RunFacts tiny = facts();
    tiny.state.lastIndex = 1;
    tiny.samples = differ;
    RunFacts constant = facts();
    // A last index of 1.5 admits indices 0 and 1. Rounding it up would take in the 7, and the
    // series would no longer look constant.
    constant.state.lastIndex = 1.5f;
    constant.samples = same;
    // One failure serves all three cases, so the different words can come from the facts alone.
    const RunFailure zeroVariance = failureAt(code::divisionByZero, loc::correlation);
    EXPECT_EQ(failureWords(zeroVariance, none),
              "no point was read, so the variance is 0 (the point count is .5)");
    EXPECT_EQ(failureWords(zeroVariance, tiny),
              "the variance is too small for a single (it is 0, though the series is not constant)");
    EXPECT_EQ(failureWords(zeroVariance, constant), "the series is constant (its variance is 0)");
    EXPECT_EQ(samplesRead(constant.state, constant.samples), 2u);
    EXPECT_EQ(samplesRead(none.state, differ), 0u);

    // Both links are set at once, so the words must pick the target that belongs to the file named
    // by the cause.
    RunFacts links = facts();
    links.inputLink = "nodir/y";
    links.outputLink = "nodir/x";
    EXPECT_EQ(failureWords(failureAt(code::pathNotFound, loc::openOutput, outputErrno(ENOENT)), links),
              "out.txt: the link's target nodir/x cannot be created: No such file or directory");
    EXPECT_EQ(failureWords(failureAt(code::fileNotFound, loc::openInput, inputErrno(ENOENT)), links),
              "in.csv: the link's target nodir/y cannot be opened: No such file or directory");
    // The same failure without a link in the facts keeps the plain form.
    EXPECT_EQ(failureWords(failureAt(code::fileNotFound, loc::openInput, inputErrno(ENOENT)), facts()),
              "in.csv: No such file or directory");
}

TEST(ZeroFieldWarnings, TheFieldItsPlaceAndWhy) {
    EXPECT_EQ(zeroFieldWarning("autocor.dat", 1, "value", Rejection::notANumber),
              "autocor.dat: field 1 \"value\" is not a number, read as 0");
    // The text has 19 digits before its exponent, one more than the limit.
    EXPECT_EQ(zeroFieldWarning("autocor.dat", 3, "9.794999999999999929e+00", Rejection::tooManyDigits),
              "autocor.dat: field 3 \"9.794999999999999929e+00\" has more than 18 digits, read as 0");
    EXPECT_EQ(zeroFieldWarning("x", 2, "\t1", Rejection::notANumber), "x: field 2 \"\\t1\" is not a number, read as 0");
    // Only the first 40 characters of a long field are shown, then three dots.
    EXPECT_EQ(zeroFieldWarning("x", 4, std::string(255, '9'), Rejection::tooManyDigits),
              "x: field 4 \"" + std::string(40, '9') + "...\" has more than 18 digits, read as 0");
    EXPECT_EQ(moreZeroFields("x", 1), "x: 1 more field read as 0");
    EXPECT_EQ(moreZeroFields("x", 20), "x: 20 more fields read as 0");
    // A backslash is doubled and other unprintable bytes become two hex digits, so a line feed is
    // \x0a, although a tab is \t.
    EXPECT_EQ(shownText("a\\b\xff\n"), "a\\\\b\\xff\\x0a");
}

}  // namespace
}  // namespace autocor
