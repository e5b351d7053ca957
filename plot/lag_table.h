// The lags drawn and their bands: the rows behind the picture and the
// table, the range of the lags drawn and of the values the coefficient axis
// is fitted to, and the table's three formats. Pure.
//
// The band of lag k >= 1 (none at lag 0, whose coefficient is 1):
//   white     z / sqrt(n - k)
//   bartlett  z * sqrt((1 + 2 (r(1)^2 + ... + r(k-1)^2)) / (n - k)),
//             summed over every lag below k, drawn or not.
//
// Every number of a table is a text that CSV and JSON readers take: the
// coefficient as the file holds it (and autocor's mean and sigma as it
// wrote them) with no + sign, a 0 before a bare point, none at the end and
// no leading zeros, so that a reader gets back the very value autocor
// wrote; the bands in the number text of number_text/ with 10 significant
// digits, made plain the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/correlogram.h"

namespace autocor::plot {

enum class Bands { none, white, bartlett };
enum class TableFormat { text, csv, json };

// The lags drawn: FROM to TO, either end open.
struct LagRange {
    std::optional<std::uint64_t> from;
    std::optional<std::uint64_t> to;
};

struct LagRow {
    std::uint64_t lag = 0;
    std::string coefficient;   // plain (plainNumber)
    double value = 0;
    bool banded = false;       // a band at this lag
    std::string upper;         // banded: the band's upper edge, plain; the lower is "-" + upper
};

struct DrawnLags {
    std::vector<LagRow> rows;
    std::uint64_t first = 0, last = 0;   // the lowest and highest lag drawn
    std::size_t lagsInFile = 0;
    // The values the coefficient axis is fitted to: the coefficients from
    // lag 1 up and their bands (of lag 0 when it is drawn alone).
    double low = 0, high = 0;
};

struct BandSettings {
    Bands bands = Bands::none;
    std::uint32_t points = 0;   // n, for bands
    double z = 0;
};

// The rows of the lags in `range`; refused (PlotRefusal) when the file
// holds none there: "acf.dat holds no lag from 7 to 9".
DrawnLags drawnLags(const std::vector<Coefficient>& lags, const BandSettings& bands, const LagRange& range,
                    std::string_view name);

// A number text (isNumberText, or formatNumber's with its blanks) as CSV and
// JSON take it: ".79" -> "0.79", "+.25" -> "0.25", "1." -> "1",
// "003.5E-1" -> "3.5E-1", "1.E5" -> "1E5", " 1.131585734 " -> "1.131585734".
std::string plainNumber(std::string_view text);

// A value with 10 significant digits, plain (the bands, the fitted axis).
std::string tenDigits(double value);

// What the JSON table says besides its lags.
struct TableFacts {
    std::optional<std::uint32_t> points;
    std::string mean, sigma;   // autocor's texts (--series), else empty
    Bands bands = Bands::none;
    std::string level;         // the level as given
};

// The table of `rows` in its format: text, one line per lag ("lag
// coefficient lower upper", the bounds left out where there is no band);
// CSV with the header lag,coefficient,lower,upper (the bounds empty); JSON,
// one object with n, mean, sigma (when known), bands, level and the array
// lags, the bounds null.
std::string tableText(const std::vector<LagRow>& rows, TableFormat format, const TableFacts& facts);

}  // namespace autocor::plot
