// The error report's text: the code and the location each in the number
// text, a blank before and after its digits.
#include <gtest/gtest.h>

#include "analysis/locations.h"
#include "program/error_report.h"

namespace autocor {
namespace {

TEST(ErrorReport, TheCodeAndTheLocationInTheNumberText) {
    EXPECT_EQ(errorReport(code::inputPastEnd, loc::readNumber), "Error 62  at pgm-ctr: 703 ");
    EXPECT_EQ(errorReport(code::outOfMemory, loc::outsideTheRun), "Error 7  at pgm-ctr: 0 ");
    EXPECT_EQ(errorReport(code::divisionByZero, 521), "Error 11  at pgm-ctr: 521 ");
}

}  // namespace
}  // namespace autocor
