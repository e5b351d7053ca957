// The level P of the bands (--level) and the quantile z of the normal
// distribution at (1 + P) / 2 that the bands are drawn with.
//
// The level is read as the decimal text it is, and the two distances the
// quantile needs, P / 2 above the median and (1 - P) / 2 beyond it, are
// worked out on its digits before either becomes a double: a double P of
// 0.99999999999999 is 1 - 9.992e-15, a tenth of a percent off the level's
// 1e-14, and a double 1 + 1e-15 is not 1 + 1e-15 at all. So z is the
// quantile of the level as typed, to the precision of the quantile itself.
// Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace autocor::plot {

struct BandLevel {
    std::string text;   // the level as given
    double value = 0;   // P, the double nearest it
    double z = 0;       // the quantile at (1 + P) / 2
};

// A number text (an optional sign, digits with an optional point, an
// optional e or E exponent) whose value lies strictly between 0 and 1, with
// both P / 2 and (1 - P) / 2 normal doubles (above about 2.2e-308); none for
// any other text.
//   "0.95" -> z 1.959963984540054     ".99" -> z 2.575829303548901
//   "1e-15" -> z 1.2533141373155e-15  "1", "0", "95%", "1e-400" -> none
std::optional<BandLevel> readBandLevel(std::string_view text);

// Whether `text` is wholly a number of that syntax, the syntax of the
// correlogram's coefficients and of -y's ends.
bool isNumberText(std::string_view text) noexcept;

}  // namespace autocor::plot
