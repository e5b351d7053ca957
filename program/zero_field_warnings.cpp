#include "program/zero_field_warnings.h"

namespace autocor {

bool ZeroFieldWarnings::fieldRead(std::size_t ordinal, std::string_view text, const ParsedNumber& number) {
    if (!number.rejected || text.empty()) return false;
    ++readAsZero_;
    if (warnings_.size() < shown)
        warnings_.push_back(zeroFieldWarning(input_, ordinal, text, number.rejection));
    return true;
}

}  // namespace autocor
