// The warnings of a batch run for fields read as 0: the first five, then
// the count of the rest, at its bound too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/zero_field_warnings.h"

namespace autocor {
namespace {

// Checks which fields ZeroFieldWarnings warns of and the lines it writes for them. A test passes
// fieldRead an ordinal, the field's text and its parse result, then linesOf collects the lines
// through writeAll, which gives nothing the second time. The first five warned fields get a line
// each; later ones are only counted, with those read as 0 kept apart from those read in part, and
// share one last line. The lines are copied into strings, so the result does not depend on how
// long the views last.
std::vector<std::string> linesOf(ZeroFieldWarnings& warnings) {
    std::vector<std::string> lines;
    warnings.writeAll([&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(ZeroFieldWarnings, TheFirstFiveThenTheCountOfTheRest) {
    // Above five fields there are six lines, the sixth being the count: 40 fields leave 40 - 5 =
    // 35 more. At exactly five no count line is written.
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
        // fieldRead must return true for the fields that are only counted too, not just for the
        // five with a line.
        for (std::size_t i = 1; i <= c.readAsZero; ++i) EXPECT_TRUE(warnings.fieldRead(i, "x", rejected));
        const std::vector<std::string> lines = linesOf(warnings);
        ASSERT_EQ(lines.size(), c.lines);
        // The row with no fields has no last line, and back() on an empty vector is undefined.
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), c.last);
        }
        EXPECT_TRUE(linesOf(warnings).empty()) << "written once";
    }
}

// Every form of a field: whether it is warned of (and so refused by
// --strict), and its line.
TEST(ZeroFieldWarnings, EachFieldFormAndItsLine) {
    // A field that starts with a number keeps it and loses the rest: "&H1G" is hexadecimal 1 with
    // "G" ignored. The largest single is about 3.4e38, so 1.1 is shown as its nearest single,
    // while 1e39 is shown unrounded.
    const struct {
        const char* field;
        const char* line;  // nullptr: a number, not warned of
    } cases[] = {
        {"12", nullptr},
        {"-3.5", nullptr},
        {"&H1F", nullptr},
        {"1e999", "in.csv: field 1 \"1e999\" has an exponent out of range, read as 0"},
        {"", "in.csv: field 1 is empty, read as 0"},
        {"\t2", "in.csv: field 1 \"\\t2\" is not a number, read as 0"},
        {"1\t2", "in.csv: field 1 \"1\\t2\": \"\\t2\" after the number ignored, read as 1"},
        {"0x1F", "in.csv: field 1 \"0x1F\": \"x1F\" after the number ignored, read as 0"},
        {"3.5kg", "in.csv: field 1 \"3.5kg\": \"kg\" after the number ignored, read as 3.5"},
        {"-3.5kg", "in.csv: field 1 \"-3.5kg\": \"kg\" after the number ignored, read as -3.5"},
        {"1;2", "in.csv: field 1 \"1;2\": \";2\" after the number ignored, read as 1"},
        {"&H1G", "in.csv: field 1 \"&H1G\": \"G\" after the number ignored, read as 1"},
        // The value as the series stores it, a single; beyond a single, as read.
        {"1.1x", "in.csv: field 1 \"1.1x\": \"x\" after the number ignored, read as 1.100000023841858"},
        {"1e39\"", "in.csv: field 1 \"1e39\\\"\": \"\\\"\" after the number ignored, read as 1E+039"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ZeroFieldWarnings warnings("in.csv");
        EXPECT_EQ(warnings.fieldRead(1, c.field, parseNumber(c.field)), c.line != nullptr);
        const std::vector<std::string> lines = linesOf(warnings);
        if (c.line == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.line});
        }
    }
}

// The count line after five says how the rest were read.
TEST(ZeroFieldWarnings, TheCountLineTellsFieldsReadAs0FromThoseReadInPart) {
    // The fields read as 0 are fed first and so take the five lines first. With 6 as 0 and 2 in
    // part, one field read as 0 is left for the count, beside both read in part. Each row has at
    // least six fields, so the last line is the count.
    const struct {
        std::size_t asZero;
        std::size_t inPart;
        const char* last;
    } cases[] = {
        {0, 6, "in.csv: 1 more field read in part"},
        {0, 9, "in.csv: 4 more fields read in part"},
        {5, 1, "in.csv: 1 more field read in part"},
        {5, 3, "in.csv: 3 more fields read in part"},
        {6, 2, "in.csv: 1 more field read as 0, 2 read in part"},
        {7, 0, "in.csv: 2 more fields read as 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asZero) + " as 0, " + std::to_string(c.inPart) + " in part");
        ZeroFieldWarnings warnings("in.csv");
        std::size_t ordinal = 0;
        for (std::size_t i = 0; i < c.asZero; ++i) warnings.fieldRead(++ordinal, "", parseNumber(""));
        for (std::size_t i = 0; i < c.inPart; ++i) warnings.fieldRead(++ordinal, "1x", parseNumber("1x"));
        const std::vector<std::string> lines = linesOf(warnings);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines.back(), c.last);
    }
    // Both kinds after the first five.
    ZeroFieldWarnings mixed("in.csv");
    for (std::size_t i = 1; i <= 5; ++i) mixed.fieldRead(i, "x", parseNumber("x"));
    // An empty field and one that is not a number have different reasons, but both count as read
    // as 0, which gives the 2 below.
    mixed.fieldRead(6, "", parseNumber(""));
    mixed.fieldRead(7, "x", parseNumber("x"));
    mixed.fieldRead(8, "2kg", parseNumber("2kg"));
    EXPECT_EQ(linesOf(mixed).back(), "in.csv: 2 more fields read as 0, 1 read in part");
    EXPECT_EQ(moreFields("x", 1, 1), "x: 1 more field read as 0, 1 read in part");
}

}  // namespace
}  // namespace autocor
