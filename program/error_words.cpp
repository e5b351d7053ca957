/*
 * Turns the record of a failed run, with what the run knew at that moment, into one line of plain
 * words, and words the warnings about input fields and refused tables in the same style. For a
 * failure, failureWords settles a lack of memory first, then goes by the subject of the cause,
 * then by the location. What has no words of its own ends in checkPointWords, which builds the
 * line from a table row. Field texts, column names and typed options pass through shownText, cut
 * here after 40 bytes, while file names are put in as they are given.
 */
#include "program/error_words.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "analysis/location_words.h"
#include "analysis/locations.h"
#include "program/analysis_run.h"

namespace autocor {

namespace {

// A value in the number text, without its sign blank and its end blank.
std::string numberText(const std::optional<NumberText>& text) {
    // A value without a text shows as "?". Otherwise the last character goes unchecked, so the
    // text must hold at least one character before its end blank. At the front only a blank is
    // dropped, so a minus sign stays: " 703 " gives "703", "-2 " gives "-2".
    if (!text) return "?";
    std::string_view body = text->view();
    body.remove_suffix(1);
    if (body.front() == ' ') body.remove_prefix(1);
    return std::string(body);
}

std::string numberText(float value) { return numberText(formatNumber(value)); }

std::string plural(std::size_t count, const char* one, const char* many) {
    // Only a count of 1 takes the singular, so 0 gives "0 numbers".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The host's words for the errno behind a failure; for a failure the host
// did not report with an errno (a name not found by the search, a write that
// took nothing), the errno that stands for its code.
std::string systemWords(ErrorCode code, int error) {
    // An errno from the host wins; the switch only fills in for 0, and a code it does not list is
    // named by its number, since there is nothing to give strerror.
    if (error == 0) {
        switch (code) {
        case code::fileNotFound: case code::pathNotFound: error = ENOENT; break;
        case code::diskFull: error = ENOSPC; break;
        case code::tooManyFiles: error = EMFILE; break;
        case code::writeProtected: error = EROFS; break;
        case code::diskNotReady: error = ENXIO; break;
        case code::mediaError: error = EMEDIUMTYPE; break;
        case code::accessError: error = EACCES; break;
        case code::deviceIoError: error = EIO; break;
        case code::outOfMemory: error = ENOMEM; break;
        default: return "a system or device failure (error " + std::to_string(code) + ")";
        }
    }
    // The text is copied into the returned string at once, because a later strerror call may
    // overwrite its buffer.
    return std::strerror(error);
}

// The words of an arithmetic exception of `what`.
std::string arithmeticWords(ErrorCode code, const std::string& what) {
    switch (code) {
    case code::overflow: return what + " is beyond the range of a single";
    case code::divisionByZero: return what + " divides by 0";
    case code::illegalArgument: return what + " is an invalid operation";
    default: return what + " failed (error " + std::to_string(code) + ")";
    }
}

// The line of a failure at a check point, from its row of
// analysis/location_words.h: the error of the value it computes; a check
// point without a row by its number.
std::string checkPointWords(const RunFailure& r, const RunFacts& f) {
    const loc::LocationWords* row = loc::wordsAt(r.location);
    if (row == nullptr) {
        return arithmeticWords(r.code, "a step of the run (at " + std::to_string(r.location) + ")");
    }
    std::string subject(row->subject);
    switch (row->added) {
    // Here the subject is the complete line, so the failure's code adds nothing to it.
    case loc::Added::wholeLine: return subject;
    case loc::Added::typedCount:
        // A typed count is worded as an overflow whatever code the failure carries.
        return arithmeticWords(code::overflow, subject + " \"" + shownText(f.countText, '"', 40) + "\"");
    // The index counts from 0 and the points from 1, so a failure at index 4 is shown as point 5.
    // A lag is shown as it stands.
    case loc::Added::point: subject += " at point " + numberText(f.state.index + 1.0f); break;
    case loc::Added::lag: subject += " of lag " + numberText(f.state.lag); break;
    case loc::Added::nothing: break;
    }
    return arithmeticWords(r.code, subject);
}

// The name shown for the data file of a cause.
std::string_view fileName(const FailureCause& cause, const RunFacts& f) {
    // Every number but the output's is taken for the input.
    return cause.fileNumber == outputFileNumber ? f.output : f.input;
}

// A link to a file that is not there: its target cannot be opened (the
// input) or created (the output).
std::string fileWords(const RunFailure& r, std::string_view name, const RunFacts& f) {
    const bool output = r.cause.fileNumber == outputFileNumber;
    const std::string_view link = output ? f.outputLink : f.inputLink;
    switch (r.code) {
    case code::badFileName: return "the file name is empty";
    case code::outOfTextSpace: return std::string(name) + ": no room left for the file's record";
    default:
        // When a link was found, the line names its target as well, since the name alone would
        // point at something that does exist: "a.dat: the link's target b.dat cannot be opened: No
        // such file or directory".
        if (!link.empty()) {
            return std::string(name) + ": the link's target " + std::string(link) + " cannot be " +
                   (output ? "created" : "opened") + ": " + systemWords(r.code, r.cause.hostError);
        }
        return std::string(name) + ": " + systemWords(r.code, r.cause.hostError);
    }
}

// A failure of a data file: the input too short or too long, or the host's.
std::string dataFileWords(const RunFailure& r, const RunFacts& f) {
    const std::string_view name = fileName(r.cause, f);
    if (r.code == code::inputPastEnd) {
        const SeriesState& s = f.state;
        // The pass that met the end of the input is the one at index, so index numbers were stored
        // before it, and the loop would have made floor(lastIndex) + 1 passes. With index 4 and
        // lastIndex 9 the line reads "holds 4 numbers; 10 were asked for".
        const auto held = static_cast<std::size_t>(s.index);
        const auto asked = static_cast<std::size_t>(std::floor(s.lastIndex)) + 1;
        return std::string(name) + " holds " + plural(held, "number", "numbers") + "; " +
               std::to_string(asked) + (asked == 1 ? " was" : " were") + " asked for";
    }
    // A limit that is not 0 means the input outgrew what can be counted. failureWords lets such a
    // failure past its plain "out of memory" line so that it gets these words.
    if (r.cause.limitPassed != 0) {
        return std::string(name) + " is too long to be counted in memory (more than " +
               std::to_string(r.cause.limitPassed) + " bytes)";
    }
    return fileWords(r, name, f);
}

std::string streamWords(const RunFailure& r) {
    // This overflow comes from a number, not from the host, so it is answered before systemWords
    // would look for an errno.
    if (r.code == code::overflow) return "a number without text";
    return "standard output: " + systemWords(r.code, r.cause.hostError);
}

// The point count as the arrays take it: rounded, ties to even.
std::string countWords(const RunFailure& r, const RunFacts& f) {
    const SeriesState& s = f.state;
    // In the default rounding mode nearbyint takes ties to the even neighbour: 2.5 gives 2 and 3.5
    // gives 4.
    const double rounded = std::nearbyint(static_cast<double>(s.pointCount));
    // With --all nobody typed a count, so the words speak of the file and not of a number asked
    // for.
    if (f.countAll) {
        return std::string(f.input) + " holds more than " + std::to_string(largestPointCount) +
               " numbers; at most " + std::to_string(largestPointCount) + " points";
    }
    // The test is on the rounded count, the words show the count as it was: -1.4 rounds to -1 and
    // passes, -1.5 rounds to -2 and is named here.
    if (rounded < -1) return "a point count of " + numberText(s.pointCount) + "; at least -1";
    // A failure at createArrays is put down to the count whatever its size. Elsewhere a count
    // within the limits leaves memory as the cause.
    if (rounded > static_cast<double>(largestPointCount) || r.location == loc::createArrays) {
        return numberText(s.pointCount) + " points asked for; at most " + std::to_string(largestPointCount);
    }
    return "out of memory for the arrays";
}

// A value beyond a single, by the field it was read from: a table's by its
// line and column, a file's by its number.
std::string sampleWords(const RunFailure& r, const RunFacts& f) {
    const FailureCause& c = r.cause;
    // failureWords comes here both for a cause that is a field and for the location storeSample,
    // so a failure that is not an overflow of a known field has to be passed on.
    if (r.code != code::overflow || c.subject != FailureCause::Subject::field) return checkPointWords(r, f);
    const std::string place = c.fieldLine != 0 ? "line " + std::to_string(c.fieldLine) + ", column " +
                                                     shownText(f.tableColumn, 0, 40) + ":"
                                               : "field " + std::to_string(c.fieldOrdinal);
    return std::string(f.input) + ": " + place + " \"" + shownText(c.field(), '"', 40) +
           "\" is beyond the range of a single";
}

std::string meanWords(const RunFailure& r, const RunFacts& f) {
    if (r.code == code::divisionByZero) {
        // With --all the count is the number of fields found, so a division by 0 means that there
        // were none.
        if (f.countAll) {
            return std::string(f.input) + " holds no numbers, and the mean of none divides 0 by 0";
        }
        return "the mean of no points divides 0 by 0 (the point count is " + numberText(f.state.pointCount) +
               ")";
    }
    return checkPointWords(r, f);
}

std::string sigmaWords(const RunFailure& r, const RunFacts& f) {
    const std::string count = " (the point count is " + numberText(f.state.pointCount) + ")";
    switch (r.code) {
    // n(n - 1) is 0 for a count of 0 and also for a count of 1, where it is 1 x 0; the count added
    // at the end tells the two apart.
    case code::divisionByZero: return "the sigma divides by n(n - 1), which is 0" + count;
    case code::illegalArgument: return "the sigma is the square root of a negative number" + count;
    default: return checkPointWords(r, f);
    }
}

// The coefficients divide by a variance of 0: no point was read (a point
// count below 1), the squared deviations of a series that is not constant
// are below the smallest single, or the series is constant.
std::string zeroVarianceWords(const RunFacts& f) {
    // This test has to come first: with no samples none can differ, and the last line would call
    // an empty series constant.
    if (samplesRead(f.state, f.samples) == 0) {
        return "no point was read, so the variance is 0 (the point count is " +
               numberText(f.state.pointCount) + ")";
    }
    if (samplesDiffer(f.state, f.samples))
        return "the variance is too small for a single (it is 0, though the series is not constant)";
    return "the series is constant (its variance is 0)";
}

}  // namespace

// The reading loop makes a pass for each index from 0 to lastIndex, so
// floor(lastIndex) + 1 of them (none below 0); each stores its sample.
std::size_t samplesRead(const SeriesState& state, std::span<const float> samples) noexcept {
    // Written as a negation so that a NaN, which fails every comparison, also gives 0 and never
    // reaches the conversion to an integer.
    if (!(state.lastIndex >= 0)) return 0;
    // In double the + 1 is exact for every single that matters here; in single precision 16777216
    // + 1 would stay 16777216. A lastIndex of 9.5 gives 9 + 1 = 10 passes.
    const double passes = std::floor(static_cast<double>(state.lastIndex)) + 1;
    // Compared before it is converted, because a double too large for size_t has no defined
    // conversion. The array's size is the upper bound, so the result can be used to cut the span.
    return passes < static_cast<double>(samples.size()) ? static_cast<std::size_t>(passes) : samples.size();
}

bool samplesDiffer(const SeriesState& state, std::span<const float> samples) noexcept {
    const std::span<const float> read = samples.first(samplesRead(state, samples));
    // Comparing with the first sample is enough: if any two differ, at least one of them differs
    // from the first. For an empty span the lambda is not called, so front() is not reached.
    return std::any_of(read.begin(), read.end(), [&](float sample) { return sample != read.front(); });
}

std::string shownText(std::string_view text, char quote, std::size_t longest) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The limit counts bytes of the text, not characters shown, and one byte can take four
        // characters as \xNN. A text of exactly `longest` bytes is shown whole, because the loop
        // ends before this test is met.
        if (i == longest) return shown + "...";
        // Where char is signed, a byte from 128 up would be negative and would give a wrong index
        // into the hex digits.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\' || (quote != 0 && byte == static_cast<unsigned char>(quote))) {
            shown += '\\';
            shown += static_cast<char>(byte);
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte < 32 || byte > 126) {
            shown += "\\x";
            // High half first: an escape byte, 27, gives 27 >> 4 = 1 and 27 & 15 = 11, shown as
            // \x1b. Text in UTF-8 is escaped byte by byte in the same way.
            shown += hex[byte >> 4];
            shown += hex[byte & 15];
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

namespace {

// A mean in words: seven significant digits, without an exponent from 10^-4
// to 10^15 (999970.4, 10000000, 99999.96).
std::string meanInWords(double mean) {
    char text[64];
    const double size = std::fabs(mean);
    // A mean of 0 falls outside this range, so log10 is never taken of 0.
    if (size >= 1e-4 && size < 1e15) {
        // Seven digits less those before the point: 999970.4 has floor(log10) = 5 and gets 1
        // decimal, 0.00025 has -4 and gets 10. From 10^7 on the result would be negative, so max
        // holds it at 0 and the whole integer part is shown.
        const int decimals = std::max(0, 6 - static_cast<int>(std::floor(std::log10(size))));
        std::snprintf(text, sizeof text, "%.*f", decimals, mean);
        std::string shown = text;
        // Zeros are taken off only behind a decimal point; without this test 10000000 would shrink
        // to 1.
        if (shown.find('.') != std::string::npos) {
            shown.erase(shown.find_last_not_of('0') + 1);
            if (shown.back() == '.') shown.pop_back();
        }
        return shown;
    }
    std::snprintf(text, sizeof text, "%.7g", mean);
    return text;
}

}  // namespace

std::string precisionWarning(std::string_view input, const PrecisionEstimate& estimate) {
    static constexpr char advice[] = "; subtract an offset first";
    // A series of one value is answered first, since the ratio below divides by the spread.
    if (estimate.spread == 0) {
        return std::string(input) + ": every point is " + numberText(static_cast<float>(estimate.mean)) +
               ", but in single precision the mean is not: the coefficients mean nothing" + advice;
    }
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1e", std::fabs(estimate.mean) / estimate.spread);
    // No digit left gets its own words, as "about 0 correct digits" would read like an estimate.
    const int digits = correctDigits(estimate.expectedError);
    const std::string kept =
        digits == 0 ? "no correct digit"
                    : "about " + plural(static_cast<std::size_t>(digits), "correct digit", "correct digits");
    return std::string(input) + ": the mean " + meanInWords(estimate.mean) + " is " + ratio +
           " times the series' spread: in single precision the coefficients keep " + kept + advice;
}

std::string failureWords(const RunFailure& r, const RunFacts& f) {
    using Subject = FailureCause::Subject;
    // Memory the host could not give, anywhere but the arrays.
    const bool arrays = r.location >= loc::createSamples && r.location <= loc::createArrays;
    // Two cases go on to better words: at the array locations countWords can name the count, and a
    // limit that was passed belongs to dataFileWords.
    if (r.code == code::outOfMemory && !arrays && r.cause.limitPassed == 0) return "out of memory";
    switch (r.cause.subject) {
    case Subject::standardOutput: return streamWords(r);
    case Subject::dataFile: return dataFileWords(r, f);
    case Subject::field: return sampleWords(r, f);
    case Subject::none: break;
    }
    // The check points whose line may need more of the run than their row
    // of analysis/location_words.h; the others' line is made from the row.
    if (arrays && (r.code == code::outOfMemory || r.location == loc::createArrays)) return countWords(r, f);
    // Only failures whose cause names no stream, file or field get this far. A case that finds no
    // special words for its code, such as a correlation that fails other than by dividing by 0,
    // ends in the table row below.
    switch (r.location) {
    case loc::storeSample: return sampleWords(r, f);
    case loc::mean: return meanWords(r, f);
    case loc::sigma: return sigmaWords(r, f);
    case loc::correlation:
        if (r.code == code::divisionByZero) return zeroVarianceWords(f);
        break;
    default: break;
    }
    return checkPointWords(r, f);
}

std::string zeroFieldWarning(std::string_view input, std::size_t ordinal, std::string_view text,
                             Rejection why) {
    // These words serve notANumber, and none as well, which callers are not to pass.
    const char* words = " is not a number";
    switch (why) {
    case Rejection::tooManyDigits: words = " has more than 18 digits"; break;
    case Rejection::exponentOutOfRange: words = " has an exponent out of range"; break;
    case Rejection::beyond16Bits: words = " is beyond 16 bits"; break;
    case Rejection::notANumber: case Rejection::none: break;
    }
    return std::string(input) + ": field " + std::to_string(ordinal) + " \"" + shownText(text, '"', 40) +
           "\"" + words + ", read as 0";
}

std::string partFieldWarning(std::string_view input, std::size_t ordinal, std::string_view text,
                             const ParsedNumber& number) {
    const float stored = soft::toFloat(number.value);
    // The value is shown after rounding to a single, as the series holds it. One too large for a
    // single would turn into infinity there, so it is shown from the number as read.
    const std::string value =
        std::isinf(stored) ? numberText(formatNumber(number.value)) : numberText(stored);
    // substr throws when its start lies beyond the end, hence the min. For "3.5kg" with 3
    // characters used the rest is "kg".
    const std::string_view rest = text.substr(std::min(number.used, text.size()));
    return std::string(input) + ": field " + std::to_string(ordinal) + " \"" + shownText(text, '"', 40) +
           "\": \"" + shownText(rest, '"', 40) + "\" after the number ignored, read as " + value;
}

namespace {

// `missing value "NA"`, or `missing value (an empty field)`.
std::string missingValue(std::string_view text) {
    if (text.empty()) return "missing value (an empty field)";
    return "missing value \"" + shownText(text, '"', 40) + "\"";
}

}  // namespace

std::string missingAsZeroWarning(std::string_view input, std::size_t line, std::string_view column,
                                 std::string_view text) {
    // The column stands without quotes round it, so shownText gets 0 and leaves a quote in the
    // name unescaped.
    return std::string(input) + ": line " + std::to_string(line) + ", column " + shownText(column, 0, 40) + ": " +
           missingValue(text) + ", read as 0";
}

namespace {

// A column as a column choice lists it: `2 "value"`, or `2` without a name.
std::string listedColumn(const TableRefused::Column& c) {
    std::string words = std::to_string(c.number);
    if (!c.name.empty()) words += " \"" + shownText(c.name, '"', 40) + "\"";
    return words;
}

std::string listedColumns(const TableRefused& t, bool withFirstText) {
    std::string words;
    for (const TableRefused::Column& c : t.columns) {
        if (!words.empty()) words += ", ";
        words += listedColumn(c);
        if (withFirstText && c.line != 0) {
            words += " (line " + std::to_string(c.line) + ": \"" + shownText(c.text, '"', 40) + "\")";
        }
    }
    // The list may hold fewer columns than the table has; the dots then say that it goes on.
    if (t.columns.size() < t.columnCount) words += ", ...";
    return words;
}

}  // namespace

std::string tableRefusalWords(std::string_view input, const TableRefused& t) {
    using Why = TableRefused::Why;
    const std::string file = std::string(input) + ": ";
    const std::string place = file + "line " + std::to_string(t.line);
    // Built ahead for all cases, but line and column are used only where a record is at fault; the
    // choice of a column is worded with the file alone.
    const std::string field = place + ", column " + shownText(t.column, 0, 40) + ": ";
    // There is no default, so a compiler that checks switches over an enum can point out a new
    // reason without words. The return after the switch covers a value outside the enum.
    switch (t.why) {
    case Why::missingValue:
        return field + missingValue(t.text) +
               " (--missing skip leaves such records out, --missing zero reads them as 0)";
    case Why::notANumber:
        return field + "\"" + shownText(t.text, '"', 40) + "\" is not a number" +
               (t.numberWithDecimalComma ? " (with --decimal-comma, ',' is the decimal point)" : "");
    case Why::badQuotes: return place + ": a quote out of place, or a quoted field that is not closed";
    case Why::fieldTooLong: return place + ": a field of more than 16 MiB";
    case Why::noColumn:
        return file + "no column holds only numbers: " + listedColumns(t, true) + "; choose one with --column" +
               (t.numberWithDecimalComma ? " (with --decimal-comma, ',' is the decimal point)" : "");
    case Why::severalColumns:
        return file + "more than one column holds numbers: " + listedColumns(t, false) +
               "; choose one with --column";
    case Why::noColumnNamed:
        // A table without a header has no names to list, so the words say that in place of the
        // columns.
        return file + "no column is named \"" + shownText(t.asked, '"', 40) + "\": " +
               (t.hasHeader ? "the columns are " + listedColumns(t, false) : "the table has no header");
    case Why::noColumnNumbered:
        return file + "no column " + shownText(t.asked, 0, 40) + ": the table has " +
               plural(t.columnCount, "column", "columns") + ": " + listedColumns(t, false);
    }
    return file + "the table is refused";
}

std::string emptyFieldWarning(std::string_view input, std::size_t ordinal) {
    // zeroFieldWarning would show an empty text as a bare pair of quotes that "is not a number".
    return std::string(input) + ": field " + std::to_string(ordinal) + " is empty, read as 0";
}

std::string moreFields(std::string_view input, std::size_t asZero, std::size_t inPart) {
    std::string line = std::string(input) + ": ";
    // The noun is given once, by whichever part comes first: 2 and 1 give "2 more fields read as
    // 0, 1 read in part". With both counts 0 the line would say "0 more fields read in part", so
    // it is meant for a call with at least one.
    if (asZero != 0) line += plural(asZero, "more field", "more fields") + " read as 0";
    if (asZero != 0 && inPart != 0) line += ", " + std::to_string(inPart) + " read in part";
    if (asZero == 0) line += plural(inPart, "more field", "more fields") + " read in part";
    return line;
}

std::string tableHint(std::string_view input) {
    return std::string(input) + ": this looks like a table: read it with --csv (see TABLES in man autocor)";
}

}  // namespace autocor
