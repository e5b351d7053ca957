// What the options ask of a run, checked: the options that exclude each
// other (a usage error, status 2) and every value in its range (status 1),
// in the order the manual's EXIT STATUS gives them, with the words of
// each refusal. Pure: the terminal's size for --text is the caller's
// (textSize).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plot/band_level.h"
#include "plot/lag_table.h"
#include "plot/plot_command_line.h"

namespace autocor::plot {

enum class BandStyle { line, shade };
enum class ImageFormat { png, svg, pdf };

inline constexpr int smallestSide = 200;
inline constexpr int largestSide = 5000;
// The ends of -y: far beyond any coefficient (at most 4/3 in size), well
// inside what gnuplot draws.
inline constexpr double axisLimit = 1000;

struct ImageSettings {
    std::string name;            // -o, as given
    ImageFormat format = ImageFormat::png;
    int width = 800, height = 500;
};

struct PlotSettings {
    std::string input = "autograf.dat";   // FILE; "-" the standard input
    std::optional<std::string> series;    // --series SERIES
    std::vector<std::string> autocorOptions;   // --series: autocor's options before --input
    std::optional<std::uint32_t> points;  // -n
    Bands bands = Bands::none;
    BandLevel level;
    BandStyle bandStyle = BandStyle::shade;
    LagRange lags;
    std::optional<double> yMin, yMax;     // -y
    std::string title;                    // -t; empty: the default title
    bool table = false;
    TableFormat tableFormat = TableFormat::text;
    bool text = false;                    // --text
    std::optional<ImageSettings> image;   // an image is drawn
};

// The settings of `options`; a refusal (PlotRefusal) for the first fault.
PlotSettings readPlotSettings(const PlotOptions& options);

// The size of the text picture: the terminal's columns, and its rows less
// the one left to the prompt.
struct TextSize {
    int columns = 79;
    int rows = 24;
};
inline constexpr int smallestColumns = 40;
inline constexpr int smallestRows = 12;
inline constexpr int largestCells = 1000;

// From COLUMNS and LINES (null: unset; each a whole number from 1 with at
// most 6 digits, else ignored), else the terminal's own size (when standard
// output is one), else 79 x 24; refused (status 1) below 40 x 12, cut to
// 1000 x 1000.
TextSize textSize(const char* columns, const char* lines, std::optional<TextSize> terminal);

}  // namespace autocor::plot
