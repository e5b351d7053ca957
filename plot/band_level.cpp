#include "plot/band_level.h"

#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "plot/normal_quantile.h"

namespace autocor::plot {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The level's fraction: P = 0.F, F its digits after the point.
struct DecimalFraction {
    std::string digits;
};

// The longest fraction kept: far more digits than a double can tell apart,
// and every P from 1e-330 up (a smaller one has no normal half).
constexpr std::size_t longestFraction = 2000;

// The decimal fraction of a number text between 0 and 1, or none.
std::optional<DecimalFraction> fractionOf(std::string_view text) {
    if (!isNumberText(text)) return std::nullopt;
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-') return std::nullopt;   // no P below 0 is wanted, -0 neither
        ++i;
    }
    std::string mantissa;   // every digit of the mantissa
    std::int64_t pointAt = -1;   // digits before the point
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') pointAt = static_cast<std::int64_t>(mantissa.size());
        else mantissa += text[i];
    }
    if (pointAt < 0) pointAt = static_cast<std::int64_t>(mantissa.size());
    // The exponent, held within a range that keeps the sums below exact:
    // anything beyond it puts P far outside (0, 1) or below every double.
    std::int64_t exponent = 0;
    if (i < text.size()) {
        ++i;
        const bool negative = text[i] == '-';
        if (text[i] == '+' || text[i] == '-') ++i;
        for (; i < text.size(); ++i) {
            if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    const std::size_t first = mantissa.find_first_not_of('0');
    if (first == std::string::npos) return std::nullopt;   // P = 0
    // P = 0.d1d2... * 10^place, d1 the first digit that is not 0: below 1
    // exactly when place <= 0.
    const std::int64_t place = pointAt - static_cast<std::int64_t>(first) + exponent;
    if (place > 0) return std::nullopt;
    std::string significant = mantissa.substr(first);
    while (significant.back() == '0') significant.pop_back();
    if (static_cast<std::uint64_t>(-place) + significant.size() > longestFraction) {
        if (static_cast<std::uint64_t>(-place) >= longestFraction) return std::nullopt;   // below 1e-2000
        significant.resize(longestFraction - static_cast<std::size_t>(-place));
        significant += '1';   // what lies below still counts, as a sticky digit
    }
    return DecimalFraction{std::string(static_cast<std::size_t>(-place), '0') + significant};
}

// The fraction's digits halved: 0.F / 2 = 0.G, one digit more.
std::string halved(const std::string& digits) {
    std::string half;
    half.reserve(digits.size() + 1);
    int carry = 0;
    for (char digit : digits) {
        const int value = carry * 10 + (digit - '0');
        half += static_cast<char>('0' + value / 2);
        carry = value % 2;
    }
    half += static_cast<char>('0' + carry * 5);
    return half;
}

// 1 - 0.F as the digits of a fraction (F not all zeros).
std::string complement(const std::string& digits) {
    std::string rest(digits.size(), '0');
    std::size_t last = digits.find_last_not_of('0');
    for (std::size_t i = 0; i < last; ++i) rest[i] = static_cast<char>('9' - (digits[i] - '0'));
    rest[last] = static_cast<char>('0' + 10 - (digits[last] - '0'));
    return rest;
}

// The double nearest 0.F; none when it is not a normal double.
std::optional<double> nearestDouble(const std::string& digits) {
    const std::string text = "0." + digits;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < DBL_MIN) return std::nullopt;
    return value;
}

}  // namespace

bool isNumberText(std::string_view text) noexcept {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        for (; i < text.size() && isDigit(text[i]); ++i) ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == text.size();
}

std::optional<BandLevel> readBandLevel(std::string_view text) {
    const std::optional<DecimalFraction> level = fractionOf(text);
    if (!level) return std::nullopt;
    const std::optional<double> value = nearestDouble(level->digits);
    const std::optional<double> above = nearestDouble(halved(level->digits));
    const std::optional<double> tail = nearestDouble(halved(complement(level->digits)));
    if (!value || !above || !tail) return std::nullopt;
    return BandLevel{std::string(text), *value, upperQuantile(*above, *tail)};
}

}  // namespace autocor::plot
