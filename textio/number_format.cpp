// formatNumber: a value to its numeric text.
//
// The 16 significant digits come from the C library's %.15Le conversion of
// the long double, which works on the exact binary value and rounds it to
// nearest, ties to even (held so by NearestRounding). Only its digits and
// its exponent are taken from that text, never its decimal point, which
// follows LC_NUMERIC. The forms are then laid out from the exponent of the
// rounded value, so a rounding that carries into a new decade (9.99...95 to
// 10) takes the form of the new decade.
//
// A whole number below 10^16 has at most 16 digits, so its rounding to 16
// digits is exact and it keeps all of them: the whole form needs no path
// of its own.
#include <cmath>
#include <cstdio>

#include "textio/number_rounding.h"
#include "textio/number_text.h"

namespace autocor {
namespace {

constexpr int significantDigits = 16;

struct RoundedDecimal {
    char digits[significantDigits];  // first digit non-zero
    int exponent;                    // power of ten of the first digit
};

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The magnitude a (finite, > 0) rounded to 16 significant digits. False
// only if the library's text cannot be read, which %Le does not produce.
bool roundToSixteenDigits(long double a, RoundedDecimal& out) noexcept {
    char text[64];
    int length;
    {
        detail::NearestRounding nearest;
        length = std::snprintf(text, sizeof text, "%.*Le", significantDigits - 1, a);
    }
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return false;
    const char* p = text;
    const char* end = text + length;
    int count = 0;
    // The first digit, then whatever the point is, then the other 15 digits.
    while (p < end && count < significantDigits) {
        if (isDigit(*p)) out.digits[count++] = *p;
        else if (count != 1) return false;
        ++p;
    }
    if (count != significantDigits || p == end || (*p != 'e' && *p != 'E')) return false;
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end) return false;
    int exponent = 0;
    for (; p < end; ++p) {
        if (!isDigit(*p) || exponent > 100000) return false;
        exponent = exponent * 10 + (*p - '0');
    }
    out.exponent = negative ? -exponent : exponent;
    return out.digits[0] != '0';
}

// The number of digits of `digits[from..to)` left once the zeros at its end
// are removed.
int withoutEndZeros(const char* digits, int from, int to) noexcept {
    while (to > from && digits[to - 1] == '0') --to;
    return to - from;
}

class TextBuilder {
public:
    explicit TextBuilder(NumberText& text) noexcept : text_(text) {}
    void put(char c) noexcept { text_.chars[text_.length++] = c; }
    void put(const char* s, int n) noexcept {
        for (int i = 0; i < n; ++i) put(s[i]);
    }

private:
    NumberText& text_;
};

// Digits after a point, zeros at their end removed, the point too when no
// digit remains.
void putFraction(TextBuilder& out, const char* digits, int from, int to) noexcept {
    int kept = withoutEndZeros(digits, from, to);
    if (kept == 0) return;
    out.put('.');
    out.put(digits + from, kept);
}

}  // namespace

std::optional<NumberText> formatNumber(long double value) noexcept {
    if (!std::isfinite(value)) return std::nullopt;
    NumberText text;
    TextBuilder out(text);
    if (value == 0.0L) {
        out.put(" 0 ", 3);
        return text;
    }
    const long double a = std::fabs(value);
    // Far outside the three-digit exponent: no text, and no conversion.
    if (a >= 1e1001L || a < 1e-1001L) return std::nullopt;
    RoundedDecimal rounded;
    if (!roundToSixteenDigits(a, rounded)) return std::nullopt;
    const int e = rounded.exponent;
    // The exponent form has room for three exponent digits: the text of a
    // long double beyond 1E+999 or below 1E-999 would not fit in 24
    // characters. No single comes near; such a value has no text.
    if (e > 999 || e < -999) return std::nullopt;

    out.put(std::signbit(value) ? '-' : ' ');
    if (e == significantDigits - 1) {
        out.put(rounded.digits, significantDigits);                   // whole form
    } else if (e >= -1 && e < significantDigits - 1) {
        out.put(rounded.digits, e + 1);                               // fixed form
        putFraction(out, rounded.digits, e + 1, significantDigits);
    } else {
        out.put(rounded.digits[0]);                                   // exponent form
        putFraction(out, rounded.digits, 1, significantDigits);
        out.put('E');
        out.put(e < 0 ? '-' : '+');
        int magnitude = e < 0 ? -e : e;
        out.put(static_cast<char>('0' + magnitude / 100));
        out.put(static_cast<char>('0' + magnitude / 10 % 10));
        out.put(static_cast<char>('0' + magnitude % 10));
    }
    out.put(' ');
    return text;
}

}  // namespace autocor
