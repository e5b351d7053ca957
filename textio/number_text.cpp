#include "textio/number_text.h"

namespace autocor {
// Placeholder until the number text conversions land.
std::optional<NumberText> formatNumber(long double) noexcept { return std::nullopt; }
ParsedNumber parseNumber(std::string_view) noexcept { return {}; }
}  // namespace autocor
