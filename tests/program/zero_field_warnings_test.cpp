// The warnings of a batch run for fields read as 0: the first five, then
// the count of the rest, at its bound too; the fields that show a table, and
// the line that then points at --csv.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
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
        ZeroFieldWarnings warnings("in.csv", false);  // "x" as field 1 is a header's word
        for (std::size_t i = 1; i <= c.readAsZero; ++i) EXPECT_TRUE(warnings.fieldRead(i, "x", rejected));
        const std::vector<std::string> lines = linesOf(warnings);
        ASSERT_EQ(lines.size(), c.lines);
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
    ZeroFieldWarnings mixed("in.csv", false);  // "x" as field 1 is a header's word
    for (std::size_t i = 1; i <= 5; ++i) mixed.fieldRead(i, "x", parseNumber("x"));
    mixed.fieldRead(6, "", parseNumber(""));
    mixed.fieldRead(7, "x", parseNumber("x"));
    mixed.fieldRead(8, "2kg", parseNumber("2kg"));
    EXPECT_EQ(linesOf(mixed).back(), "in.csv: 2 more fields read as 0, 1 read in part");
    EXPECT_EQ(moreFields("x", 1, 1), "x: 1 more field read as 0, 1 read in part");
}

// Each field as the reader cuts it from the files that tables' writers
// make, and the fields of plain series, read as 0 or in part.
TEST(LooksLikeTable, TheFieldsOfTablesAndThoseOfPlainSeries) {
    const struct {
        std::size_t ordinal;
        const char* text;
        bool firstReadAs0;  // field 1 was empty or not a number
        bool table;
    } cases[] = {
        // A header word in the first record.
        {1, "value", false, true},
        {1, "date", false, true},
        {1, "_id", false, true},
        {1, "\"\"", false, true},  // R's write.csv: "","x"
        {2, "value", true, true},  // pandas' to_csv: ,value
        {2, "\"x\"", true, true},
        {2, "value", false, false},  // 1,value: a word after a number
        {3, "value", true, false},   // past the first two fields
        {1, "", false, false},       // an empty field 1 alone
        {1, "\t2", false, false},    // a number indented by a tab
        {1, "-", false, false},
        {1, "12abc", false, false},
        // A byte-order mark (EF BB BF, in octal) before field 1, and only there.
        {1, "\357\273\2771.5", false, true},
        {1, "\357\273\277date", false, true},
        {2, "\357\273\2771.5", false, false},
        // More than 18 digits: 17 significant digits below 0.1, numpy's %.18e.
        {7, "0.024942130816387298", false, true},
        {3, "2.494213081638729787e-02", false, true},
        {9, "1234567890123456789", false, true},
        // Missing values.
        {4, "nan", false, true},
        {4, "NaN", false, true},
        {4, "NAN", false, true},
        {4, "-nan", false, true},
        {4, "NA", false, true},
        {4, "N/A", false, true},
        {4, "#N/A", false, true},
        {4, "null", false, true},
        {4, "NULL", false, true},
        {4, "na", false, false},
        {4, "nana", false, false},
        {4, "inf", false, false},
        // Dates, read in part or as 0.
        {4, "1958-03-29", false, true},
        {4, "1958-03", false, true},
        {4, "1958/03/29", false, true},
        {4, "03/29/1958", false, true},
        {4, "29.03.1958", false, true},
        {4, "29-03-1958", false, true},
        {4, "1958-03-29T00:00:00", false, true},
        {4, "1958-13", false, false},
        {4, "1958-03-32", false, false},
        {4, "13/13/1958", false, false},
        {4, "12/31", false, false},
        {4, "5-3", false, false},
        {4, "1.2.3", false, false},
        {4, "1958-03-29x", false, false},
        // Quoted texts: row names, quoted values.
        {5, "\"1\"", false, true},
        {5, "\"1958-03-29\"", false, true},
        {5, "\"", false, false},
        // The fields of plain series.
        {3, "x", true, false},
        {5, "oops", false, false},
        {4, "3.5kg", false, false},
        {4, "1e999", false, false},
        {4, "&H10000", false, false},
        {4, "", false, false},
        {4, "0x1F", false, false},
        // Numbers show nothing, at field 1 too.
        {1, "12", false, false},
        {2, "1958.03", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("field ") + std::to_string(c.ordinal) + " \"" + c.text + "\"");
        EXPECT_EQ(looksLikeTable(c.ordinal, c.text, parseNumber(c.text), c.firstReadAs0), c.table);
    }
}

// The fields of a whole input, one after the other, each with its ordinal.
void readFields(ZeroFieldWarnings& warnings, const std::vector<std::string_view>& fields) {
    std::size_t ordinal = 0;
    for (const std::string_view field : fields) warnings.fieldRead(++ordinal, field, parseNumber(field));
}

TEST(ZeroFieldWarnings, ATableEndsTheWarningsWithOneLineThatPointsAtCsv) {
    const std::string hint =
        "in.csv: this looks like a table: read it with --csv (see TABLES in man autocor)";
    const struct {
        const char* what;
        std::vector<std::string_view> fields;
        std::size_t lines;  // with the hint
        bool hint;
    } cases[] = {
        {"pandas' header over its index column", {"", "value", "0", ".5", "1", ".25"}, 3, true},
        {"a header alone (--strict's one field)", {"value"}, 2, true},
        {"a date then a value", {"date", "value", "1958-03-29", "315.7", "1958-04-05", "317.5"}, 5, true},
        {"nan, read past five warnings",
         {"1", "nan", "nan", "nan", "nan", "nan", "nan", "nan", "2"},
         7,
         true},
        {"a stray word after a number", {"1", "two", "3"}, 1, false},
        {"a stray word in a series", {"1", "2", "x", "4", "5", "oops"}, 2, false},
        {"a unit", {"1", "3.5kg", "3"}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZeroFieldWarnings warnings("in.csv");
        readFields(warnings, c.fields);
        const std::vector<std::string> lines = linesOf(warnings);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.back() == hint, c.hint) << lines.back();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), hint), c.hint ? 1 : 0) << "one line";
        EXPECT_TRUE(linesOf(warnings).empty()) << "written once";
    }
    // After the count line.
    ZeroFieldWarnings many("in.csv");
    readFields(many, {"1", "nan", "nan", "nan", "nan", "nan", "nan", "nan", "2"});
    const std::vector<std::string> lines = linesOf(many);
    EXPECT_EQ(lines[5], "in.csv: 2 more fields read as 0");
    EXPECT_EQ(lines[6], hint);
    // Not when the input is read as a table already.
    ZeroFieldWarnings table("in.csv", false);
    readFields(table, {"", "value", "NA"});
    EXPECT_EQ(linesOf(table),
              (std::vector<std::string>{"in.csv: field 1 is empty, read as 0",
                                        "in.csv: field 2 \"value\" is not a number, read as 0",
                                        "in.csv: field 3 \"NA\" is not a number, read as 0"}));
}

}  // namespace
}  // namespace autocor
