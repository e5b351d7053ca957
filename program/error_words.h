// The words of a batch run: the line after an error report that says in
// plain words what failed, and the warnings for fields read as 0. Pure: the
// texts are made from the failure's record and what the run knew when it ended.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "analysis/precision_estimate.h"
#include "analysis/series_analysis.h"
#include "data_files/table_reader.h"
#include "runtime/errors.h"
#include "number_text/number_text.h"

namespace autocor {

// What the front end knew of the run when it failed, besides the failure's
// record (which carries the code, the location and the cause: for a value
// that cannot be stored, the field's number, text and a table's line).
struct RunFacts {
    SeriesState state;          // the quantities at the failure
    std::span<const float> samples;  // the series' samples array as stored (SeriesArraysView)
    std::string_view countText; // --count's text
    bool countAll = false;      // --all
    std::string_view input;     // the names as shown (see shownText) of the
    std::string_view output;    // files inputFileNumber and outputFileNumber
    std::string_view inputLink;     // the target of a link found for the
    std::string_view outputLink;    // file that is not there (empty: none), as shown
    std::string_view tableColumn;   // --csv: the column read, as the words name it (empty: no table)
};

// The samples the reading loop stored (the passes of its loop from 0 to
// lastIndex), and whether two of them differ, from the series' own array.
std::size_t samplesRead(const SeriesState& state, std::span<const float> samples) noexcept;
bool samplesDiffer(const SeriesState& state, std::span<const float> samples) noexcept;

// The words after "autocor: " for the report of `failure`, one line without
// its line end: "autocor.dat: No such file or directory", "the series is
// constant (its variance is 0)". The file or stream and the host's errno
// come from the failure's cause, the rest from `facts`.
std::string failureWords(const RunFailure& failure, const RunFacts& facts);

// The warning for a field that was read as 0 because it is not a number
// (`why` is not Rejection::none), after "autocor: ":
// `autocor.dat: field 3 "1e999" has an exponent out of range, read as 0`.
std::string zeroFieldWarning(std::string_view input, std::size_t ordinal, std::string_view text,
                             Rejection why);

// The warning for a field whose number ends before the field does (not
// rejected, `trailing` set): the field, the rest after the number's `used`
// characters, and the value as the series stores it, in the number text
// without its sign blank and end blank (a value beyond a single: as read):
// `autocor.dat: field 1 "3.5kg": "kg" after the number ignored, read as 3.5`.
std::string partFieldWarning(std::string_view input, std::size_t ordinal, std::string_view text,
                             const ParsedNumber& number);

// The warning for a table's missing value read as 0 (--missing zero):
// `data.csv: line 4, column value: missing value "NA", read as 0`.
std::string missingAsZeroWarning(std::string_view input, std::size_t line, std::string_view column,
                                 std::string_view text);

// The words of a table that --csv refused, after "autocor: ": the field
// (`data.csv: line 4, column value: missing value "NA"`, `... "1.5kg" is
// not a number`), its quotes, or why no column could be chosen, with the
// columns by number and name.
std::string tableRefusalWords(std::string_view input, const TableRefused& refused);

// The warning for an empty field: `autocor.dat: field 2 is empty, read as 0`.
std::string emptyFieldWarning(std::string_view input, std::size_t ordinal);

// The line after five warnings, for the fields warned of after them: `asZero`
// read as 0 (not numbers, empty), `inPart` read in part ("x: 2 more fields
// read as 0", "x: 1 more field read in part", "x: 2 more fields read as 0, 1
// read in part").
std::string moreFields(std::string_view input, std::size_t asZero, std::size_t inPart);
inline std::string moreZeroFields(std::string_view input, std::size_t more) {
    return moreFields(input, more, 0);
}

// The line after the warnings when their fields show that the input is a
// table (program/zero_field_warnings.h):
// "data.csv: this looks like a table: read it with --csv (see TABLES in man autocor)".
std::string tableHint(std::string_view input);

// The warning of a series whose coefficients single precision cannot carry
// (precisionLost): the mean, its distance from 0 in spreads, and the digits
// the coefficients keep (`data.txt: the mean 999970.4 is 4.7e+05 times the
// series' spread: in single precision the coefficients keep about 1 correct
// digit; subtract an offset first`); for a series of one value whose mean is
// not that value, that every coefficient means nothing.
std::string precisionWarning(std::string_view input, const PrecisionEstimate& estimate);

// A name or a text as it can be shown on a terminal: a byte that is no
// printable ASCII as \t or \xNN, a backslash doubled, `quote` (if not 0)
// escaped; cut after `longest` bytes with "..." after it.
std::string shownText(std::string_view text, char quote = 0, std::size_t longest = 4096);

}  // namespace autocor
