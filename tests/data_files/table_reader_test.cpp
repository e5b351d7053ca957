// The table reader on the bytes of tables as other tools write them: the
// records and fields, the header, the column chosen, the missing values and
// the refusals. Each table is also read a byte at a time, so that where a
// block ends (inside a quote, a CR LF, the byte-order mark, before the
// first record's end) changes nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data_files/table_reader.h"

namespace autocor {
namespace {

using Why = TableRefused::Why;

// Outcome of one reading. Exactly one member is set: finish() hands back a column, or a
// TableRefused thrown on the way is kept in its place. The tests assert the one they expect before
// they dereference it.
struct Read {
    std::optional<TableColumn> column;
    std::optional<TableRefused> refused;
};

// Hands the table to a new reader in blocks of `piece` bytes, the last one shorter: 12 bytes in
// blocks of 7 go as 7 and 5. `piece` must not be 0, or the loop would never advance. A table of no
// bytes makes no read() call at all, so finish() alone has to give its column without points. An
// exception other than TableRefused passes through and fails the test.
Read readTable(const std::string& bytes, const TableFormat& format, std::size_t piece,
               std::size_t limit = 16383) {
    Read result;
    try {
        TableReader reader(format, limit);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            reader.read(std::span<const char>(bytes.data() + at, std::min(piece, bytes.size() - at)));
        }
        result.column = reader.finish();
    } catch (const TableRefused& refused) {
        // Copied out of the handler, because the caught object ends with it.
        result.refused = refused;
    }
    return result;
}

// Rounds each value to a single, so that it can be compared exactly with the float literals of the
// cases. A missing value read as zero appears here as 0; a skipped one has no point and so no
// entry.
std::vector<float> singlesOf(const TableColumn& column) {
    std::vector<float> singles;
    for (const TablePoint& p : column.points) singles.push_back(soft::toFloat(p.value));
    return singles;
}

// A table's options in a case: plain values (a TableFormat in a table of
// cases makes GCC 12 at -O3 warn of its string as maybe uninitialised).
struct Options {
    // A name from the header or a number counted from 1. Left at its default, the choice is the
    // reader's.
    const char* column = "";
    char delimiter = 0;
    bool decimalComma = false;
    MissingValues missing = MissingValues::refuse;

    TableFormat format() const {
        TableFormat f;
        f.column = column;
        f.delimiter = delimiter;
        f.decimalComma = decimalComma;
        f.missing = missing;
        return f;
    }
};

Options withColumn(const char* column) { return Options{column}; }
Options missing(MissingValues m) { return Options{"", 0, false, m}; }

// Tables whose column is read: the points, the column's number and name.
TEST(TableReaderTest, TheColumnsPoints) {
    const Options semicolonComma{"", 0, true};
    const Options tab{"b", '\t'};
    const Options space{"", ' '};
    // `number` counts from 1 and includes a column of row names, so ",value" gives 2. Where the
    // header is one field short, as in the case of R's write.table, its names belong to the
    // columns after the row names: the only name "x" is that of column 2. A column without a
    // header has no name.
    const struct {
        const char* what;
        std::string bytes;
        Options format;
        std::vector<float> points;
        std::size_t number;
        std::string name;
    } cases[] = {
        {"one column, no header", "1\n2\n3\n", {}, {1, 2, 3}, 1, ""},
        {"no line end at the end", "1\n2\n3", {}, {1, 2, 3}, 1, ""},
        {"CR LF", "1\r\n2\r\n3\r\n", {}, {1, 2, 3}, 1, ""},
        {"a header", "value\n1\n2\n", {}, {1, 2}, 1, "value"},
        {"pandas: the index has no name",
         ",value\n0,0.024942130816387298\n1,-1.5\n", {}, {0.024942130816387298f, -1.5f}, 2, "value"},
        {"pandas: an unnamed series is named 0", ",0\n0,0.5\n1,-1.5\n2,2\n", {}, {0.5f, -1.5f, 2}, 2, "0"},
        {"an empty first field above no row numbers is data", ",0\n5,0.5\n1,-1.5\n", withColumn("2"),
         {0, 0.5f, -1.5f}, 2, ""},
        {"R's write.csv: quoted header and row names",
         "\"\",\"x\"\n\"1\",1120\n\"2\",1160\n", {}, {1120, 1160}, 2, "x"},
        {"R's write.table: the header one field short",
         "\"x\"\n\"1\" 1120\n\"2\" 1160\n", space, {1120, 1160}, 2, "x"},
        {"a date column beside", "date,value\n1958-03-29,315.7\n1958-04-05,317.4\n", {}, {315.7f, 317.4f}, 2,
         "value"},
        {"dates without a header: the first record is data",
         "1958-03-29,315.7\n1958-04-05,317.4\n", {}, {315.7f, 317.4f}, 2, ""},
        {"Excel's byte-order mark", "\xEF\xBB\xBFvalue\r\n1\r\n2\r\n", {}, {1, 2}, 1, "value"},
        {"European: ';' and decimal commas", "a;b\n1,5;x\n2,5;y\n", semicolonComma, {1.5f, 2.5f}, 1, "a"},
        {"the most frequent delimiter of line 1", "a;b;c,d\n1;2;x,y\n", withColumn("b"), {2}, 2, "b"},
        {"a tab delimiter given", "a\tb\n1\t 2 \n", tab, {2}, 2, "b"},
        {"a tab found", "w\tv\nx\t1\ny\t2\n", {}, {1, 2}, 2, "v"},
        {"blanks around numbers, inside quotes and out", "v\n \" 1.5 \" \n\t2\t\n", {}, {1.5f, 2}, 1, "v"},
        {"quoted delimiters and line ends", "n,v\n\"a,\nb\",1\n\"c\"\"d\",2\n", {}, {1, 2}, 2, "v"},
        {"numpy's %.18e", "2.494213081638729800e-02\n-1.000000000000000000e+00\n", {}, {0.024942130816387298f, -1},
         1, ""},
        {"by number", "a,b\n1,2\n3,4\n", withColumn("1"), {1, 3}, 1, "a"},
        {"by number without a header", "1,2\n3,4\n", withColumn("2"), {2, 4}, 2, ""},
        {"by name, the header a number elsewhere", "2,x\n1,3\n", withColumn("x"), {3}, 2, "x"},
        {"missing values skipped", "v\n1\nNA\n\n2\nnan\n", missing(MissingValues::skip), {1, 2}, 1, "v"},
        {"missing values read as 0", "v\n1\nNULL\n2\n", missing(MissingValues::zero), {1, 0, 2}, 1, "v"},
        {"blank lines of a wider table are no records", "a,b\n1,2\n\n3,4\n", withColumn("b"), {2, 4}, 2, "b"},
        {"a short record misses the column", "a,b\n1,2\n3\n", Options{"b", 0, false, MissingValues::skip}, {2}, 2, "b"},
        {"nothing at all", "", {}, {}, 1, ""},
        {"a first record of numbers and missing values is data", "0,\n1,2\n", Options{"2", 0, false, MissingValues::zero}, {0, 2}, 2, ""},
    };
    for (const auto& c : cases) {
        // The first size is larger than every table here, so the table comes in one block; the
        // second puts a block end between every two bytes. Both must give the same column.
        for (const std::size_t piece : {std::size_t{65536}, std::size_t{1}}) {
            const Read r = readTable(c.bytes, c.format.format(), piece);
            // The message dereferences `refused`, which is sound because it is only evaluated when
            // there is no column, and then the refusal is set.
            ASSERT_TRUE(r.column) << c.what << ": refused, " << static_cast<int>(r.refused->why) << " at line "
                                  << r.refused->line;
            EXPECT_EQ(singlesOf(*r.column), c.points) << c.what;
            EXPECT_EQ(r.column->number, c.number) << c.what;
            EXPECT_EQ(r.column->name, c.name) << c.what;
            // The two agree because no table here comes near the limit of 16383 points; beyond the
            // limit only the count goes on.
            EXPECT_EQ(r.column->pointCount, c.points.size()) << c.what;
        }
    }
}

// The line each point's record begins on, a quoted line end counted.
TEST(TableReaderTest, ThePointsLines) {
    const Read r = readTable("n,v\n\"a\nb\",1\n\n\"c\",2\r\n", withColumn("v").format(), 1);
    ASSERT_TRUE(r.column);
    ASSERT_EQ(r.column->points.size(), 2u);
    EXPECT_EQ(r.column->points[0].line, 2u);
    EXPECT_EQ(r.column->points[1].line, 5u);
}

// Refused tables: why, the line and the column named, the text.
TEST(TableReaderTest, RefusedFields) {
    // `column` is the name from the header, or the number as text where there is none, as "1" in
    // the tables without a header. Bad quotes name no column and carry no text, and a quote left
    // open is charged to the line it opens on, not to the end of the table. `decimalComma` marks a
    // refused text such as "1,5" that would be a number with a decimal comma, which sets it apart
    // from a plain word.
    const struct {
        const char* what;
        std::string bytes;
        Options format;
        Why why;
        std::size_t line;
        std::string column;
        std::string text;
        bool decimalComma = false;
    } cases[] = {
        {"NA", "date,value\n1958-03-29,315.7\n1958-04-05,NA\n", {}, Why::missingValue, 3, "value", "NA"},
        {"an empty field", ",value\n0,1\n1,\n", {}, Why::missingValue, 3, "value", ""},
        {"an empty line in one column", "1\n\n2\n", {}, Why::missingValue, 2, "1", ""},
        {"a missing value in the first record, no header", "NA\n1\n", {}, Why::missingValue, 1, "1", "NA"},
        {"a word", "v\n1\n1.5kg\n", withColumn("v"), Why::notANumber, 3, "v", "1.5kg"},
        {"inf is no number", "v\n1\ninf\n", withColumn("v"), Why::notANumber, 3, "v", "inf"},
        {"the first problem counts", "v\n1\nx\nNA\n", withColumn("v"), Why::notANumber, 3, "v", "x"},
        {"the one column that holds numbers is chosen", "date,value\n1958-03-29,315.7\n1958-04-05,x\n", {},
         Why::notANumber, 3, "value", "x"},
        {"a decimal comma not asked for", "a;b\nx;1,5\n", withColumn("b"), Why::notANumber, 2, "b", "1,5", true},
        {"a quote out of place", "v\n1\n2\"3\n", {}, Why::badQuotes, 3, "", ""},
        {"a quote left open", "v\n1\n\"2\n3\n", {}, Why::badQuotes, 3, "", ""},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{65536}, std::size_t{1}}) {
            const Read r = readTable(c.bytes, c.format.format(), piece);
            ASSERT_TRUE(r.refused) << c.what;
            EXPECT_EQ(r.refused->why, c.why) << c.what;
            EXPECT_EQ(r.refused->line, c.line) << c.what;
            EXPECT_EQ(r.refused->column, c.column) << c.what;
            EXPECT_EQ(r.refused->text, c.text) << c.what;
            EXPECT_EQ(r.refused->numberWithDecimalComma, c.decimalComma) << c.what;
        }
    }
}

// The column that cannot be chosen: the columns listed, each with its first
// field that is no number.
TEST(TableReaderTest, NoColumnOrSeveral) {
    const struct {
        const char* what;
        std::string bytes;
        Options format;
        Why why;
        std::vector<std::string> names;
        std::vector<std::size_t> firstWordLines;
    } cases[] = {
        {"two columns of numbers", "a,b\n1,2\n3,4\n", {}, Why::severalColumns, {"a", "b"}, {0, 0}},
        {"no header, two columns", "1,2\n3,4\n", {}, Why::severalColumns, {"", ""}, {0, 0}},
        {"only words", "a,b\nx,y\nw,z\n", {}, Why::noColumn, {"a", "b"}, {2, 2}},
        {"two columns that hold numbers and words", "a,b\n1,x\ny,2\n", {}, Why::noColumn, {"a", "b"}, {3, 2}},
        {"the row names alone: never chosen", ",b\n0,x\n1,y\n", {}, Why::noColumn, {"", "b"}, {0, 2}},
        {"a header only", "value\n", {}, Why::noColumn, {"value"}, {0}},
        {"a name that is not there", "a,b\n1,x\n", withColumn("c"), Why::noColumnNamed, {"a", "b"}, {0, 2}},
        {"a number beyond the columns", "a,b\n1,x\n", withColumn("3"), Why::noColumnNumbered, {"a", "b"}, {0, 2}},
        {"a huge number", "a,b\n1,x\n", withColumn("99999999999999999999999"), Why::noColumnNumbered, {"a", "b"},
         {0, 2}},
    };
    for (const auto& c : cases) {
        // Blocks of 7 bytes end in the middle of a table: the first one of "a,b\n1,2\n3,4\n" stops
        // just before the second line end.
        const Read r = readTable(c.bytes, c.format.format(), 7);
        ASSERT_TRUE(r.refused) << c.what;
        EXPECT_EQ(r.refused->why, c.why) << c.what;
        ASSERT_EQ(r.refused->columns.size(), c.names.size()) << c.what;
        for (std::size_t j = 0; j < c.names.size(); ++j) {
            // All columns are listed in table order, numbered from 1, whatever the reason for the
            // refusal.
            EXPECT_EQ(r.refused->columns[j].number, j + 1) << c.what;
            EXPECT_EQ(r.refused->columns[j].name, c.names[j]) << c.what;
            EXPECT_EQ(r.refused->columns[j].line, c.firstWordLines[j]) << c.what;
        }
    }
}

// A long column keeps its first `limit` points and counts the rest; the
// texts are kept only where the words need them.
TEST(TableReaderTest, KeepsTheFirstPointsAndCountsTheRest) {
    std::string bytes = "v\n";
    for (int i = 1; i <= 1000; ++i) bytes += std::to_string(i) + (i == 500 ? "e39" : "") + "\n";
    bytes += "NA\n";
    const TableFormat f = missing(MissingValues::zero).format();
    // The limit of 600 lies between the overflowing point at index 499, which is kept, and the
    // missing value, which is the 1001st point and is only counted.
    const Read r = readTable(bytes, f, 4096, 600);
    ASSERT_TRUE(r.column);
    EXPECT_EQ(r.column->points.size(), 600u);
    EXPECT_EQ(r.column->pointCount, 1001u);
    // An ordinary number keeps no text; the overflowing one and the missing one below do.
    EXPECT_EQ(r.column->points[0].text, "");
    EXPECT_EQ(r.column->points[499].text, "500e39");
    EXPECT_TRUE(std::isinf(soft::toFloat(r.column->points[499].value)));
    // With room for 2000 points nothing is cut off, so the last point kept is now the missing
    // value itself.
    const Read all = readTable(bytes, f, 4096, 2000);
    ASSERT_TRUE(all.column);
    EXPECT_TRUE(all.column->points.back().missing);
    EXPECT_EQ(all.column->points.back().text, "NA");
}

// A column that comes late counts the records before it, all of them, as
// missing values, also beyond the points a column keeps.
TEST(TableReaderTest, AColumnThatComesLateCountsEveryRecordBeforeIt) {
    std::string bytes;
    for (int i = 0; i < 700; ++i) bytes += "1\n";
    bytes += "1,2\n";
    const Read zero = readTable(bytes, Options{"2", 0, false, MissingValues::zero}.format(), 4096, 600);
    ASSERT_TRUE(zero.column);
    EXPECT_EQ(zero.column->points.size(), 600u);
    EXPECT_EQ(zero.column->pointCount, 701u);   // the first record, the 699 after it, the value
    // The 600 kept points are all missing ones; the value 2 comes 701st and is counted but not
    // kept.
    EXPECT_TRUE(zero.column->points[599].missing);
    const Read skip = readTable(bytes, Options{"2", 0, false, MissingValues::skip}.format(), 4096, 600);
    ASSERT_TRUE(skip.column);
    // Skipped records take no place among the points. The limit of 600 therefore does not shut out
    // the value, although 700 records come before it.
    EXPECT_EQ(skip.column->pointCount, 1u);
    EXPECT_EQ(skip.column->skipped, 700u);
    EXPECT_EQ(singlesOf(*skip.column), std::vector<float>{2});
}

TEST(TableReaderTest, AFieldBeyondTheLimitIsRefused) {
    std::string bytes = "v\n\"";
    bytes += std::string(TableReader::fieldLimitBytes + 1000, 'x');
    const Read r = readTable(bytes, {}, 65536);
    ASSERT_TRUE(r.refused);
    EXPECT_EQ(r.refused->why, Why::fieldTooLong);
    EXPECT_EQ(r.refused->line, 2u);
}

}  // namespace
}  // namespace autocor
