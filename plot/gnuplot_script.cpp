#include "plot/gnuplot_script.h"

#include <algorithm>
#include <cmath>

namespace autocor::plot {

namespace {

constexpr const char* coefficientColour = "'#2060a0'";
constexpr const char* bandColour = "'#c03030'";
constexpr const char* shadeStyle = "fillstyle transparent solid 0.15 noborder";

// A number for the script: the plain number text with 10 digits.
std::string number(double value) { return tenDigits(value); }

// The datablock `name` holding `lines`.
std::string datablock(const std::string& name, const std::vector<std::string>& lines) {
    const std::string end = terminatorFor(lines);
    std::string block = name + " << " + end + "\n";
    for (const std::string& line : lines) block += line + "\n";
    return block + end + "\n";
}

// The smallest step of 1, 2 or 5 times a power of ten (at least `least`)
// that leaves at least `room` between two tics over `span`, for `count`
// tics at most.
double ticStep(double span, double count, double least) {
    const double wanted = span / std::max(count, 1.0);
    double step = std::pow(10.0, std::floor(std::log10(wanted)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (step * factor >= wanted) {
            step *= factor;
            break;
        }
    }
    return std::max(step, least);
}

std::string terminalLine(const PictureSettings& p) {
    const std::string font = " enhanced font '," + std::to_string(fontSize(p.width, p.height)) + "'";
    const std::string size = std::to_string(p.width) + "," + std::to_string(p.height);
    switch (p.renderer) {
    case Renderer::png: return "set terminal pngcairo size " + size + font + "\n";
    case Renderer::svg: return "set terminal svg size " + size + font + " background rgb 'white'\n";
    case Renderer::pdf: {
        // 100 pixels to the inch.
        const auto inches = [](int pixels) {
            const std::string hundredths = std::to_string(pixels % 100);
            return std::to_string(pixels / 100) + "." + (hundredths.size() < 2 ? "0" : "") + hundredths + "in";
        };
        return "set terminal pdfcairo size " + inches(p.width) + "," + inches(p.height) + font + "\n";
    }
    case Renderer::text: break;
    }
    return "set terminal dumb size " + size + " mono feed\n";
}

// The title from its datablock: its lines joined by line ends.
std::string titleLine(const PictureSettings& p) {
    if (p.title.empty()) return "set title '' noenhanced\n";
    std::string title;
    for (std::size_t i = 1; i <= p.title.size(); ++i) {
        if (i > 1) title += " . \"\\n\" . ";
        title += "$title[" + std::to_string(i) + "]";
    }
    return "set title " + title + " noenhanced\n";
}

// The tics of an image: as many as leave each label its room, the lags'
// whole numbers only.
std::string ticLines(const DrawnLags& lags, const PictureSettings& p) {
    const double font = fontSize(p.width, p.height);
    const double charWidth = 0.7 * font;
    const double lineHeight = 1.6 * font;
    // The plot's room: the image less the margins of the tics' and the
    // axes' labels, the title and the key.
    const double plotWidth = p.width - 12 * charWidth;
    const double plotHeight = p.height - (static_cast<double>(p.title.size()) + 5) * lineHeight;
    const int digits = static_cast<int>(std::to_string(lags.last).size());
    const double xCount = plotWidth / ((digits + 3) * charWidth);
    const double span = static_cast<double>(lags.last - lags.first) + 1;
    const double xStep = ticStep(span, xCount, 1.0);
    const double yStep = ticStep(p.yMax - p.yMin, plotHeight / (3 * lineHeight), 0.0);
    return "set xtics " + number(xStep) + "\nset ytics " + number(yStep) + "\n";
}

// The data of the plot: a line per lag drawn, the lag, the coefficient and
// the band's edges (NaN where there is none); and the band as steps, each
// lag's from half a lag before it to half a lag after it, for the shade.
std::string dataBlocks(const DrawnLags& lags) {
    std::vector<std::string> data;
    std::vector<std::string> shade;
    for (const LagRow& row : lags.rows) {
        const std::string lag = std::to_string(row.lag);
        if (!row.banded) {
            data.push_back(lag + " " + row.coefficient + " NaN NaN");
            continue;
        }
        const std::string edges = "-" + row.upper + " " + row.upper;
        data.push_back(lag + " " + row.coefficient + " " + edges);
        const double k = static_cast<double>(row.lag);
        shade.push_back(number(k - 0.5) + " " + edges);
        shade.push_back(number(k + 0.5) + " " + edges);
    }
    return datablock("$data", data) + datablock("$shade", shade);
}

bool anyBand(const DrawnLags& lags) {
    return std::any_of(lags.rows.begin(), lags.rows.end(), [](const LagRow& row) { return row.banded; });
}

std::string plotLine(const DrawnLags& lags, const PictureSettings& p) {
    const bool text = p.renderer == Renderer::text;
    const bool banded = anyBand(lags) && !p.bandKey.empty();
    const std::string colour = std::string(" linecolor rgb ") + coefficientColour;
    std::vector<std::string> parts;
    // The shade first, behind the coefficients.
    if (banded && p.shadeBand) {
        parts.push_back(std::string("$shade using 1:2:3 with filledcurves fillcolor rgb ") + bandColour + " " +
                        shadeStyle + " notitle");
    }
    if (impulsesFit(lags.rows.size(), p.renderer, p.width)) {
        parts.push_back("$data using 1:2 with impulses linetype 1 linewidth 2" + colour + " title 'coefficient'");
        if (!text) parts.push_back("$data using 1:2 with points pointtype 7 pointsize 0.6" + colour + " notitle");
    } else {
        parts.push_back("$data using 1:2 with lines linetype 1 linewidth 1" + colour + " title 'coefficient'");
    }
    // The band's key after the coefficients'.
    if (banded && p.shadeBand) {
        parts.push_back(std::string("keyentry with filledcurves fillcolor rgb ") + bandColour + " " + shadeStyle +
                        " title $key[1]");
    }
    if (banded && !p.shadeBand) {
        const std::string edge = std::string(" with lines linetype 2 dashtype 2 linecolor rgb ") + bandColour;
        parts.push_back("$data using 1:3" + edge + " title $key[1]");
        parts.push_back("$data using 1:4" + edge + " notitle");
    }
    std::string line = "plot ";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? ", " : "") + parts[i];
    return line + "\n";
}

}  // namespace

bool impulsesFit(std::size_t lagsDrawn, Renderer renderer, int width) noexcept {
    const std::size_t room = renderer == Renderer::text ? 3 : 8;
    return lagsDrawn * room <= static_cast<std::size_t>(width);
}

int fontSize(int width, int height) noexcept {
    // 10 points from 480 x 300 up; below, in proportion to the smaller
    // share of it, down to 7.
    const double share = std::min(width / 480.0, height / 300.0);
    return share >= 1.0 ? 10 : std::max(7, static_cast<int>(std::lround(10 * share)));
}

int titleWidth(int width, int height) noexcept {
    return static_cast<int>(width / (0.7 * fontSize(width, height))) - 4;
}

std::string terminatorFor(const std::vector<std::string>& lines) {
    for (int n = 0;; ++n) {
        std::string end = n == 0 ? "EOD" : "EOD" + std::to_string(n);
        if (std::none_of(lines.begin(), lines.end(), [&end](const std::string& line) { return line.starts_with(end); }))
            return end;
    }
}

std::string gnuplotScript(const DrawnLags& lags, const PictureSettings& p) {
    const bool text = p.renderer == Renderer::text;
    // The texts are UTF-8: so gnuplot counts their characters, not their
    // bytes, where it makes room for them (the key's entries).
    std::string script = terminalLine(p) + "set encoding utf8\n";
    script += datablock("$title", p.title);
    script += datablock("$key", {p.bandKey});
    script += titleLine(p);
    script += "set xlabel 'lag'\n";
    if (text) {
        // Above the axis, in a row of its own under the title.
        script += "set label 1 'autocorrelation' at graph 0, graph 1 left offset -6, 1 noenhanced\n";
        script += "set tmargin " + std::to_string(p.title.size() + 2) + "\n";
        script += "set title offset 0, 1\n";
        // The plot to the terminal's last column.
        script += "set rmargin 0\n";
    } else {
        script += "set ylabel 'autocorrelation'\n";
        script += ticLines(lags, p);
    }
    script += "set xrange [" + number(static_cast<double>(lags.first) - 0.5) + ":" +
              number(static_cast<double>(lags.last) + 0.5) + "]\n";
    script += "set yrange [" + number(p.yMin) + ":" + number(p.yMax) + "]\n";
    if (!text) script += "set grid ytics\n";
    // The key below the plot, clear of the axis label.
    script += text ? "set key outside below center horizontal width 2\n"
                   : "set key outside below center horizontal height 1\n";
    script += "set xzeroaxis linetype -1\n";
    script += dataBlocks(lags);
    script += plotLine(lags, p);
    return script;
}

}  // namespace autocor::plot
