#include "host/terminal/terminfo.h"

#include <unistd.h>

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

// tputs hands its bytes to a function of one character: they are gathered here.
std::string* gathered = nullptr;
int gather(int c) {
    *gathered += static_cast<char>(c);
    return c;
}

// A pseudo-terminal passes bytes on at once, whatever speed it reports:
// the terminal at its other end needs no padding.
bool pseudoTerminal(int descriptor) noexcept {
    char name[256];
    return ::ttyname_r(descriptor, name, sizeof name) == 0 && std::strncmp(name, "/dev/pts/", 9) == 0;
}

// `text` with its padding ($<n>) resolved by tputs at the current terminal's
// speed, or left out.
std::string padded(const char* text, bool pad) {
    std::string out;
    if (text == nullptr) return out;
    if (std::strstr(text, "$<") == nullptr) return text;
    if (!pad) {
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
    gathered = &out;
    tputs(text, 1, gather);
    gathered = nullptr;
    return out;
}

// What tigetstr returns for a string the description has: neither null
// (absent or cancelled) nor -1 (no such string capability).
bool present(const char* text) noexcept {
    return text != nullptr && reinterpret_cast<std::intptr_t>(text) != -1;
}

std::string capability(const char* name, bool pad) {
    const char* text = tigetstr(name);
    return present(text) ? padded(text, pad) : std::string();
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

struct TerminalControl::Description {
    Description(TERMINAL* own, bool padding) noexcept : terminal(own), pad(padding) {}
    ~Description() {
        TERMINAL* const previous = set_curterm(terminal);
        del_curterm(terminal);
        if (previous != terminal) set_curterm(previous);
    }
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;
    TERMINAL* terminal;
    bool pad;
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
    if (name == "dumb") return Lookup::cannotPlaceCursor;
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
    const bool pad = !pseudoTerminal(descriptor);
    filled.description_ = std::make_unique<Description>(cur_term, pad);
    const auto capability = [pad](const char* capabilityName) {
        return autocor::host::capability(capabilityName, pad);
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
        padded(tiparm(capabilityText.c_str(), first, second), description_->pad);  // null: malformed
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
    // Every row erased; the last cell of the last row is left as it is, so
    // that the terminal does not scroll.
    for (int row = 0; row < rowCount; ++row) {
        moveTo(out, row, 0);
        if (eraseToEnd(out)) continue;
        const int width = row + 1 < rowCount ? columnCount : columnCount - 1;
        if (!eraseCells(out, width)) out.append(static_cast<std::size_t>(width), ' ');
    }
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
