// The title's characters, its wrapping and its XML text: a table of titles
// by kind of byte (controls, characters of 1 to 4 bytes, bytes and forms
// that are no character, noncharacters), the wrapping at blanks with the
// ellipsis, and, for random bytes, XML text that an XML parser takes: only
// characters of XML's Char production, and no markup but the three
// entities.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plot/title_text.h"

namespace autocor::plot {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts) all += part;
    return all;
}

struct Cleaned {
    std::string title;
    std::string image;   // with U+FFFD
    std::string text;    // with ?
    std::size_t characters;
};

TEST(TitleCharacters, EachByteOrCharacterAsTheRulesSay) {
    const Cleaned cases[] = {
        {"plain ASCII ~", "plain ASCII ~", "plain ASCII ~", 13},
        {"tab\tesc\x1b[2Jdel\x7f", "tab?esc?[2Jdel?", "tab?esc?[2Jdel?", 15},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88", 8},
        // C1 controls, U+0080 and U+009F; U+00A0 is a character.
        {"\xC2\x80\xC2\x9F\xC2\xA0", "??\xC2\xA0", "??\xC2\xA0", 3},
        // Bytes that begin no character, each on its own.
        {"\xFF\xFE\x80\xBF\xC0\xC1\xF5", fffd + fffd + fffd + fffd + fffd + fffd + fffd, "???????", 7},
        // Overlong forms, surrogates, beyond U+10FFFF: each byte apart.
        {"\xC0\x80", fffd + fffd, "??", 2},
        {"\xE0\x80\xAF", fffd + fffd + fffd, "???", 3},
        {"\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd, "????", 4},
        {"\xED\xA0\x80", fffd + fffd + fffd, "???", 3},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "????", 4},
        // A character cut short at the end or by another byte.
        {"\xE2\x82", fffd + fffd, "??", 2},
        {"\xE2" "a", fffd + "a", "?a", 2},
        // Noncharacters, one replacement each: U+FFFE, U+FFFF, U+FDD0,
        // U+FDEF, U+1FFFE, U+10FFFF; U+FDCF and U+FFFD stay.
        {"\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd, "??", 2},
        {"\xEF\xB7\x90\xEF\xB7\xAF\xEF\xB7\x8F", fffd + fffd + "\xEF\xB7\x8F", "??\xEF\xB7\x8F", 3},
        {"\xF0\x9F\xBF\xBE\xF4\x8F\xBF\xBF\xEF\xBF\xBD", fffd + fffd + fffd, "??" + fffd, 3},
    };
    for (const Cleaned& c : cases) {
        const std::vector<std::string> image = titleCharacters(c.title, Replacement::replacementCharacter);
        EXPECT_EQ(joined(image), c.image) << c.title;
        EXPECT_EQ(image.size(), c.characters) << c.title;
        EXPECT_EQ(joined(titleCharacters(c.title, Replacement::questionMark)), c.text) << c.title;
    }
}

TEST(WrappedTitle, AtTheBlanksIntoThreeLinesAtMost) {
    struct Case {
        std::string title;
        int width;
        std::vector<std::string> lines;
    };
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += (i > 0 ? " word" : "word") + std::to_string(i);
    const Case cases[] = {
        {"  run   7  ", 20, {"run 7"}},
        {"", 20, {}},
        {"   ", 20, {}},
        {"autocorrelation of 64 points, 17 lags", 32, {"autocorrelation of 64 points, 17", "lags"}},
        {"aaaa bbbb cccc", 9, {"aaaa bbbb", "cccc"}},   // at least 10 a line
        {"abcdefghijklmnopqrstuvwxyz", 10, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
        {"one two three four five six seven eight nine ten eleven", 10,
         {"one two", "three four", "five six..."}},
        {eighty, 56,
         {"word0 word1 word2 word3 word4 word5 word6 word7 word8", "word9 word10 word11 word12 word13 word14 word15 word16",
          "word17 word18 word19 word20 word21 word22 word23 word24..."}},
        // The third line runs on past its blank to width - 1 characters.
        {"aaaaaaaa bbbbbbbb cccccc dddddddddd eeee", 10, {"aaaaaaaa", "bbbbbbbb", "cccccc dd..."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrappedTitle(c.title, c.width, Replacement::questionMark, "..."), c.lines) << c.title;
    }
    // Characters, not bytes, fill a line.
    EXPECT_EQ(wrappedTitle("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 11,
                           Replacement::replacementCharacter, "\xE2\x80\xA6"),
              std::vector<std::string>{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"});
}

TEST(XmlText, EscapesEveryMarkupCharacter) {
    EXPECT_EQ(xmlText("x&#x41;y &#65; &amp; a ]]> b ]]> c ]]]> <t> \"'"),
              "x&amp;#x41;y &amp;#65; &amp;amp; a ]]&gt; b ]]&gt; c ]]]&gt; &lt;t&gt; \"'");
    EXPECT_EQ(xmlText(""), "");
}

// The code points of UTF-8 text, none for text that is not UTF-8.
std::optional<std::vector<std::uint32_t>> codePoints(const std::string& text) {
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
        std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            value = value << 6 | (next & 0x3F);
        }
        points.push_back(value);
        i += static_cast<std::size_t>(length);
    }
    return points;
}

// XML 1.0's Char: TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

TEST(XmlText, RandomTitlesGiveXmlCharacterData) {
    std::mt19937_64 random(1998);
    // Bytes of every kind, ASCII's markup characters more often.
    const std::string often = "&#x;]>< aD8";
    for (int i = 0; i < 20000; ++i) {
        std::string title;
        const int length = static_cast<int>(random() % 24);
        for (int k = 0; k < length; ++k) {
            title += random() % 2 == 0 ? often[random() % often.size()] : static_cast<char>(random() % 256);
        }
        const std::string text = xmlText(joined(titleCharacters(title, Replacement::replacementCharacter)));
        const std::optional<std::vector<std::uint32_t>> points = codePoints(text);
        ASSERT_TRUE(points.has_value()) << title;
        for (const std::uint32_t c : *points) ASSERT_TRUE(isXmlChar(c) && c != 0x9) << std::hex << c;
        EXPECT_EQ(text.find('<'), std::string::npos);
        EXPECT_EQ(text.find('>'), std::string::npos);
        for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
            const std::string_view entity = std::string_view(text).substr(at);
            ASSERT_TRUE(entity.starts_with("&amp;") || entity.starts_with("&lt;") || entity.starts_with("&gt;")) << text;
        }
    }
}

TEST(ShownInMessage, ControlBytesAsQuestionMarks) {
    EXPECT_EQ(shownInMessage("a\x1b[2J\tb\x7f\xC3\xA9"), "a?[2J?b?\xC3\xA9");
    EXPECT_EQ(shownInMessage("a\x1b\xC3\xA9", true), "a???");
}

}  // namespace
}  // namespace autocor::plot
