// The picture's title as text that every renderer takes: made of
// characters, wrapped into lines that fit the picture, and, for an SVG
// image, escaped as XML text. Pure.
//
// A title is taken as UTF-8. A control character (C0, DEL, C1) is shown as
// ?; a byte that does not begin a character, or a character that is not one
// (an overlong form, a surrogate, a value beyond U+10FFFF, each of its bytes
// taken apart), is shown as the replacement, U+FFFD in an image and ? in
// the terminal; so is a noncharacter (U+FDD0 to U+FDEF, and the last two of
// every plane, U+FFFE and U+FFFF among them), as one character. What is
// left is made of characters XML allows in its text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace autocor::plot {

// What a character that cannot be shown becomes.
enum class Replacement { replacementCharacter, questionMark };

// The title's characters, one string each (the UTF-8 bytes of one
// character), after the rules above.
std::vector<std::string> titleCharacters(std::string_view title, Replacement replacement);

// The title cleaned as above, its blanks (spaces) made one between words
// and none at its ends, then wrapped into lines of at most `width`
// characters (at least 10) at its blanks; a word longer than a line is cut.
// At most three lines: when the rest does not fit, the third holds what
// fits of it in width - 1 characters, then `ellipsis`.
//   wrappedTitle("a  b", 10, ...)  -> {"a b"}
//   a title of 80 words of 6 characters, width 56, ellipsis "..."
//     -> three lines, the third ending "..."
std::vector<std::string> wrappedTitle(std::string_view title, int width, Replacement replacement,
                                      std::string_view ellipsis);

// Text as XML text: & < > as their entities, so that no character reference
// and no "]]>" of the text survives as markup. The text is made of
// characters XML allows (titleCharacters).
std::string xmlText(std::string_view text);

// What is shown of a text in one line of a message: a byte that is no
// printable ASCII (a control byte, and with `asciiOnly` any byte above 126)
// as ?.
std::string shownInMessage(std::string_view text, bool asciiOnly = false);

}  // namespace autocor::plot
