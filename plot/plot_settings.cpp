/*
 * Turns the option texts of a plot command into one checked PlotSettings, or leaves with a refusal
 * at the first fault met. readPlotSettings rejects clashing options first, then reads the values
 * through helpers that share two strict readers, wholeNumber and numberOf, which give none instead
 * of a partly read value. The order of these calls decides which of several faults is reported.
 * The helpers depend on refuse and refuseUsage not returning, since optionals are dereferenced
 * right after the checks. textSize stands apart and settles the size of the text picture from
 * values its caller supplies.
 */
#include "plot/plot_settings.h"

#include <charconv>

#include "plot/plot_refusal.h"
#include "plot/title_text.h"

namespace autocor::plot {

namespace {

// "not 'VALUE'", the value as a message shows it.
std::string given(const std::string& value) { return ", not '" + shownInMessage(value) + "'"; }

// True for an empty text as well, so wholeNumber tests for that itself. A sign, a blank or a point
// makes it false.
bool allDigits(std::string_view text) noexcept {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A whole number of 1 to `most` digits (leading zeros included), or none.
std::optional<std::uint64_t> wholeNumber(std::string_view text, std::size_t most) {
    // The length limit stands in for an overflow check: the callers allow 9 digits at most, so the
    // value stays within 999999999 and the result of from_chars needs no look. "007" reads as 7.
    if (text.empty() || text.size() > most || !allDigits(text)) return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The double of a number text, or none beyond the doubles.
std::optional<double> numberOf(std::string_view text) {
    if (!isNumberText(text)) return std::nullopt;
    // std::from_chars takes no leading plus, so "+2.5" is read as "2.5".
    const std::string plain(text.starts_with('+') ? text.substr(1) : text);
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // Both tests are needed: the error covers a value outside the doubles, the end pointer a text
    // that was read only in part.
    if (error != std::errc{} || end != plain.data() + plain.size()) return std::nullopt;
    return value;
}

// Runs before the values are read, so a clash is told ahead of a bad value: --text with a
// malformed -s is refused for the clash.
void checkCombinations(const PlotOptions& o) {
    if (o.files.size() > 1) refuseUsage("one correlogram at a time, not " + std::to_string(o.files.size()));
    if (o.series) {
        if (!o.files.empty()) refuseUsage("--series makes the correlogram: no FILE with it");
        if (o.points) refuseUsage("--series knows the point count: no -n with it");
        if (o.series->empty()) refuse("the series needs a name (- for the standard input)");
    } else {
        if (o.strict) refuseUsage("--strict is passed on to autocor: only with --series");
        if (!o.firstTableOption.empty()) refuseUsage(o.firstTableOption + " is passed on to autocor: only with --series");
    }
    if (o.text) {
        if (o.output) refuseUsage("--text draws on standard output, not into an image (-o)");
        if (o.size) refuseUsage("--text takes the size of the terminal, not -s");
        if (o.table) refuseUsage("--text and --table both write to standard output: one at a time");
    }
    if (o.format && !o.table) refuseUsage("--format is the format of --table");
}

// `counted` says that a point count is given or will come from the series. Without it the default
// falls back to no bands, and only bands asked for by name are refused.
Bands bandsOf(const PlotOptions& o, bool counted) {
    if (!o.bands) return counted ? Bands::white : Bands::none;
    const std::string& name = *o.bands;
    if (name == "none") return Bands::none;
    // The name is checked before the count, so a misspelt name isn't answered with advice to give
    // -n.
    if (name != "white" && name != "bartlett") refuse("the bands must be white, bartlett or none" + given(name));
    if (!counted) refuse("the " + name + " bands need the point count: give -n");
    return name == "white" ? Bands::white : Bands::bartlett;
}

BandStyle bandStyleOf(const PlotOptions& o) {
    if (!o.bandStyle) return o.text ? BandStyle::line : BandStyle::shade;
    if (*o.bandStyle == "line") return BandStyle::line;
    if (*o.bandStyle != "shade") refuse("the band style must be line or shade" + given(*o.bandStyle));
    // Reached only for "shade" given outright; with --text and no style the default above is
    // already line.
    if (o.text) refuseUsage("--text draws the band's edges: --band-style line");
    return BandStyle::shade;
}

TableFormat tableFormatOf(const PlotOptions& o) {
    const std::string name = o.format.value_or("text");
    if (name == "text") return TableFormat::text;
    if (name == "csv") return TableFormat::csv;
    if (name == "json") return TableFormat::json;
    refuse("the table's format must be text, csv or json" + given(name));
}

void readRange(const std::string& text, PlotSettings& settings) {
    const std::size_t colon = text.find(':');
    std::optional<double> low, high;
    if (colon != std::string::npos) {
        low = numberOf(std::string_view(text).substr(0, colon));
        high = numberOf(std::string_view(text).substr(colon + 1));
    }
    // The negated comparison refuses equal ends too: "-1:1" passes, "1:1" doesn't. A second colon
    // stays in the right-hand part, so "0:1:2" fails as a number there.
    if (!low || !high || !(*low < *high) || *low < -axisLimit || *high > axisLimit) {
        refuse("the range must be MIN:MAX with MIN below MAX, each from -1000 to 1000" + given(text));
    }
    settings.yMin = low;
    settings.yMax = high;
}

// --lags FROM:TO, each end of at most 9 digits or left out. A negative end
// is told as such: the lags begin at 0.
LagRange lagsOf(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        const std::string_view from = std::string_view(text).substr(0, colon);
        const std::string_view to = std::string_view(text).substr(colon + 1);
        for (auto [end, what] : {std::pair{from, "FROM"}, std::pair{to, "TO"}}) {
            // Only a minus followed by a readable number counts as negative: "-5:10" names FROM,
            // while "-x:10" gets the general message below.
            if (end.starts_with('-') && wholeNumber(end.substr(1), 9)) {
                refuse(std::string("the lags must be FROM:TO from lag 0 up: ") + what + " is negative" + given(text));
            }
        }
        const std::optional<std::uint64_t> first = from.empty() ? std::nullopt : wholeNumber(from, 9);
        const std::optional<std::uint64_t> last = to.empty() ? std::nullopt : wholeNumber(to, 9);
        // An end left out and an end that can't be read are both none in `first` and `last`; this
        // tells them apart. ":20" gives no first lag and 20 as the last, "x:20" is refused, and
        // ":" leaves both ends open.
        const bool readable = (from.empty() || first) && (to.empty() || last);
        if (readable && (!first || !last || *first <= *last)) return {first, last};
    }
    refuse("the lags must be FROM:TO with FROM not above TO" + given(text));
}

ImageSettings imageOf(const PlotOptions& o) {
    ImageSettings image;
    const std::string size = o.size.value_or("800x500");
    const std::size_t x = size.find('x');
    std::optional<std::uint64_t> width, height;
    if (x != std::string::npos) {
        width = wholeNumber(std::string_view(size).substr(0, x), 6);
        height = wholeNumber(std::string_view(size).substr(x + 1), 6);
    }
    const auto fits = [](std::optional<std::uint64_t> side) {
        return side && *side >= smallestSide && *side <= largestSide;
    };
    // Passing this also makes the casts to int below lossless.
    if (!fits(width) || !fits(height)) {
        refuse("the size must be WIDTHxHEIGHT with each side from 200 to 5000 pixels" + given(size));
    }
    image.width = static_cast<int>(*width);
    image.height = static_cast<int>(*height);
    image.name = o.output.value_or("autograf.png");
    if (image.name.empty()) refuse("the image needs a name");
    // The extension of the last component, of any case.
    const std::string_view last = std::string_view(image.name).substr(image.name.rfind('/') + 1);
    // `extension` must be in lower case, as only the name's letters A to Z are folded: "Plot.PNG"
    // matches ".png". For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so
    // `last` is the whole name.
    const auto endsWith = [last](std::string_view extension) {
        if (last.size() < extension.size()) return false;
        const std::string_view end = last.substr(last.size() - extension.size());
        for (std::size_t i = 0; i < end.size(); ++i) {
            const char c = end[i] >= 'A' && end[i] <= 'Z' ? static_cast<char>(end[i] - 'A' + 'a') : end[i];
            if (c != extension[i]) return false;
        }
        return true;
    };
    if (endsWith(".png")) image.format = ImageFormat::png;
    else if (endsWith(".svg")) image.format = ImageFormat::svg;
    else if (endsWith(".pdf")) image.format = ImageFormat::pdf;
    else refuse("the image must be named .png, .svg or .pdf" + given(image.name));
    return image;
}

// autocor's options for the series: --strict, then --csv once for any of
// the table's options, then their values.
std::vector<std::string> autocorOptionsOf(const PlotOptions& o) {
    std::vector<std::string> options;
    if (o.strict) options.emplace_back("--strict");
    if (o.firstTableOption.empty()) return options;
    options.emplace_back("--csv");
    if (o.column) options.push_back("--column=" + *o.column);
    if (o.missing) options.push_back("--missing=" + *o.missing);
    if (o.delimiter) options.push_back("--delimiter=" + *o.delimiter);
    if (o.decimalComma) options.emplace_back("--decimal-comma");
    return options;
}

}  // namespace

PlotSettings readPlotSettings(const PlotOptions& o) {
    checkCombinations(o);
    PlotSettings settings;
    if (!o.files.empty()) settings.input = o.files.front();
    settings.series = o.series;
    settings.table = o.table;
    settings.text = o.text;
    settings.title = o.title.value_or("");
    if (o.points) {
        const std::optional<std::uint64_t> points = wholeNumber(*o.points, 9);
        // At most 9 digits always fit the 32 bits of `points`; zero is refused here because
        // wholeNumber accepts it.
        if (!points || *points == 0) refuse("the point count must be a positive whole number" + given(*o.points));
        settings.points = static_cast<std::uint32_t>(*points);
    }
    // With --series the bands are allowed although settings.points is still unset.
    settings.bands = bandsOf(o, o.points || o.series);
    settings.bandStyle = bandStyleOf(o);
    settings.tableFormat = tableFormatOf(o);
    if (o.missing && *o.missing != "error" && *o.missing != "skip" && *o.missing != "zero") {
        refuse("what a missing value does must be error, skip or zero" + given(*o.missing));
    }
    const std::string level = o.level.value_or("0.95");
    const std::optional<BandLevel> band = readBandLevel(level);
    if (!band) refuse("the level must be a number from 0 to 1, both excluded" + given(level));
    settings.level = *band;
    if (o.yRange) readRange(*o.yRange, settings);
    if (o.lags) settings.lags = lagsOf(*o.lags);
    // --table alone draws no image; --table with -o gives both, and --text never has one.
    if (!o.text && (!o.table || o.output)) settings.image = imageOf(o);
    if (o.series) settings.autocorOptions = autocorOptionsOf(o);
    return settings;
}

TextSize textSize(const char* columns, const char* lines, std::optional<TextSize> terminal) {
    const auto count = [](const char* text) -> std::optional<int> {
        // The first digit must be 1 to 9, so "0", "+80" and "080" are ignored like an unset
        // variable.
        if (text == nullptr || text[0] < '1' || text[0] > '9') return std::nullopt;
        const std::optional<std::uint64_t> value = wholeNumber(text, 6);
        if (!value) return std::nullopt;
        return static_cast<int>(*value);
    };
    std::optional<int> width = count(columns);
    std::optional<int> height = count(lines);
    // One row is left to the prompt: LINES of 25 gives 24. The terminal's rows lose one below as
    // well, while the default of 24 is already reduced.
    if (height) *height -= 1;
    // Each side falls back by itself: with only COLUMNS set, the height still comes from the
    // terminal.
    if ((!width || !height) && terminal) {
        if (!width && terminal->columns > 0) width = terminal->columns;
        if (!height && terminal->rows > 0) height = terminal->rows - 1;
    }
    TextSize size{width.value_or(79), height.value_or(24)};
    if (size.columns < smallestColumns || size.rows < smallestRows) {
        refuse("the terminal is too small for the picture: " + std::to_string(size.columns) + "x" +
               std::to_string(size.rows) + ", at least " + std::to_string(smallestColumns) + "x" +
               std::to_string(smallestRows));
    }
    if (size.columns > largestCells) size.columns = largestCells;
    if (size.rows > largestCells) size.rows = largestCells;
    return size;
}

}  // namespace autocor::plot
