#include "program/zero_field_warnings.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace autocor {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A header's word: a text that begins with a letter, a quote or "_".
bool isWord(std::string_view text) noexcept {
    if (text.empty()) return false;
    const char c = text.front();
    return isLetter(c) || c == '"' || c == '\'' || c == '_';
}

// A text that a table's writer put in double quotes: `""`, `"x"`, `"1"`.
bool isQuoted(std::string_view text) noexcept {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

// The missing values that tables hold: R's NA, pandas' and numpy's nan,
// C's -nan, a spreadsheet's #N/A, a database's null.
bool isMissingValue(std::string_view text) noexcept {
    static constexpr std::string_view words[] = {"NA",  "N/A",  "#N/A", "NaN", "nan",
                                                 "NAN", "-nan", "null", "NULL"};
    return std::find(std::begin(words), std::end(words), text) != std::end(words);
}

// The digits at the start of `text`, taken off it: how many, and their
// value (held below 10^5, which is beyond every part of a date).
struct Digits {
    std::size_t count = 0;
    unsigned value = 0;
};
Digits takeDigits(std::string_view& text) noexcept {
    Digits digits;
    while (!text.empty() && isDigit(text.front())) {
        if (digits.value < 10000)
            digits.value = digits.value * 10 + static_cast<unsigned>(text.front() - '0');
        ++digits.count;
        text.remove_prefix(1);
    }
    return digits;
}

bool isYear(const Digits& d) noexcept { return d.count == 4; }
bool isMonth(const Digits& d) noexcept { return d.count <= 2 && d.value >= 1 && d.value <= 12; }
bool isDay(const Digits& d) noexcept { return d.count <= 2 && d.value >= 1 && d.value <= 31; }

// A date: the year first (1958-03-29, 1958/03/29, 1958-03), or last after
// the day and the month in either order (03/29/1958, 29.03.1958, 29-03-1958);
// one separator among "-", "/" and "."; nothing after it but a time after "T".
bool isDate(std::string_view text) noexcept {
    const Digits first = takeDigits(text);
    if (first.count == 0 || text.empty()) return false;
    const char separator = text.front();
    if (separator != '-' && separator != '/' && separator != '.') return false;
    text.remove_prefix(1);
    const Digits second = takeDigits(text);
    std::optional<Digits> third;
    if (!text.empty() && text.front() == separator) {
        text.remove_prefix(1);
        third = takeDigits(text);
    }
    if (!text.empty() && text.front() != 'T') return false;
    if (isYear(first)) return isMonth(second) && (third ? isDay(*third) : separator != '.');
    return third && isYear(*third) &&
           ((isDay(first) && isMonth(second)) || (isMonth(first) && isDay(second)));
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool looksLikeTable(std::size_t ordinal, std::string_view text, const ParsedNumber& number,
                    bool firstReadAs0) noexcept {
    if (!text.empty() && !number.rejected && !number.trailing) return false;  // a number
    if (ordinal == 1 && (text.substr(0, byteOrderMark.size()) == byteOrderMark || isWord(text))) return true;
    if (ordinal == 2 && firstReadAs0 && isWord(text)) return true;
    if (number.rejected && number.rejection == Rejection::tooManyDigits) return true;
    return isQuoted(text) || isMissingValue(text) || isDate(text);
}

void ZeroFieldWarnings::missingReadAsZero(std::size_t line, std::string_view column, std::string_view text) {
    if (warnings_.size() < shown) {
        warnings_.push_back(missingAsZeroWarning(input_, line, column, text));
    } else {
        ++moreAsZero_;
    }
}

bool ZeroFieldWarnings::fieldRead(std::size_t ordinal, std::string_view text, const ParsedNumber& number) {
    const bool empty = text.empty();
    const bool asZero = empty || number.rejected;
    if (ordinal == 1) firstReadAs0_ = asZero;
    if (!asZero && !number.trailing) return false;
    if (pointAtTables_ && !table_) table_ = looksLikeTable(ordinal, text, number, firstReadAs0_);
    if (warnings_.size() < shown) {
        warnings_.push_back(empty             ? emptyFieldWarning(input_, ordinal)
                            : number.rejected ? zeroFieldWarning(input_, ordinal, text, number.rejection)
                                              : partFieldWarning(input_, ordinal, text, number));
    } else {
        ++(asZero ? moreAsZero_ : moreInPart_);
    }
    return true;
}

}  // namespace autocor
