// The words of a batch run: the line after each report, for the failures a
// whole run reaches only with a faulty host, and the warnings' texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "analysis/locations.h"
#include "program/error_words.h"

namespace autocor {
namespace {

FailureFacts factsOf(ErrorCode code, Location location) {
    FailureFacts facts;
    facts.code = code;
    facts.location = location;
    facts.input = "in.csv";
    facts.output = "out.txt";
    return facts;
}

TEST(FailureWords, EachFailureSaysItsFileAndCause) {
    const struct {
        ErrorCode code;
        Location location;
        int fileError;
        int streamError;
        const char* words;
    } cases[] = {
        {code::deviceIoError, loc::readNumber, EIO, 0, "in.csv: Input/output error"},
        {code::deviceIoError, loc::readNumber, 0, 0, "in.csv: Input/output error"},   // no errno: the code's own
        {code::outOfMemory, loc::readNumber, 0, 0, "out of memory"},   // memory the host could not give
        {code::outOfMemory, loc::showSum, 0, 0, "out of memory"},
        {code::tooManyFiles, loc::openInput, EMFILE, 0, "in.csv: Too many open files"},
        {code::pathNotFound, loc::openInput, 0, 0, "in.csv: No such file or directory"},
        {code::badFileName, loc::openInput, 0, 0, "the file name is empty"},
        {code::outOfTextSpace, loc::openOutput, 0, 0, "out.txt: no room left for the file's record"},
        {code::writeProtected, loc::openOutput, EROFS, 0, "out.txt: Read-only file system"},
        {code::diskFull, loc::endLine, 0, 0, "out.txt: No space left on device"},
        {code::diskFull, loc::writeZone, EFBIG, 0, "out.txt: File too large"},
        {code::deviceFault, loc::writeLag, EBADF, 0, "out.txt: Bad file descriptor"},
        {code::diskFull, loc::showMean, 0, 0, "standard output: No space left on device"},
        {code::deviceIoError, loc::showSigma, 0, EIO, "standard output: Input/output error"},
        {code::diskFull, 0, 0, ENOSPC, "standard output: No space left on device"},
        {code::outOfMemory, 0, 0, 0, "out of memory"},
        {code::deviceFault, 0, 0, 0, "a failure of the host"},
        {code::overflow, loc::lagProductSum, 0, 0, "the sum of products of lag 0 is beyond the range of a single"},
        {code::overflow, loc::varianceSum, 0, 0, "the variance is beyond the range of a single"},
        {code::illegalArgument, loc::sigma, 0, 0,
         "the sigma is the square root of a negative number (the point count is 0)"},
    };
    for (const auto& c : cases) {
        FailureFacts facts = factsOf(c.code, c.location);
        facts.fileError = c.fileError;
        facts.streamError = c.streamError;
        EXPECT_EQ(failureWords(facts), c.words) << c.code << " at " << c.location;
    }
}

TEST(FailureWords, CountsAndFieldsAreShownAsTheRunHadThem) {
    FailureFacts tooLong = factsOf(code::outOfMemory, loc::readNumber);
    tooLong.inputTooLong = true;
    EXPECT_EQ(failureWords(tooLong), "in.csv is too long to be counted in memory (more than 4194048 bytes)");

    FailureFacts facts = factsOf(code::inputPastEnd, loc::readNumber);
    facts.state.index = 1;
    facts.state.lastIndex = 0.5f;   // a count of 1.5 reads one point
    EXPECT_EQ(failureWords(facts), "in.csv holds 1 number; 1 was asked for");
    facts = factsOf(code::overflow, loc::storeSample);
    facts.fieldOrdinal = 12;
    facts.fieldText = "9e99\x1b[2J";
    EXPECT_EQ(failureWords(facts), "in.csv: field 12 \"9e99\\x1b[2J\" is beyond the range of a single");
    facts = factsOf(code::overflow, loc::setPointCount);
    facts.countText = "\"1e99\"";
    EXPECT_EQ(failureWords(facts), "the point count \"\\\"1e99\\\"\" is beyond the range of a single");
}

TEST(ZeroFieldWarnings, TheFieldItsPlaceAndWhy) {
    EXPECT_EQ(zeroFieldWarning("autocor.dat", 1, "value", Rejection::notANumber),
              "autocor.dat: field 1 \"value\" is not a number, read as 0");
    EXPECT_EQ(zeroFieldWarning("autocor.dat", 3, "9.794999999999999929e+00", Rejection::tooManyDigits),
              "autocor.dat: field 3 \"9.794999999999999929e+00\" has more than 18 digits, read as 0");
    EXPECT_EQ(zeroFieldWarning("x", 2, "\t1", Rejection::notANumber), "x: field 2 \"\\t1\" is not a number, read as 0");
    EXPECT_EQ(zeroFieldWarning("x", 4, std::string(255, '9'), Rejection::tooManyDigits),
              "x: field 4 \"" + std::string(40, '9') + "...\" has more than 18 digits, read as 0");
    EXPECT_EQ(moreZeroFields("x", 1), "x: 1 more field read as 0");
    EXPECT_EQ(moreZeroFields("x", 20), "x: 20 more fields read as 0");
    EXPECT_EQ(shownText("a\\b\xff\n"), "a\\\\b\\xff\\x0a");
}

}  // namespace
}  // namespace autocor
