#include "plot/title_text.h"

#include <cstddef>
#include <cstdint>

namespace autocor::plot {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";   // U+FFFD

// A code point that is no character: the 32 of U+FDD0 to U+FDEF, and U+xFFFE
// and U+xFFFF of every plane.
bool isNoncharacter(std::uint32_t value) noexcept {
    return (value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE;
}

// The length (2 to 4) and the bits of the first byte of a character that
// begins with `lead`; 0 for a byte that begins none.
struct Lead {
    int length;
    std::uint32_t bits;
};
Lead leadOf(unsigned char lead) noexcept {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, lead - 0xC0u};
    if (lead >= 0xE0 && lead <= 0xEF) return {3, lead - 0xE0u};
    if (lead >= 0xF0 && lead <= 0xF4) return {4, lead - 0xF0u};
    return {0, 0};
}

}  // namespace

std::vector<std::string> titleCharacters(std::string_view title, Replacement replacement) {
    const std::string_view unknown = replacement == Replacement::replacementCharacter ? replacementCharacter : "?";
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < title.size();) {
        const auto byte = static_cast<unsigned char>(title[i]);
        if (byte < 0x80) {
            characters.emplace_back(byte < 0x20 || byte == 0x7F ? "?" : title.substr(i, 1));
            ++i;
            continue;
        }
        const Lead lead = leadOf(byte);
        std::uint32_t value = lead.bits;
        bool whole = lead.length != 0 && i + static_cast<std::size_t>(lead.length) <= title.size();
        for (int k = 1; whole && k < lead.length; ++k) {
            const auto next = static_cast<unsigned char>(title[i + static_cast<std::size_t>(k)]);
            whole = next >= 0x80 && next <= 0xBF;
            value = value << 6 | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are no
        // characters; each of their bytes is shown apart.
        if (whole && ((lead.length == 3 && value < 0x800) || (lead.length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
                      (value >= 0xD800 && value <= 0xDFFF))) {
            whole = false;
        }
        if (!whole) {
            characters.emplace_back(unknown);
            ++i;
            continue;
        }
        const auto length = static_cast<std::size_t>(lead.length);
        if (value < 0xA0) characters.emplace_back("?");   // a C1 control
        else if (isNoncharacter(value)) characters.emplace_back(unknown);
        else characters.emplace_back(title.substr(i, length));
        i += length;
    }
    return characters;
}

std::vector<std::string> wrappedTitle(std::string_view title, int width, Replacement replacement,
                                      std::string_view ellipsis) {
    const std::vector<std::string> all = titleCharacters(title, replacement);
    // One blank between words, none at the ends.
    std::vector<std::string_view> ch;
    for (const std::string& c : all) {
        if (c != " " || (!ch.empty() && ch.back() != " ")) ch.emplace_back(c);
    }
    if (!ch.empty() && ch.back() == " ") ch.pop_back();
    const std::size_t w = static_cast<std::size_t>(width < 10 ? 10 : width);
    const std::size_t m = ch.size();
    struct Span {
        std::size_t start, end;   // [start, end)
    };
    std::vector<Span> lines;
    for (std::size_t at = 0; at < m;) {
        if (m - at <= w) {
            lines.push_back({at, m});
            break;
        }
        // The last blank that leaves at most w characters before it.
        std::size_t cut = 0;
        for (std::size_t p = at + w; p > at; --p) {
            if (ch[p] == " ") {
                cut = p;
                break;
            }
        }
        if (cut != 0) {
            lines.push_back({at, cut});
            at = cut + 1;
        } else {
            lines.push_back({at, at + w});
            at += w;
        }
    }
    bool shortened = false;
    if (lines.size() > 3) {
        // The rest runs on past the third line: what fits of it, then the
        // ellipsis.
        lines.resize(3);
        Span& third = lines[2];
        third.end = third.start + w - 1;
        while (third.end > third.start + 1 && ch[third.end - 1] == " ") --third.end;
        shortened = true;
    }
    std::vector<std::string> text;
    for (const Span& line : lines) {
        std::string joined;
        for (std::size_t i = line.start; i < line.end; ++i) joined += ch[i];
        text.push_back(std::move(joined));
    }
    if (shortened) text.back() += ellipsis;
    return text;
}

std::string xmlText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

std::string shownInMessage(std::string_view text, bool asciiOnly) {
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (asciiOnly && byte > 0x7E)) c = '?';
    }
    return shown;
}

}  // namespace autocor::plot
