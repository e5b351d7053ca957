/*
 * Sorts a field into wholly a number, read as 0 or read in part, and holds or counts its warning.
 */
#include "program/zero_field_warnings.h"

namespace autocor {

bool ZeroFieldWarnings::fieldRead(std::size_t ordinal, std::string_view text, const ParsedNumber& number) {
    const bool empty = text.empty();
    const bool asZero = empty || number.rejected;
    if (!asZero && !number.trailing) return false;
    if (warnings_.size() < shown) {
        warnings_.push_back(empty             ? emptyFieldWarning(input_, ordinal)
                            : number.rejected ? zeroFieldWarning(input_, ordinal, text, number.rejection)
                                              : partFieldWarning(input_, ordinal, text, number));
    } else {
        // From the sixth such field on only a count grows, yet the result is still true.
        ++(asZero ? moreAsZero_ : moreInPart_);
    }
    return true;
}

}  // namespace autocor
