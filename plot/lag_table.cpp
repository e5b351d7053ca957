/*
 * Turns the coefficients of a correlogram into rows to draw or print, and prints them. One pass of
 * drawnLags works out each lag's band, drops the lags out of range and gathers the extent of the
 * coefficient axis; tableText then only formats the finished rows. Both send number texts through
 * plainNumber, so the picture's rows and the table share one spelling.
 */
#include "plot/lag_table.h"

#include <cmath>

#include "number_text/number_text.h"
#include "plot/plot_refusal.h"

namespace autocor::plot {

namespace {

// The word for the JSON table; Bands::none leaves the switch and takes the final return.
const char* bandsName(Bands bands) noexcept {
    switch (bands) {
    case Bands::white: return "white";
    case Bands::bartlett: return "bartlett";
    case Bands::none: break;
    }
    return "none";
}

}  // namespace

// Works from the ends inwards: blanks, sign, leading zeros, then the point. Of "-003.E5" the sign
// is set aside, "3.E5" is left, and the point before the exponent goes, giving "-3E5". "000" is
// stripped to nothing and comes back as "0".
std::string plainNumber(std::string_view text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    while (text.ends_with(' ')) text.remove_suffix(1);
    std::string sign;
    if (text.starts_with('-') || text.starts_with('+')) {
        if (text.front() == '-') sign = "-";
        text.remove_prefix(1);
    }
    while (text.starts_with('0')) text.remove_prefix(1);
    // A leading 0 where the text starts with its point or its exponent.
    const bool bare = text.empty() || text.front() == '.' || text.front() == 'e' || text.front() == 'E';
    std::string plain = bare ? "0" : "";
    plain.append(text);
    if (plain.ends_with('.')) plain.pop_back();
    // The exponent letter becomes a capital here: "1.e5" gives "1E5", while "1.5e5" keeps its
    // small e.
    if (const std::size_t point = plain.find('.');
        point != std::string::npos && point + 1 < plain.size() && (plain[point + 1] == 'e' || plain[point + 1] == 'E')) {
        plain.replace(point, 2, "E");
    }
    return sign + plain;
}

std::string tenDigits(double value) {
    const std::optional<NumberText> text = formatNumber(value, 10);
    return text ? plainNumber(text->view()) : "NaN";
}

DrawnLags drawnLags(const std::vector<Coefficient>& lags, const BandSettings& settings, const LagRange& range,
                    std::string_view name) {
    DrawnLags drawn;
    drawn.lagsInFile = lags.size();
    double squares = 0;   // r(1)^2 + ... + r(k-1)^2
    bool fitted = false;
    double zero = 0;      // lag 0's coefficient, the range when it is drawn alone
    for (const Coefficient& c : lags) {
        const std::uint64_t k = c.lag;
        const bool banded = settings.bands != Bands::none && k >= 1;
        double band = 0;
        if (banded) {
            // Converted before the subtraction, as unsigned numbers would wrap for k above n; the
            // root needs n > k. With z = 1.96, n = 102, k = 2 and r(1) = 0.5, bartlett gives 1.96
            // * sqrt(1.5 / 100), about 0.24.
            const double spread = static_cast<double>(settings.points) - static_cast<double>(k);
            band = settings.bands == Bands::white ? settings.z / std::sqrt(spread)
                                                  : settings.z * std::sqrt((1 + 2 * squares) / spread);
        }
        // Added after lag k's own band and before the range test, so that a band counts the lags
        // ahead of it even when they are not drawn. This needs `lags` in ascending order.
        if (k >= 1) squares += c.value * c.value;
        if ((range.from && k < *range.from) || (range.to && k > *range.to)) continue;
        LagRow row{k, plainNumber(c.text), c.value, banded, banded ? tenDigits(band) : std::string()};
        if (drawn.rows.empty() || k < drawn.first) drawn.first = k;
        if (drawn.rows.empty() || k > drawn.last) drawn.last = k;
        drawn.rows.push_back(std::move(row));
        if (k == 0) {
            zero = c.value;
            continue;
        }
        // The axis has to hold both edges of the band and the coefficient: 0.9 with a band of 0.2
        // gives -0.2 to 0.9.
        const double low = banded && -band < c.value ? -band : c.value;
        const double high = banded && band > c.value ? band : c.value;
        if (!fitted || low < drawn.low) drawn.low = low;
        if (!fitted || high > drawn.high) drawn.high = high;
        fitted = true;
    }
    if (drawn.rows.empty()) {
        refuse(std::string(name) + " holds no lag from " + (range.from ? std::to_string(*range.from) : "0") + " to " +
               (range.to ? std::to_string(*range.to) : "the end"));
    }
    // Lag 0 was the only one drawn, so low and high are equal here.
    if (!fitted) drawn.low = drawn.high = zero;
    return drawn;
}

std::string tableText(const std::vector<LagRow>& rows, TableFormat format, const TableFacts& facts) {
    std::string out;
    if (format == TableFormat::csv) out += "lag,coefficient,lower,upper\n";
    if (format == TableFormat::json) {
        out += "{\n";
        if (facts.points) out += "  \"n\": " + std::to_string(*facts.points) + ",\n";
        if (!facts.mean.empty()) out += "  \"mean\": " + plainNumber(facts.mean) + ",\n";
        if (!facts.sigma.empty()) out += "  \"sigma\": " + plainNumber(facts.sigma) + ",\n";
        out += std::string("  \"bands\": \"") + bandsName(facts.bands) + "\",\n";
        out += "  \"level\": " + plainNumber(facts.level) + ",\n";
        out += "  \"lags\": [";
    }
    bool first = true;
    for (const LagRow& row : rows) {
        const std::string lag = std::to_string(row.lag);
        switch (format) {
        case TableFormat::text:
            out += lag + " " + row.coefficient;
            if (row.banded) out += " -" + row.upper + " " + row.upper;
            out += "\n";
            break;
        case TableFormat::csv:
            out += lag + "," + row.coefficient + ",";
            out += row.banded ? "-" + row.upper + "," + row.upper + "\n" : ",\n";
            break;
        case TableFormat::json:
            // The comma goes before each object but the first, so that none trails the last.
            out += first ? "\n" : ",\n";
            out += "    {\"lag\": " + lag + ", \"coefficient\": " + row.coefficient + ", \"lower\": " +
                   (row.banded ? "-" + row.upper : "null") + ", \"upper\": " + (row.banded ? row.upper : "null") + "}";
            break;
        }
        first = false;
    }
    if (format == TableFormat::json) out += "\n  ]\n}\n";
    return out;
}

}  // namespace autocor::plot
