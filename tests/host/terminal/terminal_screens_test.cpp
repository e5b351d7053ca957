// Runs of the dialogue's frames on the descriptions of real terminals and of
// terminals with capabilities missing, played on a screen driven by each
// description's own strings (described_screen.h): after every frame the
// screen shows the grid with the cursor where the frame says, nothing
// scrolled that the frames did not scroll, and at the end the cursor is
// shown again. So a fallback for a missing capability that sends nothing, an
// erase by spaces that reaches one cell too far, or a cursor hidden for good
// fail here, where a check of the bytes alone lets them pass.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "host/terminal/terminal.h"
#include "host/terminal/terminfo.h"
#include "tests/host/terminal/described_screen.h"
#include "tests/host/terminal/own_descriptions.h"
#include "tests/host/terminal/sequence_parts.h"
#include "tests/host/terminal/terminal_pty.h"
#include "tests/host/terminal/test_grid.h"

// Last: the library's header names every capability as a macro; the three
// that clash with names here are not needed.
#include <term.h>
#undef columns
#undef lines
#undef bell

namespace autocor::host {
namespace {

using testing::Action;
using testing::DescribedFlags;
using testing::DescribedScreen;
using testing::Pen;
using testing::Step;
using testing::TestGrid;

// ECMA-48 strings, each description below lacking some of them; and
// descriptions with a cup of their own, with am but no xenl (the cursor
// moves on at once from the last column), and with one of civis and cnorm.
constexpr const char* screenDescriptions =
    "full|all that is used,\n\tam, xenl, cols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[J,"
    " el=\\E[K, ech=\\E[%p1%dX, cuf=\\E[%p1%dC, csr=\\E[%i%p1%d;%p2%dr, ind=\\n, civis=\\E[?25l,"
    " cnorm=\\E[?25h, sgr0=\\E[m, rev=\\E[7m,\n"
    "noel|no el,\n\tel@, use=full,\n"
    "nocuf|no cuf,\n\tcuf@, use=full,\n"
    "noech|no ech,\n\tech@, use=full,\n"
    "nocsr|no scroll region,\n\tcsr@, use=full,\n"
    "byrows|cleared by el,\n\tclear@, use=full,\n"
    "bycells|cleared by ech,\n\tclear@, el@, use=full,\n"
    "byspaces|cleared by spaces,\n\tclear@, el@, ech@, use=full,\n"
    "cuponly|cup and nothing else,\n\tcols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH,\n"
    "bare|cup of its own and nothing else,\n\tcols#80, lines#25, cup=\\E=%p1%' '%+%c%p2%' '%+%c,\n"
    "amcsr|am without xenl,\n\tam, cols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[J, el=\\E[K,"
    " ed=\\E[J, csr=\\E[%i%p1%d;%p2%dr, ind=\\n,\n"
    "amspaces|am without xenl, cleared by spaces,\n\txenl@, use=byspaces,\n"
    "aminsert|am without xenl, insert mode,\n\tsmir=\\E[4h, rmir=\\E[4l, use=amspaces,\n"
    "amich|am without xenl, insert-character with a count,\n\tich=\\E[%p1%d@, use=amspaces,\n"
    "amich1|am without xenl, insert-character,\n\tich1=\\E[@, use=amspaces,\n"
    "civisonly|civis without cnorm,\n\tcnorm@, use=full,\n"
    "cnormonly|cnorm without civis,\n\tcivis@, use=full,\n";

// The strings of a description as the library gives them (their padding is
// left out where the screen learns them: a pty gets none), and its flags.
struct Strings {
    DescribedFlags flags;
    int colours = 0;
    std::optional<std::string> get(const char* name) const {
        for (const auto& [key, value] : named) {
            if (key == name) return value;
        }
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> named;
};

std::string withoutPadding(const char* text) {
    std::string out;
    for (const char* at = text; *at != '\0'; ++at) {
        const char* end = at[0] == '$' && at[1] == '<' ? std::strchr(at, '>') : nullptr;
        if (end != nullptr) {
            at = end;
        } else {
            out += *at;
        }
    }
    return out;
}

constexpr const char* usedStrings[] = {"cup",   "cuf",   "ech",  "el",   "ed",    "clear", "csr",   "ind",
                                       "civis", "cnorm", "sgr0", "rev",  "blink", "setaf", "setab", "sc",
                                       "rc",    "u7",    "smir", "rmir", "ich1",  "ich",   "bel"};

// The description of `term` as the library reads it; nothing when there is none.
std::optional<Strings> describedStrings(const char* term, int descriptor) {
    int error = 0;
    TERMINAL* const previous = cur_term;
    if (setupterm(term, descriptor, &error) != 0) return std::nullopt;
    Strings strings;
    for (const char* name : usedStrings) {
        const char* value = tigetstr(name);
        if (value != nullptr && value != reinterpret_cast<char*>(-1)) strings.named.emplace_back(name, value);
    }
    strings.flags = DescribedFlags{tigetflag("am") == 1, tigetflag("xenl") == 1, tigetflag("bce") == 1};
    strings.colours = tigetnum("colors");
    del_curterm(cur_term);
    set_curterm(previous);
    return strings;
}

// The built-in table's strings, as terminfo would give them.
Strings builtInStrings() {
    Strings strings;
    strings.flags = DescribedFlags{true, true, true};
    strings.colours = 16;
    strings.named = {{"cup", "\x1b[%i%p1%d;%p2%dH"},
                     {"cuf", "\x1b[%p1%dC"},
                     {"ech", "\x1b[%p1%dX"},
                     {"el", "\x1b[K"},
                     {"clear", "\x1b[2J"},
                     {"csr", "\x1b[%i%p1%d;%p2%dr"},
                     {"ind", "\x1b"
                             "D"},
                     {"civis", "\x1b[?25l"},
                     {"cnorm", "\x1b[?25h"},
                     {"sgr0", "\x1b[0m"},
                     {"blink", "\x1b[5m"},
                     {"setaf", "\x1b[3%p1%dm"},
                     {"setab", "\x1b[4%p1%dm"},
                     {"sc", "\x1b"
                            "7"},
                     {"rc", "\x1b"
                            "8"},
                     {"u7", "\x1b[6n"},
                     {"whole region", "\x1b[r"}};  // the scroll region reset
    return strings;
}

// The screen of `rows` x `columns` that the strings drive: every string with
// its parameters for every value such a screen takes.
DescribedScreen screenOf(const Strings& strings, int rows, int columns) {
    DescribedScreen screen(rows, columns, strings.flags);
    const auto with = [](const std::string& format, int first, int second = 0) {
        const char* value = tiparm(format.c_str(), first, second);
        return value == nullptr ? std::string() : withoutPadding(value);
    };
    const auto fixed = [&](const char* name, Action action) {
        if (const auto value = strings.get(name)) screen.define(withoutPadding(value->c_str()), action);
    };
    if (const auto cup = strings.get("cup")) {
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                screen.define(with(*cup, row, column), {Step::moveTo, row, column});
            }
        }
    }
    if (const auto csr = strings.get("csr")) {
        for (int bottom = 1; bottom < rows; ++bottom) {
            screen.define(with(*csr, 0, bottom), {Step::region, 0, bottom});
        }
    }
    for (int count = 1; count <= columns; ++count) {
        if (const auto cuf = strings.get("cuf")) screen.define(with(*cuf, count), {Step::forward, count});
        if (const auto ech = strings.get("ech")) screen.define(with(*ech, count), {Step::eraseCells, count});
        if (const auto ich = strings.get("ich")) {
            screen.define(with(*ich, count), {Step::insertBlanks, count});
        }
    }
    fixed("el", {Step::eraseToEnd});
    fixed("ed", {Step::eraseBelow});
    fixed("clear", {Step::clear});
    fixed("ind", {Step::index});
    fixed("rev", {Step::reverse});
    fixed("blink", {Step::blink});
    fixed("sc", {Step::save});
    fixed("rc", {Step::restore});
    fixed("u7", {Step::askPosition});
    fixed("smir", {Step::insertOn});
    fixed("rmir", {Step::insertOff});
    fixed("ich1", {Step::insertBlanks, 1});
    fixed("bel", {Step::bell});
    // The cursor's strings, and their private modes alone; the reset, and
    // its select graphic rendition alone.
    fixed("civis", {Step::hide});
    fixed("cnorm", {Step::show});
    fixed("sgr0", {Step::reset});
    for (const auto& [name, step, final] :
         {std::tuple{"civis", Step::hide, 'l'}, std::tuple{"cnorm", Step::show, 'h'}}) {
        if (const auto value = strings.get(name)) {
            for (const std::string& part : testing::sequencePartsOf(withoutPadding(value->c_str()))) {
                if (part.compare(0, 3, "\x1b[?") == 0 && part.back() == final) screen.define(part, {step});
            }
        }
    }
    if (const auto reset = strings.get("sgr0")) {
        for (const std::string& part : testing::sequencePartsOf(withoutPadding(reset->c_str()))) {
            if (part == "\x1b[m" || part == "\x1b[0m") screen.define(part, {Step::reset});
        }
    }
    const auto setaf = strings.get("setaf"), setab = strings.get("setab");
    if (strings.colours >= 8 && setaf && setab) {
        for (int colour = 0; colour < std::min(strings.colours, 16); ++colour) {
            screen.define(with(*setaf, colour), {Step::foreground, colour});
            if (colour < 8) screen.define(with(*setab, colour), {Step::background, colour});
        }
        // ECMA-48 colours, combined with the reset into one rendition.
        if (with(*setaf, 1) == "\x1b[31m" && with(*setab, 1) == "\x1b[41m") {
            const bool blink = strings.get("blink") == std::optional<std::string>("\x1b[5m");
            for (int foreground = 0; foreground < std::min(strings.colours, 16); ++foreground) {
                for (int background = 0; background < 8; ++background) {
                    const std::string f =
                        std::to_string(foreground < 8 ? 30 + foreground : 90 + foreground - 8);
                    const std::string b = std::to_string(40 + background);
                    screen.define("\x1b[0;" + f + ";" + b + "m",
                                  {Step::rendition, foreground, background, 0});
                    if (blink) {
                        screen.define("\x1b[0;" + f + ";" + b + ";5m",
                                      {Step::rendition, foreground, background, 1});
                    }
                }
            }
        }
    }
    fixed("whole region", {Step::region, 0, rows - 1});
    screen.define("\r", {Step::carriageReturn});
    screen.define("\n", {Step::lineFeed});
    screen.define("\a", {Step::bell});
    return screen;
}

// ---------------------------------------------------------------------------
// A run, and the screen after each of its frames.
// ---------------------------------------------------------------------------

// The first difference between the screen and what the frame of `grid`
// means, or nothing: the grid's cells in their looks (a blank's background
// only), blanks beyond the grid, the cursor shown where the frame says or
// hidden (where the terminal can hide it), and no wrap at the bottom.
class Expected {
public:
    Expected(const TerminalControl& control, const DescribedScreen& screen)
        : control_(control), pens_(screen) {}

    std::string difference(const DescribedScreen& screen, const TestGrid& grid, bool cursorShown) {
        if (screen.wrapsAtBottom() != 0) {
            return "a character wrapped at the bottom of the screen or its region";
        }
        for (int row = 0; row < screen.rows(); ++row) {
            for (int column = 0; column < screen.columns(); ++column) {
                if (unwritable(screen, row, column)) continue;
                const auto& shown = screen.at(row, column);
                const std::string where = "the cell at " + std::to_string(row) + "," +
                                          std::to_string(column) + " on the row " +
                                          DescribedScreen::visible(screen.rowText(row));
                if (row >= gridRows || column >= grid.width) {
                    if (shown.character != ' ') return where + ": not blank beyond the grid";
                    continue;
                }
                const Cell cell = grid.cells[static_cast<std::size_t>(row * maxGridWidth + column)];
                const bool printable = cell.character >= 32 && cell.character <= 126;
                const char character = printable ? static_cast<char>(cell.character) : '?';
                const Pen pen = look(cell.attribute);
                if (shown.character != character) return where + ": not '" + character + "'";
                if (shown.pen.background != pen.background || shown.pen.reverse != pen.reverse ||
                    (character != ' ' &&
                     (shown.pen.foreground != pen.foreground || shown.pen.blink != pen.blink))) {
                    return where + ": not in the look of attribute " + std::to_string(cell.attribute);
                }
            }
        }
        const bool visible = cursorShown || !control_.canHideCursor();
        if (screen.cursorVisible() != visible) return visible ? "the cursor hidden" : "the cursor shown";
        if (cursorShown &&
            (screen.cursorRow() != grid.cursorRow || screen.cursorColumn() != grid.cursorColumn)) {
            return "the cursor at " + std::to_string(screen.cursorRow()) + "," +
                   std::to_string(screen.cursorColumn());
        }
        return {};
    }

    // The cell at the bottom right of the screen, when the terminal can
    // neither write it (it would scroll) nor insert it: it shows what it did.
    bool unwritable(const DescribedScreen& screen, int row, int column) const {
        return row == screen.rows() - 1 && column == screen.columns() - 1 && control_.scrollsAtLastCell() &&
               !control_.canInsert();
    }

private:
    // An attribute's look: its rendition's sequence played on a screen of its own.
    Pen look(std::uint8_t attribute) {
        std::string bytes;
        control_.plain(bytes);
        const int rendition = control_.rendition(attribute);
        if (rendition != TerminalControl::plainRendition) control_.setRendition(bytes, rendition);
        pens_.feed(bytes);
        return pens_.pen();
    }

    const TerminalControl& control_;
    DescribedScreen pens_;
};

// The pty's output read as it comes, on a thread of its own, so that a
// frame longer than the pty holds never blocks its writer; taken up to a
// marker written to the terminal after the frame, so that every byte of the
// frame has arrived.
class Drain {
public:
    explicit Drain(const Pty& pty) : pty_(pty) {
        if (::pipe(stop_) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { run(); });
    }
    ~Drain() {
        ::close(stop_[1]);  // the thread's poll sees the end of the pipe
        thread_.join();
        ::close(stop_[0]);
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

    std::string take() {
        static constexpr std::string_view marker = "\x01\x02(the end of the frame)\x02\x01";
        for (std::size_t at = 0; at < marker.size();) {
            const ssize_t n = ::write(pty_.slave, marker.data() + at, marker.size() - at);
            if (n < 0 && errno != EINTR) throw std::runtime_error("the marker cannot be written");
            if (n > 0) at += static_cast<std::size_t>(n);
        }
        std::unique_lock lock(mutex_);
        const bool came = arrived_.wait_for(lock, std::chrono::seconds(20),
                                            [&] { return buffer_.find(marker) != std::string::npos; });
        if (!came) throw std::runtime_error("the bytes written to the pty did not arrive");
        const std::size_t end = buffer_.find(marker);
        std::string bytes = buffer_.substr(0, end);
        buffer_.erase(0, end + marker.size());
        return bytes;
    }

private:
    void run() {
        char bytes[4096];
        for (;;) {
            pollfd ready[2] = {{pty_.master, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) continue;
            if (ready[1].revents != 0) return;
            const ssize_t n = ::read(pty_.master, bytes, sizeof bytes);
            if (n <= 0 && (ready[0].revents & (POLLHUP | POLLERR)) != 0) {
                ::poll(&ready[1], 1, -1);  // nothing more will come: only the end is awaited
                return;
            }
            if (n <= 0) continue;
            const std::lock_guard lock(mutex_);
            buffer_.append(bytes, static_cast<std::size_t>(n));
            arrived_.notify_all();
        }
    }

    const Pty& pty_;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string buffer_;
    std::thread thread_;
};

// A run of frames as the dialogue makes them: text in several attributes in
// every row (the last cell of the last two rows too), a window that scrolls,
// a line typed with the cursor shown, a full row, a clear with the heading
// after it (a frame that writes the whole last row), the last cell of the
// grid written and blanked again, the hand-back. Each frame checked.
void runOn(const char* term, int rows, int columns) {
    const std::string name = term == nullptr ? "the built-in table" : term;
    SCOPED_TRACE(name + " at " + std::to_string(columns) + " x " + std::to_string(rows));
    Pty pty(columns, rows);
    Strings strings;
    TerminalControl forTerminal, forChecks;
    if (term != nullptr) {
        const auto found = describedStrings(term, pty.slave);
        if (!found) {
            std::cout << "no description of " << term << " on this machine\n";
            return;
        }
        strings = *found;
        ASSERT_EQ(TerminalControl::describe(term, pty.slave, forTerminal),
                  TerminalControl::Lookup::described);
        ASSERT_EQ(TerminalControl::describe(term, pty.slave, forChecks), TerminalControl::Lookup::described);
    } else {
        strings = builtInStrings();
    }
    DescribedScreen screen = screenOf(strings, rows, columns);
    Expected expected(forChecks, screen);

    std::string reason;
    auto terminal = Terminal::openDescriptor(pty.slave, reason, monotonicClock(), std::move(forTerminal));
    ASSERT_NE(terminal, nullptr) << reason;
    if (strings.get("u7")) pty.typeAhead("\x1b[1;1R");
    Drain drain(pty);
    std::string sent;
    const auto take = [&] {
        const std::string bytes = drain.take();
        sent += bytes;
        screen.feed(bytes);
    };
    terminal->takeOver();
    take();

    TestGrid grid;
    int frame = 0;
    const auto show = [&](int row, int column, bool cursorShown) {
        terminal->present(grid.frame(row, column, cursorShown));
        terminal->showWhole();
        take();
        return expected.difference(screen, grid, cursorShown);
    };
    const auto check = [&](int row, int column, bool cursorShown) {
        ++frame;
        const std::string difference = show(row, column, cursorShown);
        EXPECT_EQ(difference, "") << "frame " << frame << "; the last bytes sent: "
                                  << DescribedScreen::visible(
                                         sent.substr(sent.size() - std::min<std::size_t>(sent.size(), 400)));
        return difference.empty();
    };

    const std::uint8_t attributes[] = {0x07, 0x0f, 0x1e, 0x70, 0x4f, 0x87, 0x2a};
    for (int row = 0; row < gridRows; ++row) {
        for (int column = 0; column < maxGridWidth; column += 3) {
            grid.put(row, column,
                     Cell{static_cast<std::uint8_t>('A' + (row + column) % 26),
                          attributes[(row + column) % std::size(attributes)]});
        }
    }
    grid.put(23, 79, Cell{'Y', 0x1e});
    grid.put(24, 79, Cell{'Z', 0x07});
    if (!check(3, 5, false)) return;
    for (int i = 0; i < 3; ++i) {
        grid.scroll(i == 1 ? 0x1f : 7);
        grid.put(23, 10, Cell{'s', 7});
        if (!check(23, 11, true)) return;
    }
    grid.put(23, 11, Cell{'t', 7});
    grid.put(23, 12, Cell{' ', 0x1f});
    if (!check(23, 40, true)) return;
    for (int column = 0; column < maxGridWidth; ++column) {
        grid.put(23, column, Cell{static_cast<std::uint8_t>('a' + column % 26), 7});
    }
    if (!check(23, 79, true)) return;
    grid.blank(7);
    const std::string heading = "Number input points";
    for (std::size_t i = 0; i < heading.size(); ++i) {
        grid.put(0, static_cast<int>(i), Cell{static_cast<std::uint8_t>(heading[i]), 7});
    }
    grid.bell();
    if (!check(1, 0, false)) return;
    EXPECT_EQ(screen.rowText(0).substr(0, heading.size()), heading) << "the heading after the clear";
    grid.put(24, 78, Cell{'p', 0x1e});
    grid.put(24, 79, Cell{'q', 0x70});
    if (!check(2, 2, true)) return;
    grid.put(24, 78, Cell{' ', 7});
    grid.put(24, 79, Cell{' ', 7});
    if (!check(2, 2, false)) return;

    // Given back with the cursor shown, on to the start of the next row.
    terminal->handBack(grid.frame(2, 2, false));
    take();
    grid.cursorRow = 3;
    grid.cursorColumn = 0;
    EXPECT_EQ(expected.difference(screen, grid, true), "") << "after the hand-back";
    EXPECT_EQ(screen.bells(), 1);
}

TEST(TerminalScreens, EveryDescriptionShowsEachFrameAsItIsMeant) {
    AUTOCOR_SKIP_WITHOUT_PTY();
    testing::OwnDescriptions own(screenDescriptions);
    if (!own.compiled()) GTEST_SKIP() << "tic (ncurses-bin) is not installed";
    const char* const terms[] = {
        // The built-in table, and descriptions of this machine.
        nullptr, "vt100", "vt102", "vt52", "ansi", "pcansi", "cons25", "linux", "screen", "xterm-256color",
        "tmux-256color",
        // The test's own.
        "full", "noel", "nocuf", "noech", "nocsr", "byrows", "bycells", "byspaces", "cuponly", "bare", "amcsr",
        "amspaces", "aminsert", "amich", "amich1", "civisonly", "cnormonly",
    };
    for (const char* term : terms) {
        // The grid's size, wider (its last row erased beyond the grid), and
        // taller too (rows below the grid).
        for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{100, 25}, std::pair{100, 30}}) {
            runOn(term, rows, columns);
        }
    }
}

}  // namespace
}  // namespace autocor::host
