// The warnings of a batch run for fields read as 0: the first five, then
// the count of the rest, at its bound too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/zero_field_warnings.h"

namespace autocor {
namespace {

std::vector<std::string> linesOf(ZeroFieldWarnings& warnings) {
    std::vector<std::string> lines;
    warnings.writeAll([&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(ZeroFieldWarnings, TheFirstFiveThenTheCountOfTheRest) {
    const struct {
        std::size_t readAsZero;
        std::size_t lines;
        const char* last;
    } cases[] = {
        {0, 0, ""},
        {1, 1, "in.csv: field 1 \"x\" is not a number, read as 0"},
        {5, 5, "in.csv: field 5 \"x\" is not a number, read as 0"},
        {6, 6, "in.csv: 1 more field read as 0"},
        {7, 6, "in.csv: 2 more fields read as 0"},
        {40, 6, "in.csv: 35 more fields read as 0"},
    };
    const ParsedNumber rejected = parseNumber("x");
    ASSERT_TRUE(rejected.rejected);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readAsZero);
        ZeroFieldWarnings warnings("in.csv");
        for (std::size_t i = 1; i <= c.readAsZero; ++i) EXPECT_TRUE(warnings.fieldRead(i, "x", rejected));
        const std::vector<std::string> lines = linesOf(warnings);
        ASSERT_EQ(lines.size(), c.lines);
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), c.last);
        }
        EXPECT_TRUE(linesOf(warnings).empty()) << "written once";
    }
}

TEST(ZeroFieldWarnings, NumbersAndEmptyFieldsAreNotWarnedOf) {
    ZeroFieldWarnings warnings("in.csv");
    EXPECT_FALSE(warnings.fieldRead(1, "12", parseNumber("12")));
    EXPECT_FALSE(warnings.fieldRead(2, "", parseNumber("")));
    EXPECT_TRUE(warnings.fieldRead(3, "1e999", parseNumber("1e999")));
    EXPECT_EQ(linesOf(warnings),
              std::vector<std::string>{"in.csv: field 3 \"1e999\" has an exponent out of range, read as 0"});
}

}  // namespace
}  // namespace autocor
