/*
 * Turns the bytes of a correlogram into a vector of lags in one pass, stopping at the first line
 * that breaks a rule. Each line is cut into views by fieldsOf; the first field goes through lagOf,
 * and the second is checked by isNumberText before valueOf converts it. The code relies on refuse
 * throwing, since what follows a refusal uses the values just tested. The point count is compared
 * with the number of lags only after the last line.
 */
#include "plot/correlogram.h"

#include <charconv>

#include "plot/band_level.h"
#include "plot/plot_refusal.h"
#include "plot/title_text.h"

namespace autocor::plot {

namespace {

// 18 digits stay below 10^18, well inside 64 bits, so the conversion in lagOf cannot overflow.
constexpr std::size_t longestLagDigits = 18;
constexpr std::size_t shownBytes = 60;

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// The blank-separated fields of a line.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        // Blanks at the end of a line leave an empty last field, which is dropped.
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// The lag of a field of digits, or none.
std::optional<std::uint64_t> lagOf(std::string_view field) {
    if (field.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const std::size_t first = field.find_first_not_of('0');
    // Zeros alone are lag 0; "007" has first = 2 and converts only the "7".
    if (first == std::string_view::npos) return 0;
    if (field.size() - first > longestLagDigits) return std::nullopt;
    std::uint64_t lag = 0;
    std::from_chars(field.data() + first, field.data() + field.size(), lag);
    return lag;
}

// The double nearest a number text (isNumberText): from_chars takes no "+"
// and no bare point at the end before an exponent; neither changes the value.
double valueOf(std::string_view text) {
    std::string plain(text.starts_with('+') ? text.substr(1) : text);
    double value = 0;
    std::from_chars(plain.data(), plain.data() + plain.size(), value);
    return value;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::vector<Coefficient> readCorrelogram(std::string_view bytes, std::string_view name,
                                         std::optional<std::uint32_t> points) {
    std::vector<Coefficient> lags;
    std::size_t number = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        // A final line end puts `at` at the size and ends the loop, so it adds no empty line,
        // which would be refused.
        at = end + 1;
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::vector<std::string_view> fields = fieldsOf(line);
        const std::optional<std::uint64_t> lag = fields.size() == 2 ? lagOf(fields[0]) : std::nullopt;
        // Without exactly two fields there is no lag, and the short circuit then keeps fields[1]
        // from being read.
        if (!lag || !isNumberText(fields[1])) {
            refuse(std::string(name) + ", line " + std::to_string(number) + " is not a lag and a coefficient: \"" +
                   shownInMessage(line.substr(0, shownBytes), true) + "\"");
        }
        if (points && *lag != number - 1) {
            refuse(std::string(name) + ", line " + std::to_string(number) + " holds the lag " + std::to_string(*lag) +
                   ", not " + std::to_string(number - 1) +
                   ": the point count needs the lags 0, 1, 2, ... as autocor writes them");
        }
        // A coefficient's double: it overflows only for texts no correlogram
        // holds (from_chars then leaves 0, which only draws it at 0).
        lags.push_back({*lag, std::string(fields[1]), valueOf(fields[1])});
    }
    if (lags.empty()) refuse(std::string(name) + " holds no lag");
    if (points) {
        const std::uint64_t last = lags.size() - 1;
        // The last lag is taken as a quarter of the point count, rounded down: 11 lags (0 to 10)
        // allow 40 to 43 points. With lag 0 alone the range is 1 to 3, which leaves out a count of
        // 0.
        const std::uint64_t lowest = last == 0 ? 1 : 4 * last;
        const std::uint64_t highest = 4 * last + 3;
        if (*points < lowest || *points > highest) {
            refuse(std::string(name) + " holds " + plural(lags.size(), "lag", "lags") + " (0 to " +
                   std::to_string(last) + "), so the point count is " + std::to_string(lowest) + " to " +
                   std::to_string(highest) + ", not " + std::to_string(*points));
        }
    }
    return lags;
}

}  // namespace autocor::plot
