#include "host/terminal/terminfo.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Last: the library's header names every capability as a macro.
#include <term.h>

namespace autocor::host {

namespace {

void appendNumber(std::string& out, int n) {
    char text[12];
    int length = 0;
    unsigned value = static_cast<unsigned>(n < 0 ? 0 : n);
    do {
        text[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (length > 0) out += text[--length];
}

bool safeName(std::string_view term) noexcept {
    return !term.empty() && term.find('/') == std::string_view::npos &&
           term.find("..") == std::string_view::npos;
}

// A pseudo-terminal passes bytes on at once, whatever speed it reports:
// the terminal at its other end needs no padding. It is told by its device,
// not by its name: the descriptor is opened as /dev/tty, whose name and
// inode are /dev/tty's whatever terminal it leads to, so the device behind
// it comes from TIOCGDEV (from fstat where the kernel has no TIOCGDEV, which
// is right for a descriptor opened by the terminal's own name). Linux gives
// the slaves of its pseudo-terminals the majors 136 to 143 (/dev/pts) and,
// for the old BSD-style ones (/dev/ttyp0 ...), 3.
bool pseudoTerminal(int descriptor) noexcept {
    dev_t device = 0;
#ifdef TIOCGDEV
    unsigned int encoded = 0;
    // The major and the minor as dev_t keeps them.
    if (::ioctl(descriptor, TIOCGDEV, &encoded) == 0) device = encoded;
#endif
    if (device == 0) {
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
        device = status.st_rdev;
    }
    const unsigned int number = major(device);
    return (number >= 136 && number <= 143) || number == 3;
}

// The line's output speed in bits a second; 0 when it has none (hung up)
// or the descriptor is no terminal.
int lineSpeed(int descriptor) noexcept {
    termios settings{};
    if (::tcgetattr(descriptor, &settings) != 0) return 0;
    switch (::cfgetospeed(&settings)) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
#ifdef B460800
    case B460800: return 460800;
#endif
#ifdef B921600
    case B921600: return 921600;
#endif
    default: return 0;  // B0, or a speed beyond these: no padding
    }
}

// `text` (null: none) with its padding resolved for `line`.
std::string padded(const char* text, const LinePadding& line) {
    return text == nullptr ? std::string() : resolvePadding(text, line);
}

// What tigetstr returns for a string the description has: neither null
// (absent or cancelled) nor -1 (no such string capability).
bool present(const char* text) noexcept {
    return text != nullptr && reinterpret_cast<std::intptr_t>(text) != -1;
}

std::string capability(const char* name, const LinePadding& line) {
    const char* text = tigetstr(name);
    return present(text) ? padded(text, line) : std::string();
}

// How the current description's padding goes out on the line of `descriptor`.
LinePadding linePadding(int descriptor) noexcept {
    LinePadding line;
    if (pseudoTerminal(descriptor) || tigetflag("npc") == 1) return line;
    const int baud = lineSpeed(descriptor);
    const int lowest = tigetnum("pb");  // -1 absent, -2 cancelled
    if (lowest > 0 && baud < lowest) return line;
    line.baud = baud;
    const char* pad = tigetstr("pad");
    if (present(pad) && *pad != '\0') line.character = *pad;
    return line;
}

// The ECMA-48 control sequences and single characters a string is made of.
std::vector<std::string_view> sequences(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at + 1;
        if (text[at] == '\x1b' && end < text.size()) {
            if (text[end] == '[') {
                ++end;
                while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7e)) ++end;
                if (end < text.size()) ++end;
            } else {
                while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2f) ++end;  // intermediates
                if (end < text.size()) ++end;
            }
        }
        parts.push_back(text.substr(at, end - at));
        at = end;
    }
    return parts;
}

// Of the cursor's strings, the private mode that hides and shows it
// (CSI ? n l / CSI ? n h), when both have it: the frames only hide and show
// the cursor, its shape stays as the user has it.
void shortestCursorModes(std::string& hide, std::string& show) {
    for (const std::string_view off : sequences(hide)) {
        if (off.size() < 5 || off.substr(0, 3) != "\x1b[?" || off.back() != 'l') continue;
        std::string on(off);
        on.back() = 'h';
        for (const std::string_view part : sequences(show)) {
            if (part == on) {
                hide = std::string(off);
                show = on;
                return;
            }
        }
    }
}

// Of sgr0, its select graphic rendition when it has one: the rest of it
// (the character set chosen, shifted in) undoes what the frames never do.
void shortestReset(std::string& reset) {
    for (const std::string_view part : sequences(reset)) {
        if (part == "\x1b[m" || part == "\x1b[0m") {
            reset = std::string(part);
            return;
        }
    }
}

constexpr int vtColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string resolvePadding(std::string_view text, const LinePadding& line) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, 2, "$<") != 0) {
            out += text[at++];
            continue;
        }
        // $< digits [. digits] [*/]... >, in tenths of a millisecond
        std::size_t end = at + 2;
        long tenths = 0;
        bool digits = false;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            tenths = std::min(tenths * 10 + (text[end++] - '0'), 1'000'000L);
            digits = true;
        }
        tenths *= 10;
        if (end < text.size() && text[end] == '.') {
            ++end;
            if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                tenths += text[end] - '0';
                digits = true;
            }
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        }
        while (end < text.size() && (text[end] == '*' || text[end] == '/')) ++end;
        if (!digits || end >= text.size() || text[end] != '>') {  // not a padding: the text as it is
            out += text[at++];
            continue;
        }
        at = end + 1;
        if (line.baud <= 0) continue;
        const long long bits = static_cast<long long>(std::min<long>(tenths, maxPaddingMs * 10L)) * line.baud;
        // Tenths of a millisecond times bits a second, 10 bits a character.
        const long long characters = (bits + 99'999) / 100'000;
        out.append(static_cast<std::size_t>(characters), line.character);
    }
    return out;
}

struct TerminalControl::Description {
    Description(TERMINAL* own, const LinePadding& padding) noexcept : terminal(own), line(padding) {}
    ~Description() {
        TERMINAL* const previous = set_curterm(terminal);
        del_curterm(terminal);
        if (previous != terminal) set_curterm(previous);
    }
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;
    TERMINAL* terminal;
    LinePadding line;
};

TerminalControl::TerminalControl() = default;
TerminalControl::~TerminalControl() = default;
TerminalControl::TerminalControl(TerminalControl&&) noexcept = default;
TerminalControl& TerminalControl::operator=(TerminalControl&&) noexcept = default;

const TerminalControl& TerminalControl::ecma48() {
    static const TerminalControl table;
    return table;
}

TerminalControl::Lookup TerminalControl::describe(const char* term, int descriptor,
                                                  TerminalControl& control) {
    if (term == nullptr) return Lookup::none;
    const std::string_view name = term;
    if (name == "dumb" || name == "unknown") return Lookup::cannotPlaceCursor;
    if (!safeName(name)) return Lookup::none;
    TERMINAL* const previous = cur_term;
    int error = 0;
    if (setupterm(term, descriptor, &error) != 0) {  // not OK
        set_curterm(previous);
        // 1: a hardcopy terminal; 0: no description (or a generic one,
        // which the library does not read either); -1: no database.
        return error == 1 ? Lookup::cannotPlaceCursor : Lookup::none;
    }
    TerminalControl filled;
    const LinePadding line = linePadding(descriptor);
    filled.description_ = std::make_unique<Description>(cur_term, line);
    const auto capability = [&line](const char* capabilityName) {
        return autocor::host::capability(capabilityName, line);
    };
    const auto text = [](const char* capabilityName) {
        const char* value = tigetstr(capabilityName);
        return present(value) ? std::string(value) : std::string();
    };
    filled.cursorAddress_ = text("cup");
    if (filled.cursorAddress_.empty()) {
        set_curterm(previous);
        return Lookup::cannotPlaceCursor;
    }
    filled.scrollRegion_ = text("csr");
    filled.forward_ = text("cuf");
    filled.eraseCells_ = text("ech");
    filled.hideCursor_ = capability("civis");
    filled.showCursor_ = capability("cnorm");
    if (filled.hideCursor_.empty() || filled.showCursor_.empty()) {  // the one is of no use without the other
        filled.hideCursor_.clear();
        filled.showCursor_.clear();
    }
    shortestCursorModes(filled.hideCursor_, filled.showCursor_);
    filled.plain_ = capability("sgr0");
    shortestReset(filled.plain_);
    filled.clear_ = capability("clear");
    filled.index_ = capability("ind");
    filled.eraseToEnd_ = capability("el");
    filled.clearToEnd_ = capability("ed");
    filled.saveCursor_ = capability("sc");
    filled.restoreCursor_ = capability("rc");
    filled.askPosition_ = capability("u7");
    filled.blink_ = capability("blink");
    filled.reverse_ = capability("rev");

    filled.scrollsAtLastCell_ = tigetflag("am") == 1 && tigetflag("xenl") != 1;
    // A scroll region's last row would scroll at its last cell too.
    if (filled.scrollsAtLastCell_) filled.scrollRegion_.clear();
    filled.insertOn_ = capability("smir");
    filled.insertOff_ = capability("rmir");
    if (filled.insertOn_.empty() || filled.insertOff_.empty()) {
        filled.insertOn_.clear();
        filled.insertOff_.clear();
    }
    filled.insertCharacter_ = capability("ich1");
    filled.insertCells_ = text("ich");
    filled.insertPadding_ = capability("ip");

    const int colourCount = tigetnum("colors");
    const std::string setForeground = text("setaf");
    const std::string setBackground = text("setab");
    if (colourCount >= 8 && !setForeground.empty() && !setBackground.empty()) {
        filled.foreground_ = setForeground;
        filled.background_ = setBackground;
        filled.bright_ = colourCount >= 16;
        // The colours as ECMA-48 renditions: combined with the reset into one.
        bool ecma = filled.plain_ == "\x1b[m" || filled.plain_ == "\x1b[0m";
        ecma = ecma && (filled.blink_.empty() || filled.blink_ == "\x1b[5m");
        const auto is = [](const std::string& format, int colour, const std::string& expected) {
            const char* const value = tiparm(format.c_str(), colour);
            return value != nullptr && value == expected;
        };
        for (int colour = 0; colour < 8 && ecma; ++colour) {
            const std::string digit(1, static_cast<char>('0' + colour));
            ecma = is(setForeground, colour, "\x1b[3" + digit + "m") &&
                   is(setBackground, colour, "\x1b[4" + digit + "m") &&
                   (!filled.bright_ || is(setForeground, colour + 8, "\x1b[9" + digit + "m"));
        }
        filled.colours_ = ecma ? Colours::ecma48 : Colours::separate;
    } else {
        filled.colours_ = Colours::monochrome;
    }
    set_curterm(previous);
    control = std::move(filled);
    return Lookup::described;
}

// A string with parameters, for the description's terminal, its padding resolved.
std::string TerminalControl::parameterised(const std::string& capabilityText, int first, int second) const {
    TERMINAL* const previous = set_curterm(description_->terminal);
    std::string out =
        padded(tiparm(capabilityText.c_str(), first, second), description_->line);  // null: malformed
    set_curterm(previous);
    return out;
}

int TerminalControl::rendition(int attribute) const noexcept {
    if (attribute == 7 || plain_.empty()) return plainRendition;
    if (colours_ == Colours::monochrome) return reverse_.empty() ? plainRendition : 0x70;
    return attribute;
}

void TerminalControl::setRendition(std::string& out, int attribute) const {
    if (colours_ == Colours::monochrome) {
        out += plain_;
        out += reverse_;
        return;
    }
    // Of eight colours, a bright one is shown as its own colour, dark grey
    // as light grey: the nearest of the eight, and text stays visible on
    // black. (Bold would make them bright on some terminals, at two bytes
    // more each time.)
    const bool bright = (attribute & 8) != 0;
    int foreground = vtColour[attribute & 7];
    if (bright) foreground = bright_ ? foreground + 8 : (foreground == 0 ? 7 : foreground);
    const int background = vtColour[(attribute >> 4) & 7];
    const bool blink = (attribute & 0x80) != 0 && (description_ == nullptr || !blink_.empty());
    if (colours_ == Colours::ecma48) {
        out += "\x1b[0;";
        appendNumber(out, foreground < 8 ? 30 + foreground : 90 + foreground - 8);
        out += ';';
        appendNumber(out, 40 + background);
        if (blink) out += ";5";
        out += 'm';
        return;
    }
    out += plain_;
    if (blink) out += blink_;
    out += parameterised(foreground_, foreground);
    out += parameterised(background_, background);
}

void TerminalControl::moveTo(std::string& out, int row, int column) const {
    if (description_ != nullptr) {
        out += parameterised(cursorAddress_, row, column);
        return;
    }
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, column + 1);
    out += 'H';
}

bool TerminalControl::counted(std::string& out, const std::string& capability, int count, char final) const {
    if (description_ != nullptr) {
        if (capability.empty()) return false;
        out += parameterised(capability, count);
        return true;
    }
    out += "\x1b[";
    appendNumber(out, count);
    out += final;
    return true;
}

bool TerminalControl::forward(std::string& out, int count) const { return counted(out, forward_, count, 'C'); }

bool TerminalControl::eraseCells(std::string& out, int count) const {
    return counted(out, eraseCells_, count, 'X');
}

bool TerminalControl::eraseToEnd(std::string& out) const {
    if (eraseToEnd_.empty()) return false;
    out += eraseToEnd_;
    return true;
}

void TerminalControl::clearScreen(std::string& out, int rowCount, int columnCount) const {
    if (!clear_.empty()) {
        out += clear_;
        return;
    }
    if (!clearToEnd_.empty()) {
        moveTo(out, 0, 0);
        out += clearToEnd_;
        return;
    }
    // Every row erased, with spaces where the terminal has no erase. On a
    // terminal that scrolls at the last cell of its last row, that cell's
    // space goes into the cell before it and is moved on by a space
    // inserted there; without insertion it is left as it is.
    for (int row = 0; row < rowCount; ++row) {
        moveTo(out, row, 0);
        if (eraseToEnd(out) || eraseCells(out, columnCount)) continue;
        const bool scrolls = scrollsAtLastCell_ && row + 1 == rowCount;
        out.append(static_cast<std::size_t>(scrolls ? columnCount - 1 : columnCount), ' ');
        if (scrolls && canInsert()) {
            moveTo(out, row, columnCount - 2);
            beginInsert(out);
            out += ' ';
            endInsert(out);
        }
    }
}

void TerminalControl::beginInsert(std::string& out) const {
    out += insertOn_;
    if (!insertCharacter_.empty()) {
        out += insertCharacter_;
    } else if (insertOn_.empty() && !insertCells_.empty()) {
        out += parameterised(insertCells_, 1);
    }
}

void TerminalControl::endInsert(std::string& out) const {
    out += insertPadding_;
    out += insertOff_;
}

void TerminalControl::scrollRegion(std::string& out, int bottomRow) const {
    if (scrollRegion_.empty()) return;
    if (description_ != nullptr) {
        out += parameterised(scrollRegion_, 0, bottomRow - 1);
        return;
    }
    out += "\x1b[1;";
    appendNumber(out, bottomRow);
    out += 'r';
}

void TerminalControl::resetScrollRegion(std::string& out, int rowCount) const {
    if (scrollRegion_.empty()) return;
    if (description_ != nullptr) {
        out += parameterised(scrollRegion_, 0, rowCount - 1);
        return;
    }
    out += "\x1b[r";
}

std::string TerminalControl::lastResortReset(int rowCount) const {
    std::string out;
    const bool keep = !saveCursor_.empty() && !restoreCursor_.empty();
    if (keep) out += saveCursor_;
    resetScrollRegion(out, rowCount);
    if (keep) out += restoreCursor_;
    out += plain_;
    out += showCursor_;
    return out;
}

}  // namespace autocor::host
