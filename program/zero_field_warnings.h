// The warnings of a batch run for the fields that are not wholly a number:
// a field read as 0 because it is not a number (a text that is rejected,
// more than 18 digits, an exponent out of range, a radix value beyond 16
// bits), an empty field (read as 0), and a field whose number ends before
// the field does (read in part: "1\t2" as 1, "3.5kg" as 3.5). One line for
// each of the first `shown`, then one line with the count of the rest, and
// last, when the fields warned of show that the input is a table, one line
// that points at --csv. They are held until the end of the run, so that an
// error report stays first on standard error.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "number_text/number_text.h"
#include "program/error_words.h"

namespace autocor {

// Whether a field that is warned of (read as 0 or in part) shows that the
// input is a table, which --csv reads as its writer meant it:
// - a header word in the first record: field 1 a word (a text that begins
//   with a letter, a quote or "_": `value`, `date`, R's `""`), or field 2 a
//   word after a field 1 read as 0 (pandas' `,value` over its index column,
//   numpy's `# value`). The reader does not tell where the first line ends,
//   so the header is known by these two fields only; `firstReadAs0` says
//   whether field 1 was empty or not a number (used for field 2);
// - more than 18 digits (the 17 digits of a value below 0.1, numpy's %.18e);
// - a missing value: NA, N/A, #N/A, NaN, nan, NAN, -nan, null, NULL;
// - a date: 1958-03-29 (read in part as 1958), 1958-03, 03/29/1958,
//   29.03.1958, an ISO date with its time after "T";
// - a field in double quotes, as a table's writer quotes its texts;
// - a UTF-8 byte-order mark at the start of field 1.
// A stray word after field 2 of a plain series shows none of these.
bool looksLikeTable(std::size_t ordinal, std::string_view text, const ParsedNumber& number,
                    bool firstReadAs0) noexcept;

class ZeroFieldWarnings {
public:
    static constexpr std::size_t shown = 5;

    // `input`: the input's name as shown; it must outlive the warnings.
    // `pointAtTables`: whether a table's fields add the line that points at
    // --csv (not when the input is read as a table already).
    explicit ZeroFieldWarnings(std::string_view input, bool pointAtTables = true) noexcept
        : input_(input), pointAtTables_(pointAtTables) {}
    // The input's name as it was found (the lines held keep the name they have).
    void renameInput(std::string_view input) noexcept { input_ = input; }

    // The field `ordinal` (1 up) with `text` was read as `number`. Returns
    // whether it is one that is warned of (and that --strict refuses).
    bool fieldRead(std::size_t ordinal, std::string_view text, const ParsedNumber& number);
    // A table's missing value read as 0 (--missing zero), warned of among
    // the fields read as 0: `line 4, column value: missing value "NA", read as 0`.
    void missingReadAsZero(std::size_t line, std::string_view column, std::string_view text);

    // Hands each line held (the words after "autocor: ", without a line
    // end) to `write`, in order, the count of the rest after them and the
    // line that points at --csv last; then none is held. Memory the count
    // line or that line cannot get leaves it out.
    template <class Write>
    void writeAll(Write&& write) noexcept {
        for (const std::string& warning : warnings_) write(std::string_view(warning));
        if (moreAsZero_ + moreInPart_ != 0) {
            try {
                write(std::string_view(moreFields(input_, moreAsZero_, moreInPart_)));
            } catch (const std::bad_alloc&) {}
        }
        if (table_) {
            try {
                write(std::string_view(tableHint(input_)));
            } catch (const std::bad_alloc&) {}
        }
        warnings_.clear();
        moreAsZero_ = 0;
        moreInPart_ = 0;
        table_ = false;
    }

private:
    std::string_view input_;
    bool pointAtTables_;
    std::vector<std::string> warnings_;  // the first `shown`
    std::size_t moreAsZero_ = 0;         // after them: read as 0 (not numbers, empty)
    std::size_t moreInPart_ = 0;         // after them: read in part
    bool firstReadAs0_ = false;          // field 1 was empty or not a number
    bool table_ = false;                 // a field warned of showed a table
};

}  // namespace autocor
