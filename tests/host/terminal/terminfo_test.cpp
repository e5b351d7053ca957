// The terminal as its description says: which TERM is refused or looked up,
// and, for the descriptions of this machine and some compiled here by
// tic(1), a whole run on a pty whose bytes are made only of the sequences
// of that description.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/terminal/terminal.h"
#include "host/terminal/terminfo.h"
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

using testing::TestGrid;

// Descriptions of the test's own: a terminal without cursor addressing, and
// one unlike any other (its own cup, no ech, no cuf, no scroll region, no
// colours, reverse video).
constexpr const char* ownDescriptions =
    "nocup|no cursor addressing,\n\tam, cols#80, lines#25, bel=^G, cr=\\r, ind=\\n,\n"
    "odd|a terminal with a cup of its own,\n\tcols#80, lines#25, bel=^G, cr=\\r, ind=\\n,"
    " cup=\\E&a%p1%dy%p2%dC, clear=\\E&c, el=\\E&K, sgr0=\\E&n, rev=\\E&r, civis=\\E&i, cnorm=\\E&v,\n"
    "bare|cup and nothing else,\n\tcols#80, lines#25, cup=\\E=%p1%' '%+%c%p2%' '%+%c,\n";

// TERMINFO pointing at the test's descriptions for as long as it lives.
class OwnDescriptions : public testing::OwnDescriptions {
public:
    OwnDescriptions() : testing::OwnDescriptions(ownDescriptions) {}
};

TerminalControl::Lookup lookUp(const char* term, const Pty& pty) {
    TerminalControl control;
    return TerminalControl::describe(term, pty.slave, control);
}

TEST(TerminalDescription, WhichTerminalsAreRefusedAndWhichAreNotLookedUp) {
    AUTOCOR_SKIP_WITHOUT_PTY();
    OwnDescriptions own;
    if (!own.compiled()) GTEST_SKIP() << "tic (ncurses-bin) is not installed";
    Pty pty;
    using Lookup = TerminalControl::Lookup;
    // The name of a description beside the test's database, to be reached by '..'.
    const std::string beside = "../db/n/nocup";
    const struct {
        const char* term;
        Lookup expected;
    } cases[] = {
        {nullptr, Lookup::none},
        {"", Lookup::none},
        {"dumb", Lookup::cannotPlaceCursor},
        {"unknown", Lookup::cannotPlaceCursor},
        {"nocup", Lookup::cannotPlaceCursor},
        {"odd", Lookup::described},
        {"no-such-terminal-here", Lookup::none},
        {beside.c_str(), Lookup::none},
        {"n/nocup", Lookup::none},
        {"..", Lookup::none},
    };
    for (const auto& c : cases) EXPECT_EQ(lookUp(c.term, pty), c.expected) << (c.term ? c.term : "(unset)");
}

// The look-up, refused or not, writes nothing to the terminal, changes
// none of its settings and takes over no signal.
TEST(TerminalDescription, TheLookUpLeavesTheTerminalAndTheSignalsAlone) {
    AUTOCOR_SKIP_WITHOUT_PTY();
    OwnDescriptions own;
    if (!own.compiled()) GTEST_SKIP() << "tic (ncurses-bin) is not installed";
    constexpr int signals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGTERM, SIGHUP};
    const auto handlers = [&] {
        std::vector<void (*)(int)> now;
        for (const int signal : signals) {
            struct sigaction action {};
            ::sigaction(signal, nullptr, &action);
            now.push_back(action.sa_handler);
        }
        return now;
    };
    const auto handlersBefore = handlers();
    for (const char* term : {"nocup", "odd", "xterm-256color", "vt100"}) {
        Pty pty;
        const termios before = pty.settings();
        TerminalControl control;
        const auto found = TerminalControl::describe(term, pty.slave, control);
        EXPECT_EQ(found == TerminalControl::Lookup::cannotPlaceCursor, term == std::string("nocup")) << term;
        EXPECT_EQ(pty.output(), "") << term;
        EXPECT_TRUE(sameSettings(pty.settings(), before)) << term;
        EXPECT_EQ(handlers(), handlersBefore) << term;
    }
}

// A terminal that reports 0 x 0 takes LINES and COLUMNS, and is refused
// without them.
TEST(TerminalDescription, ASizeOfNothingComesFromLinesAndColumns) {
    AUTOCOR_SKIP_WITHOUT_PTY();
    struct Restore {
        std::optional<std::string> lines, columns;
        static std::optional<std::string> of(const char* name) {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        }
        static void put(const char* name, const std::optional<std::string>& value) {
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
        ~Restore() {
            put("LINES", lines);
            put("COLUMNS", columns);
        }
    } restore{Restore::of("LINES"), Restore::of("COLUMNS")};
    Pty pty(0, 0);
    const struct {
        const char* lines;
        const char* columns;
        bool opened;
    } cases[] = {
        {nullptr, nullptr, false}, {"30", nullptr, false}, {"30", "100", true},
        {"30x", "100", false},     {"0", "100", false},    {"24", "40", true},
    };
    for (const auto& c : cases) {
        Restore::put("LINES", c.lines ? std::optional<std::string>(c.lines) : std::nullopt);
        Restore::put("COLUMNS", c.columns ? std::optional<std::string>(c.columns) : std::nullopt);
        std::string reason;
        auto terminal = Terminal::openDescriptor(pty.slave, reason);
        const std::string what = std::string(c.lines ? c.lines : "-") + " " + (c.columns ? c.columns : "-");
        ASSERT_EQ(terminal != nullptr, c.opened) << what << ": " << reason;
        if (terminal == nullptr) {
            EXPECT_EQ(reason, "the terminal does not report its size") << what;
            continue;
        }
        EXPECT_EQ(terminal->rows(), std::atoi(c.lines)) << what;
        EXPECT_EQ(terminal->columns(), std::atoi(c.columns)) << what;
    }
}

// ---------------------------------------------------------------------------
// A run on a described terminal: the bytes, sequence by sequence.
// ---------------------------------------------------------------------------

// Every sequence the description `term` allows, as the library gives them
// for every parameter a 25 x 80 terminal may take, padding left out.
class DescriptionSequences {
public:
    explicit DescriptionSequences(const char* term) {
        int error = 0;
        TERMINAL* const previous = cur_term;
        if (setupterm(term, STDERR_FILENO, &error) != 0) return;
        found_ = true;
        for (const char* name : {"civis", "cnorm", "sgr0", "clear", "el", "ed", "ind", "sc", "rc", "u7",
                                 "blink", "bold", "rev"}) {
            add(text(name));
        }
        const std::string cup = text("cup"), cuf = text("cuf"), ech = text("ech"), csr = text("csr");
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) add(tiparm(cup.c_str(), row, column));
            if (!csr.empty()) add(tiparm(csr.c_str(), 0, row));
        }
        for (int count = 1; count <= 80; ++count) {
            if (!cuf.empty()) add(tiparm(cuf.c_str(), count));
            if (!ech.empty()) add(tiparm(ech.c_str(), count));
        }
        const std::string setaf = text("setaf"), setab = text("setab");
        const int colours = tigetnum("colors");
        std::vector<std::string> foregrounds, backgrounds;
        if (colours >= 8 && !setaf.empty() && !setab.empty()) {
            for (int colour = 0; colour < std::min(colours, 16); ++colour) {
                foregrounds.push_back(tiparm(setaf.c_str(), colour));
                if (colour < 8) backgrounds.push_back(tiparm(setab.c_str(), colour));
            }
            for (const auto& s : foregrounds) add(s);
            for (const auto& s : backgrounds) add(s);
        }
        // Renditions of ECMA-48 terminals combined into one: the reset, the
        // colours and blink of the description as the parameters of one.
        const auto parameter = [](const std::string& sgr) {  // "ESC [ n m" -> "n"
            return sgr.size() > 3 && sgr.compare(0, 2, "\x1b[") == 0 && sgr.back() == 'm'
                       ? std::optional<std::string>(sgr.substr(2, sgr.size() - 3))
                       : std::nullopt;
        };
        const auto blink = parameter(text("blink"));
        for (const std::string& f : foregrounds) {
            for (const std::string& b : backgrounds) {
                const auto fp = parameter(f), bp = parameter(b);
                if (!fp || !bp) continue;
                add("\x1b[0;" + *fp + ";" + *bp + "m");
                if (blink) add("\x1b[0;" + *fp + ";" + *bp + ";" + *blink + "m");
            }
        }
        add("\a");
        add("\r\n");
        del_curterm(cur_term);
        set_curterm(previous);
    }

    bool found() const noexcept { return found_; }
    bool has(const char* name) const { return named_.count(name) != 0; }

    // The first stretch of `bytes` that is neither a printable character nor
    // one of the sequences; empty when there is none.
    std::string stray(const std::string& bytes) const {
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t longest = 0;
            for (const std::string& s : allowed_) {
                if (s.size() > longest && bytes.compare(at, s.size(), s) == 0) longest = s.size();
            }
            if (longest == 0) {
                const auto byte = static_cast<unsigned char>(bytes[at]);
                if (byte < 32 || byte > 126) return bytes.substr(at, 12);
                longest = 1;
            }
            at += longest;
        }
        return {};
    }

private:
    std::string text(const char* name) {
        char* value = tigetstr(name);
        if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
        named_.insert(name);
        return value;
    }
    // The string, and each sequence of it, padding left out.
    void add(const char* value) {
        if (value == nullptr || *value == '\0') return;
        std::string s;
        for (const char* at = value; *at != '\0'; ++at) {
            const char* end = at[0] == '$' && at[1] == '<' ? std::strchr(at, '>') : nullptr;
            if (end != nullptr) {
                at = end;
            } else {
                s += *at;
            }
        }
        allowed_.insert(s);
        for (const std::string& part : testing::sequencePartsOf(s)) {
            if (part.size() > 1 || static_cast<unsigned char>(part[0]) < 32) allowed_.insert(part);
        }
    }
    void add(const std::string& value) { add(value.c_str()); }

    bool found_ = false;
    std::set<std::string> named_;
    std::set<std::string> allowed_;
};

// A run of the dialogue: the take-over, text in several attributes, a
// window that scrolls, a line typed with the cursor shown, a clear, the
// bell, the hand-back.
std::string runOn(TerminalControl control, const Pty& pty, bool answersPosition) {
    std::string reason;
    auto terminal = Terminal::openDescriptor(pty.slave, reason, monotonicClock(), std::move(control));
    EXPECT_NE(terminal, nullptr) << reason;
    if (terminal == nullptr) return {};
    if (answersPosition) pty.typeAhead("\x1b[1;1R");
    terminal->takeOver();
    std::string sent = pty.output();
    TestGrid grid;
    const std::uint8_t attributes[] = {0x07, 0x0f, 0x1e, 0x70, 0x4f, 0x87, 0x2a};
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; column += 3) {
            grid.put(row, column,
                     Cell{static_cast<std::uint8_t>('A' + (row + column) % 26),
                          attributes[(row + column) % std::size(attributes)]});
        }
    }
    terminal->present(grid.frame(3, 5, false));
    terminal->showWhole();
    sent += pty.output();
    for (int i = 0; i < 3; ++i) {
        grid.scroll(i == 1 ? 0x1f : 7);
        grid.put(23, 10, Cell{'s', 7});
        terminal->present(grid.frame(23, 11, true));
        terminal->showWhole();
        sent += pty.output();
    }
    grid.put(23, 11, Cell{'t', 7});
    grid.put(23, 12, Cell{' ', 0x1f});
    terminal->present(grid.frame(23, 40, true));
    terminal->showWhole();
    sent += pty.output();
    grid.blank(7);
    grid.put(0, 0, Cell{'c', 0x0c});
    grid.bell();
    terminal->present(grid.frame(0, 1, false));
    terminal->showWhole();
    sent += pty.output();
    terminal->handBack(grid.frame(0, 1, false));
    sent += pty.output();
    return sent;
}

TEST(TerminalDescription, ARunSendsOnlyTheSequencesOfTheDescription) {
    AUTOCOR_SKIP_WITHOUT_PTY();
    OwnDescriptions own;
    if (!own.compiled()) GTEST_SKIP() << "tic (ncurses-bin) is not installed";
    for (const char* term :
         {"xterm-256color", "tmux-256color", "screen", "linux", "vt100", "vt52", "odd", "bare"}) {
        SCOPED_TRACE(term);
        const DescriptionSequences sequences(term);
        if (!sequences.found()) {
            std::cout << "no description of " << term << " on this machine\n";
            continue;
        }
        Pty pty(80, 25);
        TerminalControl control;
        ASSERT_EQ(TerminalControl::describe(term, pty.slave, control), TerminalControl::Lookup::described);
        const std::string sent = runOn(std::move(control), pty, sequences.has("u7"));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sequences.stray(sent), "") << "sent: " << ::testing::PrintToString(sent);
        // Asked for the cursor's position only when the terminal can tell it.
        EXPECT_EQ(sent.find("\x1b[6n") != std::string::npos, sequences.has("u7"));
        // No padding on a pty, whatever the speed it reports.
        EXPECT_EQ(sent.find('\0'), std::string::npos);
    }
}

// Padding on a line: the pad character for as long as the time asked takes
// at the line's speed (10 bits a character, rounded up), at most
// maxPaddingMs for each padding; nothing without a speed; what only looks
// like a padding stays as it is.
TEST(TerminalDescription, PaddingIsPadCharactersForItsTimeAtTheLinesSpeed) {
    static_assert(maxPaddingMs == 100);
    const auto pads = [](int count, char pad = '\0') {
        return std::string(static_cast<std::size_t>(count), pad);
    };
    const struct {
        std::string text;
        int baud;
        char pad;
        std::string expected;
    } cases[] = {
        {"\x1b[H\x1b[J$<50>", 9600, '\0', "\x1b[H\x1b[J" + pads(48)},
        {"\x1b[5;1H$<5>", 9600, '\0', "\x1b[5;1H" + pads(5)},      // 4.8 characters
        {"$<5.5*>", 9600, '\0', pads(6)},                        // one line affected
        {"$<.5>", 9600, '\0', pads(1)},
        {"$<2.75/>", 38400, '\0', pads(11)},                     // the second decimal ignored
        {"x$<2>y$<1>", 19200, 'p', "x" + pads(4, 'p') + "y" + pads(2, 'p')},
        {"$<3000>", 9600, '\0', pads(96)},                       // bounded
        {"$<99999999999999>", 115200, '\0', pads(1152)},
        {"\x1b[H$<50>", 0, '\0', "\x1b[H"},                      // no speed: none
        {"$<>$<x>$<5$<*>", 9600, '\0', "$<>$<x>$<5$<*>"},
        {"$$<1>$", 9600, '\0', "$" + pads(1) + "$"},
        {"", 9600, '\0', ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolvePadding(c.text, LinePadding{c.baud, c.pad}), c.expected)
            << ::testing::PrintToString(c.text) << " at " << c.baud;
    }
}

// In a session of its own with `slave` as its controlling terminal: how the
// strings of `term` come out on it reached as /dev/tty. 0: without padding;
// 1: padded; 2: not described; 3: not the controlling terminal; 4: no
// TIOCGDEV, so /dev/tty tells no device (qemu-user has none).
int paddingOnTheControllingTerminal(const char* term, int slave) {
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) return 3;
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (fd < 0) return 3;
    unsigned int device = 0;
    if (::ioctl(fd, TIOCGDEV, &device) != 0) return 4;
    TerminalControl control;
    if (TerminalControl::describe(term, fd, control) != TerminalControl::Lookup::described) return 2;
    std::string sent;
    control.moveTo(sent, 3, 4);
    control.clearScreen(sent, 25, 80);
    control.eraseToEnd(sent);
    control.plain(sent);
    return sent.find('\0') == std::string::npos && sent.find("\x1b[4;5H") != std::string::npos ? 0 : 1;
}

// On a pty, whatever speed it reports, no padding is sent: also when it is
// reached as /dev/tty, as the program opens it, whose name and inode say
// nothing of the terminal behind it.
TEST(TerminalDescription, NoPaddingOnAPtyReachedAsTheControllingTerminal) {
    AUTOCOR_SKIP_WITHOUT_PTY();
    for (const char* term : {"vt100", "vt102"}) {
        if (!DescriptionSequences(term).found()) {
            std::cout << "no description of " << term << " on this machine\n";
            continue;
        }
        Pty pty;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(paddingOnTheControllingTerminal(term, pty.slave));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "no TIOCGDEV here: /dev/tty tells no device";
        EXPECT_EQ(WEXITSTATUS(status), 0) << term << " (1: padded, 2: not described, 3: no controlling terminal)";
    }
}

// The attributes as each kind of description shows them: bright colours
// of sixteen, the nearest of eight, reverse video without colours.
TEST(TerminalDescription, AttributesAsTheColoursOfTheTerminalAllow) {
    AUTOCOR_SKIP_WITHOUT_PTY();
    OwnDescriptions own;
    if (!own.compiled()) GTEST_SKIP() << "tic (ncurses-bin) is not installed";
    const struct {
        const char* term;
        int attribute;
        const char* expected;  // "": sent as the normal attribute
    } cases[] = {
        {"xterm-256color", 0x0e, "\x1b[0;93;40m"},
        {"xterm-256color", 0x9f, "\x1b[0;97;44;5m"},
        {"xterm-256color", 0x08, "\x1b[0;90;40m"},
        {"screen", 0x0e, "\x1b[0;33;40m"},
        {"screen", 0x08, "\x1b[0;37;40m"},
        {"screen", 0x9f, "\x1b[0;37;44;5m"},
        {"linux", 0x4c, "\x1b[0;31;41m"},
        {"vt100", 0x1e, "\x1b[m\x1b[7m"},
        {"vt100", 0x70, "\x1b[m\x1b[7m"},
        {"odd", 0x0c, "\x1b&n\x1b&r"},
        {"bare", 0x0c, ""},
        {"vt52", 0x70, ""},
    };
    for (const auto& c : cases) {
        Pty pty;
        TerminalControl control;
        if (TerminalControl::describe(c.term, pty.slave, control) != TerminalControl::Lookup::described) {
            std::cout << "no description of " << c.term << " on this machine\n";
            continue;
        }
        const int rendition = control.rendition(c.attribute);
        std::string sent;
        if (rendition != TerminalControl::plainRendition) control.setRendition(sent, rendition);
        EXPECT_EQ(sent, c.expected) << c.term << " " << c.attribute;
        EXPECT_EQ(control.rendition(normalAttribute), TerminalControl::plainRendition) << c.term;
    }
}

// The built-in table where there is no description, and the descriptions
// of the usual terminals, send the same frames: the differences are only
// where the description says otherwise.
TEST(TerminalDescription, XtermsDescriptionSendsWhatTheBuiltInTableSends) {
    AUTOCOR_SKIP_WITHOUT_PTY();
    const DescriptionSequences sequences("xterm-256color");
    if (!sequences.found()) GTEST_SKIP() << "no description of xterm-256color";
    Pty builtIn(80, 25);
    const std::string ecma = runOn(TerminalControl(), builtIn, true);
    Pty described(80, 25);
    TerminalControl control;
    ASSERT_EQ(TerminalControl::describe("xterm-256color", described.slave, control),
              TerminalControl::Lookup::described);
    std::string fromDescription = runOn(std::move(control), described, true);
    EXPECT_LE(fromDescription.size(), ecma.size());
    // xterm's own: the clear homes the cursor, the reset is ESC [ m, the
    // region is reset with its rows, the index is a line feed.
    std::string expected = ecma;
    const auto replaceAll = [](std::string& s, const std::string& from, const std::string& to) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
            s.replace(at, from.size(), to);
        }
    };
    replaceAll(expected, "\x1b[2J", "\x1b[H\x1b[2J");
    replaceAll(expected, "\x1b[0m", "\x1b[m");
    replaceAll(expected, "\x1b[r", "\x1b[1;25r");
    replaceAll(expected,
               "\x1b"
               "D",
               "\n");
    EXPECT_EQ(fromDescription, expected);
}

}  // namespace
}  // namespace autocor::host
