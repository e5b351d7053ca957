// The gnuplot script that draws a correlogram: the terminal and its size,
// the numbers inline as datablocks, and every text that comes from outside
// the program (the title) or holds numbers (the band's key) as a datablock
// line read by the commands, never pasted into them, so that no title can
// end a string of the script or run a command. Pure.
//
// The picture: the lag on the x axis, the coefficients as impulses (with a
// dot in an image) or, when the lags have too little room for impulses, as
// one line; the zero line; the band shaded or its two edges dashed; the key
// below the plot, clear of the data. In the terminal (gnuplot's dumb
// terminal) the axis label sits above the axis, as the dumb terminal shows
// no turned label.
#pragma once

#include <string>
#include <vector>

#include "plot/lag_table.h"

namespace autocor::plot {

enum class Renderer { png, svg, pdf, text };

struct PictureSettings {
    Renderer renderer = Renderer::png;
    int width = 800, height = 500;      // pixels, or the terminal's columns and rows
    std::vector<std::string> title;     // its lines (wrappedTitle)
    std::string bandKey;                // the band's key text; empty without bands
    bool shadeBand = false;             // the band shaded, else its edges dashed
    double yMin = 0, yMax = 1;          // the coefficient axis
};

// Impulses while each lag drawn has eight pixels of an image's width, or
// three columns of the terminal; a line beyond.
bool impulsesFit(std::size_t lagsDrawn, Renderer renderer, int width) noexcept;

// The font size of an image's texts, in points: 10, less in a small image
// so that its tics, key and title keep their room (down to 7 at 200 x 200).
int fontSize(int width, int height) noexcept;

// How many characters of the title an image's line holds: about one for
// 0.7 font sizes of pixels, less a margin.
int titleWidth(int width, int height) noexcept;

// The script for `lags` (drawnLags), to be read by gnuplot from its
// standard input; the image or the text comes on its standard output.
std::string gnuplotScript(const DrawnLags& lags, const PictureSettings& picture);

// The datablock terminator for `lines`: "EOD", or EOD and a number, that
// begins none of them (gnuplot ends a datablock at the first line that
// begins with it).
std::string terminatorFor(const std::vector<std::string>& lines);

}  // namespace autocor::plot
