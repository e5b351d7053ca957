// How a batch run's input is read when it is a table (--csv): which column,
// which delimiter and decimal point, and what a missing value does. The
// reading itself is in table_reader.h.
#pragma once

#include <cstdint>
#include <string>

namespace autocor {

// A missing value (an empty field, NA, NaN, nan, N/A, null, NULL): an error
// (status 65), a record left out, or 0 with a warning.
enum class MissingValues : std::uint8_t { refuse, skip, zero };

struct TableFormat {
    std::string column;     // a header name, or a number from 1; empty: the one column of numbers
    char delimiter = 0;     // 0: found from the first record among ',', ';' and TAB
    bool decimalComma = false;   // ',' is the decimal point (the delimiter is then ';' or TAB)
    MissingValues missing = MissingValues::refuse;
};

}  // namespace autocor
