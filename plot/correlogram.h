// The correlogram file as autocor writes it (autograf.dat): one line per
// lag, CR LF line ends, each line the lag, blanks and the coefficient in the
// program's number text. Read whole, every line checked before anything is
// drawn. Pure: the bytes come from the caller.
//
// A line (its one CR before the LF left out) is two fields separated by
// blanks (spaces, tabs), with blanks before and after allowed: the lag, a
// whole number from 0 (at most 18 digits after its leading zeros), and the
// coefficient, a number text (band_level.h, isNumberText). Any other line,
// an empty one included, is refused with its number and at most 60 of its
// bytes, each byte that is no printable ASCII shown as ?:
//   autograf.dat, line 3 is not a lag and a coefficient: " 2  ,5"
// With a point count the lags must be 0, 1, 2, ... in their lines, and the
// count must be one of the four that give the file's number of lags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace autocor::plot {

struct Coefficient {
    std::uint64_t lag = 0;
    std::string text;    // as the file holds it
    double value = 0;    // the double nearest it
};

// The lags of `bytes`, a correlogram named `name` in the words ("acf.dat",
// "the standard input"); with `points`, checked against it. A refusal is
// thrown as PlotRefusal (plot_refusal.h), status 1.
std::vector<Coefficient> readCorrelogram(std::string_view bytes, std::string_view name,
                                         std::optional<std::uint32_t> points);

}  // namespace autocor::plot
