// The words of the warning for coefficients that single precision cannot
// carry: the mean as a user reads it, its distance from 0 in spreads, the
// digits kept, and the words for a series of one value.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "analysis/precision_estimate.h"
#include "program/error_words.h"

namespace autocor {
namespace {

// Checks the text precisionWarning makes from an estimate whose mean, spread and expected error
// are set by hand, so no series is analysed here. A spread above 0 leads to the words about
// distance and digits kept, a spread of 0 to those about a series of one value. Both end with the
// same advice.
PrecisionEstimate estimate(double mean, double spread, double error) {
    PrecisionEstimate e;
    e.mean = mean;
    e.spread = spread;
    e.expectedError = error;
    return e;
}

TEST(PrecisionWarning, TheMeanTheSpreadsAndTheDigitsKept) {
    // The mean has about 7 significant digits, but a whole part of 8 digits stays whole:
    // 12345678.9 becomes 12345679. The ratio ignores the mean's sign and has 2 digits: 999970.375
    // / 2.1276 is 4.7e+05. Expected errors of 0.0042 and 0.002 leave 2 digits, 0.05 and 0.02 leave
    // 1, 0.3 and 1.04 none.
    const struct {
        PrecisionEstimate estimate;
        const char* words;  // after "data.txt: the mean "
    } cases[] = {
        {estimate(999970.375, 2.1276, 0.05),
         "999970.4 is 4.7e+05 times the series' spread: in single precision "
         "the coefficients keep about 1 correct digit"},
        {estimate(99999.96, 1.15, 0.0042),
         "99999.96 is 8.7e+04 times the series' spread: in single precision "
         "the coefficients keep about 2 correct digits"},
        {estimate(10000000.05, 1.1, 1.04),
         "10000000 is 9.1e+06 times the series' spread: in single precision "
         "the coefficients keep no correct digit"},
        {estimate(-3000000.25, 1.2, 0.3), "-3000000 is 2.5e+06 times the series' spread: in single precision "
                                          "the coefficients keep no correct digit"},
        {estimate(12345678.9, 100, 0.002),
         "12345679 is 1.2e+05 times the series' spread: in single precision "
         "the coefficients keep about 2 correct digits"},
        {estimate(2.5e20, 1e15, 0.02), "2.5e+20 is 2.5e+05 times the series' spread: in single precision "
                                       "the coefficients keep about 1 correct digit"},
        {estimate(0.0012345678, 1e-9, 0.02), "0.001234568 is 1.2e+06 times the series' spread: in single "
                                             "precision the coefficients keep about 1 correct digit"},
    };
    for (const auto& c : cases) {
        // The std::string is needed because two plain character pointers cannot be joined with +.
        EXPECT_EQ(precisionWarning("data.txt", c.estimate),
                  std::string("data.txt: the mean ") + c.words + "; subtract an offset first");
    }
}

TEST(PrecisionWarning, OneValueWhoseMeanIsNotIt) {
    // With a spread of 0 there is no ratio to show. The value appears in full, since 7 digits
    // would hide the .125. A single holds 1000000.125 exactly, as its steps there are 0.0625, so
    // the loss lies in the mean and not in the points.
    EXPECT_EQ(
        precisionWarning("standard input", estimate(1000000.125, 0, std::numeric_limits<double>::infinity())),
        "standard input: every point is 1000000.125, but in single precision the mean is not: the "
        "coefficients mean nothing; subtract an offset first");
}

}  // namespace
}  // namespace autocor
