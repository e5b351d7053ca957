// A table as the series of a batch run (--csv): the files that pandas, R,
// numpy and spreadsheets write, read as their users meant them.
//
// Records and fields. A record is a line, ended by LF or CR LF; a line end
// at the end of the input makes no record. Fields are separated by one
// delimiter (TableFormat::delimiter, or found from the first record: the
// most frequent of ',', ';' and TAB outside quotes, ',' first on a tie and
// when none is there; with a decimal comma only ';' and TAB) and quoted as
// RFC 4180 quotes them ("" inside quotes is one quote; a quoted field may
// hold delimiters and line ends). The syntax is read by libcsv, strictly: a
// quote out of place or a quoted field left open refuses the table. A UTF-8
// byte-order mark at the start is skipped. Blanks (spaces and tabs) around a
// field's text are ignored, inside the quotes or outside them. A line with
// no field (empty or blanks only) is a record of one empty field in a table
// of one column, and no record in a wider one.
//
// The header. The first record is a header when it holds a name (a field
// that is neither a number nor a missing value) and the chosen column's
// field in it is not a number: "date,value" is a header, "1958-03-29,315.7"
// is data for its second column, ",value" names the second column and not
// the first (the row names that pandas writes), "NA" and ",1.5" are data.
// A first record whose first field is empty above a column of row numbers
// (0, 1, 2 ... or 1, 2, 3 ...) is a header whatever else it holds: pandas
// names an unnamed series "0" (",0"). A header one field shorter than the
// widest record names the columns after the first (R's write.table: the
// first column holds the row names and has no name).
//
// The column. TableFormat::column chooses it by header name (exactly, after
// the blanks are removed) or by its number from 1. Without it, the column is
// the one whose fields (after the header) are all numbers or missing values,
// with at least one number; a column whose header name is empty (the row
// names that R and pandas write) is never chosen this way. Where no column
// qualifies but only one holds numbers and has a name, that one is chosen,
// and its first field that is no number refuses the table. Else no column,
// or more than one, refuses it (TableRefused::Why::noColumn, severalColumns).
//
// The fields of the column. A number is a decimal text of any length
// (number_text.h, parseDecimalOfAnyLength, with TableFormat's decimal
// point); a missing value is an empty field (or a record without the
// column), NA, NaN, nan, N/A, null or NULL: refused, skipped (the record
// gives no point) or read as 0, as TableFormat::missing says. Any other text
// refuses the table.
//
// Memory: the fields of one record at a time, and for each column that may
// still be chosen its points, up to `pointLimit` of them (the later ones are
// checked and counted only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data_files/table_format.h"
#include "runtime/soft_extended.h"

namespace autocor {

// One point of the chosen column.
struct TablePoint {
    soft::Extended value{};   // the number as read (0 for a missing value read as 0)
    std::uint32_t line = 0;   // the line its record starts on (1 up)
    bool missing = false;     // a missing value read as 0
    std::string text;         // the field, kept where the words may need it:
                              // a missing value, a number beyond a single
};

struct TableColumn {
    std::size_t number = 0;      // 1 up
    std::string name;            // the header's name (empty: none, or no header)
    std::string label;           // the column as the words name it: its name, else its number
    std::vector<TablePoint> points;   // the first pointLimit of them
    std::size_t pointCount = 0;  // all of them
    std::size_t skipped = 0;     // records left out for a missing value
};

// Why a table is refused, with what the words need.
struct TableRefused {
    enum class Why : std::uint8_t {
        missingValue,      // a missing value, where they are refused
        notANumber,        // a text in the column that is neither
        badQuotes,         // a quote out of place, or a quoted field left open
        fieldTooLong,      // a field beyond fieldLimitBytes
        noColumn,          // no column holds only numbers
        severalColumns,    // more than one does
        noColumnNamed,     // --column's name is no header name
        noColumnNumbered,  // --column's number is beyond the widest record
    };
    // A column as the words of a column choice list it.
    struct Column {
        std::size_t number = 0;
        std::string name;
        std::size_t line = 0;   // the first field that is not a number (0: none)
        std::string text;
    };

    explicit TableRefused(Why reason) : why(reason) {}

    Why why;
    std::size_t line = 0;       // the record's first line (field refusals)
    std::string column;         // the column as words name it: its name, else its number
    std::string text;           // the field refused
    bool numberWithDecimalComma = false;   // the text (or a column's first) is a number if "," is the point
    std::vector<Column> columns;           // the column choice: every column (the first 20)
    std::size_t columnCount = 0;           // all of them
    std::string asked;                     // the name or number asked for
    bool hasHeader = false;
};

class TableReader {
public:
    static constexpr std::size_t fieldLimitBytes = std::size_t{16} << 20;
    static constexpr std::size_t fieldGrowthBytes = 64 * 1024;
    static constexpr std::size_t listedColumns = 20;

    TableReader(const TableFormat& format, std::size_t pointLimit);
    ~TableReader();
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    // The next bytes of the input. Throws TableRefused for a quote out of
    // place or a field beyond the limit, std::bad_alloc without memory.
    void read(std::span<const char> bytes);
    // The input has ended: the column chosen, or TableRefused.
    TableColumn finish();

private:
    class Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace autocor
