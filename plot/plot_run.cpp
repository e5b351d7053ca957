#include "plot/plot_run.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "host/files/output_stream.h"
#include "host/files/posix_file_system.h"
#include "host/process/signals.h"
#include "plot/child_process.h"
#include "plot/correlogram.h"
#include "plot/gnuplot_script.h"
#include "plot/lag_table.h"
#include "plot/plot_command_line.h"
#include "plot/plot_files.h"
#include "plot/plot_refusal.h"
#include "plot/plot_settings.h"
#include "plot/title_text.h"

namespace autocor::plot {

namespace {

std::string causeOf(int error) { return std::strerror(error); }

// The autocor that --series runs: AUTOCOR, else the one beside this
// program (its links followed: in the build tree as where both are
// installed), else the one on the PATH. Refused, in the words of a shell
// that cannot run it, when it cannot run.
std::string autocorPath() {
    std::string name;
    if (const char* named = std::getenv("AUTOCOR")) {
        name = named;
    } else {
        const std::string here = ownDirectory();
        struct stat status {};
        const std::string beside = here + "/autocor";
        const bool besideRuns = !here.empty() && ::stat(beside.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
                                ::access(beside.c_str(), X_OK) == 0;
        name = besideRuns ? beside : commandPath("autocor");
    }
    if (name.empty()) refuse("autocor is not found: install it, or name it in AUTOCOR");
    std::string path = commandPath(name);
    if (path.empty()) refuse(shownInMessage(name) + ": not found");
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) refuse(shownInMessage(name) + ": " + causeOf(errno));
    if (S_ISDIR(status.st_mode)) refuse(shownInMessage(name) + ": " + causeOf(EISDIR));
    if (::access(path.c_str(), X_OK) != 0) refuse(shownInMessage(name) + ": " + causeOf(errno));
    return path;
}

struct SeriesResults {
    std::uint32_t points = 0;
    std::string mean, sigma;
};

// A result line's number: what follows its name, without blanks.
std::string resultNumber(std::string_view line) {
    std::string number;
    for (const char c : line.substr(8)) {
        if (c != ' ') number += c;
    }
    return number;
}

// autocor --all on the series, the correlogram into `correlogram`. Its
// warnings and its error report go to standard error as it writes them;
// when it fails its status is this run's. Of its result lines, the S= lines
// give the point count (one each), priemer= the mean and sigma the sigma.
SeriesResults runAutocor(const std::string& autocor, const PlotSettings& settings, const std::string& correlogram) {
    std::vector<std::string> arguments{autocor, "--all"};
    arguments.insert(arguments.end(), settings.autocorOptions.begin(), settings.autocorOptions.end());
    arguments.push_back("--input=" + *settings.series);
    arguments.push_back("--output=" + correlogram);
    ChildProcess child(autocor, arguments, ChildProcess::Input::inherited);
    if (!child.started()) refuse(shownInMessage(autocor) + ": " + causeOf(child.startError()));
    std::string lines;
    const int readError = child.readOutput(lines);
    const ChildEnd end = child.wait();
    if (end.signal != 0) throw PlotRefusal{128 + end.signal, {}};
    if (end.status != 0) throw PlotRefusal{end.status, {}};
    if (readError != 0) refuse("cannot read the results of " + shownInMessage(autocor) + ": " + causeOf(readError));
    SeriesResults results;
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t newline = lines.find('\n', at);
        if (newline == std::string::npos) newline = lines.size();
        const std::string_view line = std::string_view(lines).substr(at, newline - at);
        at = newline + 1;
        if (line.starts_with("S=")) {
            if (results.points < UINT32_MAX) ++results.points;
        } else if (line.starts_with("priemer=")) {
            results.mean = resultNumber(line);
        } else if (line.starts_with("sigma  =")) {
            results.sigma = resultNumber(line);
        }
    }
    if (results.points == 0) refuse(shownInMessage(autocor) + " wrote no point count");
    return results;
}

// The terminal's size when standard output is one.
std::optional<TextSize> terminalSize() {
    if (::isatty(STDOUT_FILENO) != 1) return std::nullopt;
    winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
    return TextSize{size.ws_col, size.ws_row};
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string defaultTitle(const DrawnLags& drawn, std::optional<std::uint32_t> points) {
    const std::string what = drawn.rows.size() == drawn.lagsInFile
                                 ? plural(drawn.lagsInFile, "lag", "lags")
                                 : "lags " + std::to_string(drawn.first) + " to " + std::to_string(drawn.last);
    return points ? "autocorrelation of " + std::to_string(*points) + " points, " + what : "autocorrelation, " + what;
}

// A number of the key: `digits` significant digits, as a person writes it
// (0.0878, 1e-13). The program sets no locale: the point is a point.
std::string shown(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The band's words in the key: the level, the band's formula with its z;
// in a small image without the formula, or the level too, where more would
// not fit.
std::string bandKey(const PlotSettings& settings, Renderer renderer, int width, int height) {
    if (settings.bands == Bands::none) return {};
    // Four digits of the percentage, more where four would round it to
    // 100 (99.9999 % is not all).
    std::string level = shown(100 * settings.level.value, 4);
    for (int digits = 5; level == "100" && digits <= 16; ++digits) level = shown(100 * settings.level.value, digits);
    const std::string z = shown(settings.level.z, 3);
    const bool white = settings.bands == Bands::white;
    if (renderer == Renderer::text) return level + (white ? "% +-" + z + "/sqrt(n-k)" : "% Bartlett band");
    std::string named = white ? "band" : "Bartlett band";
    const std::string brief = level + " % " + named;
    const std::string whole = white ? brief + ": ±" + z + "/√(n−k)" : brief + ": ±" + z + "·√((1+2Σr²)/(n−k))";
    // gnuplot's room for a key entry: about 0.86 font sizes of pixels a
    // character, and ten more for the sample and the gaps.
    const double charWidth = 0.86 * fontSize(width, height);
    for (const std::string& words : {whole, brief}) {
        if ((static_cast<double>(characters(words)) + 10) * charWidth <= width) return words;
    }
    return named;
}

constexpr std::string_view titlePlaceholder = "AUTOCORPLOTTITLE";

// The SVG with each title line's placeholder replaced by the line as XML
// text, in one pass (a line's own text is never looked at again).
std::string withTitle(const std::string& svg, const std::vector<std::string>& title) {
    std::string out;
    out.reserve(svg.size());
    for (std::size_t at = 0;;) {
        const std::size_t found = svg.find(titlePlaceholder, at);
        if (found == std::string::npos) return out + svg.substr(at);
        out.append(svg, at, found - at);
        std::size_t end = found + titlePlaceholder.size();
        std::size_t line = 0;
        while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9') line = line * 10 + static_cast<std::size_t>(svg[end++] - '0');
        if (end < svg.size() && svg[end] == 'X' && line >= 1 && line <= title.size()) {
            out += xmlText(title[line - 1]);
            at = end + 1;
        } else {
            out.append(titlePlaceholder);
            at = found + titlePlaceholder.size();
        }
    }
}

// The dumb terminal's page without its form feed and the blanks at the
// line ends.
std::string textPicture(const std::string& page) {
    std::string out;
    std::string line;
    for (const char c : page) {
        if (c == '\f') continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        line.clear();
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return out + line;
}

// The picture of `script` from gnuplot. Its messages go to standard error
// as it writes them; a failure of it is told in one line after them.
std::string draw(const std::string& gnuplot, const std::string& script) {
    ChildProcess child(gnuplot, {"gnuplot"}, ChildProcess::Input::fed);
    if (!child.started()) refuse("gnuplot: " + causeOf(child.startError()));
    // gnuplot writes its picture only at the plot command, the script's last
    // line, which it reads once the rest is read: writing it all first, then
    // reading the picture, waits for nothing that waits in turn.
    const int fed = child.feedAndClose(script);
    std::string picture;
    const int readError = child.readOutput(picture);
    const ChildEnd end = child.wait();
    if (end.signal != 0) {
        const char* name = ::sigabbrev_np(end.signal);
        refuse("gnuplot was ended by the signal " + (name != nullptr ? std::string(name) : std::to_string(end.signal)));
    }
    if (end.status != 0) refuse("gnuplot could not draw the picture");
    if (fed != 0) refuse("cannot send the picture to gnuplot: " + causeOf(fed));
    if (readError != 0) refuse("cannot read the picture from gnuplot: " + causeOf(readError));
    if (picture.empty()) refuse("gnuplot drew nothing");
    return picture;
}

Renderer rendererOf(const PlotSettings& settings) {
    if (settings.text) return Renderer::text;
    switch (settings.image->format) {
    case ImageFormat::svg: return Renderer::svg;
    case ImageFormat::pdf: return Renderer::pdf;
    case ImageFormat::png: break;
    }
    return Renderer::png;
}

int run(const PlotSettings& settings) {
    const bool drawing = settings.image || settings.text;
    std::optional<TextSize> text;
    if (settings.text) text = textSize(std::getenv("COLUMNS"), std::getenv("LINES"), terminalSize());
    std::string gnuplot;
    if (drawing) {
        gnuplot = commandPath("gnuplot");
        if (gnuplot.empty()) refuse("gnuplot is not installed (Debian: apt-get install gnuplot-nox)");
    }
    const std::string autocor = settings.series ? autocorPath() : std::string();
    // The image's place is looked at first: a run that could not write its
    // picture says so before it reads anything.
    std::optional<ImageFile> image;
    if (settings.image) image.emplace(settings.image->name);
    std::optional<InputFile> input;
    if (!settings.series) input.emplace(settings.input);
    std::optional<TemporaryFile> correlogram;
    std::optional<std::uint32_t> points = settings.points;
    SeriesResults results;
    std::string label = settings.input == "-" ? "the standard input" : settings.input;
    if (settings.series) {
        correlogram.emplace();
        results = runAutocor(autocor, settings, correlogram->path());
        points = results.points;
        input.emplace(correlogram->path());
        label = "the correlogram of " + (*settings.series == "-" ? "the standard input" : *settings.series);
    }
    const std::vector<Coefficient> lags = readCorrelogram(input->readAll(), shownInMessage(label), points);
    const DrawnLags drawn =
        drawnLags(lags, BandSettings{settings.bands, points.value_or(0), settings.level.z}, settings.lags,
                  shownInMessage(label));

    std::string table;
    if (settings.table) {
        table = tableText(drawn.rows, settings.tableFormat,
                          TableFacts{points, results.mean, results.sigma, settings.bands, settings.level.text});
    }
    if (drawing) {
        PictureSettings picture;
        picture.renderer = rendererOf(settings);
        picture.width = text ? text->columns : settings.image->width;
        picture.height = text ? text->rows : settings.image->height;
        const std::string title = settings.title.empty() ? defaultTitle(drawn, points) : settings.title;
        const std::vector<std::string> lines =
            text ? wrappedTitle(title, picture.width - 4, Replacement::questionMark, "...")
                 : wrappedTitle(title, titleWidth(picture.width, picture.height), Replacement::replacementCharacter,
                                "…");
        picture.title = lines;
        if (picture.renderer == Renderer::svg) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                picture.title[i] = std::string(titlePlaceholder) + std::to_string(i + 1) + "X";
            }
        }
        picture.bandKey = bandKey(settings, picture.renderer, picture.width, picture.height);
        picture.shadeBand = settings.bandStyle == BandStyle::shade;
        if (settings.yMin) {
            picture.yMin = *settings.yMin;
            picture.yMax = *settings.yMax;
        } else {
            // The coefficients from lag 1, the zero line and the bands, with
            // a margin of 5 %; lag 0's stem runs to the top edge.
            const double low = drawn.low < 0 ? drawn.low : 0;
            const double high = drawn.high > 0 ? drawn.high : 0;
            const double pad = (high - low) * 0.05 == 0 ? 1 : (high - low) * 0.05;
            picture.yMin = low - pad;
            picture.yMax = high + pad;
        }
        const std::string drawnPicture = draw(gnuplot, gnuplotScript(drawn, picture));
        if (text) {
            writeStandardOutput(textPicture(drawnPicture));
        } else {
            image->write(picture.renderer == Renderer::svg ? withTitle(drawnPicture, lines) : drawnPicture);
        }
    }
    if (settings.table) writeStandardOutput(table);
    return 0;
}

void tellOnStandardError(const std::string& text) {
    host::DescriptorStream errors(STDERR_FILENO);
    host::writeWhole(errors, text);
}

}  // namespace

int runPlotCommand(int argc, const char* const* argv) {
    host::keepStandardStreamsTaken();
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argc > 1 ? argc - 1 : 0);
    const Invocation invocation = readCommandLine(arguments);
    switch (invocation.action) {
    case Invocation::Action::help: return showText(helpText());
    case Invocation::Action::version: return showText(versionText());
    case Invocation::Action::usageError:
        tellOnStandardError("autocor-plot: " + invocation.problem + "\n" + std::string(synopsisText()));
        return usageStatus;
    case Invocation::Action::plot: break;
    }
    const host::SignalHooks signals(host::SignalUse::batch);
    // The programs run are waited for: their ends must not be discarded, as
    // a SIGCHLD ignored by whoever started this one would have them.
    ::signal(SIGCHLD, SIG_DFL);
    try {
        return run(readPlotSettings(invocation.options));
    } catch (const PlotRefusal& refusal) {
        if (!refusal.words.empty()) tellOnStandardError("autocor-plot: " + refusal.words + "\n");
        if (refusal.usage) tellOnStandardError(std::string(synopsisText()));
        return refusal.status;
    } catch (const host::RunTerminated& terminated) {
        return 128 + terminated.signal;
    }
}

}  // namespace autocor::plot
