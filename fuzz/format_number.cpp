// formatNumber on any bit pattern: 4 bytes are a single, 10 or more an x87
// extended value (the first 10 bytes), including encodings that no
// arithmetic produces. Invariants:
// - a text has 3 to 24 characters: the sign position, a body of digits,
//   ".", "E", "+" or "-" without blanks, and one end blank;
// - an infinity or NaN has no text; any other value of a valid encoding has
//   one unless its exponent needs four digits;
// - the text reads back as a number: a single bit for bit (both zeros as
//   +0), an extended value within half a unit of the 16th digit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "number_text/number_text.h"

namespace {

bool wellFormed(std::string_view text, bool negative) {
    if (text.size() < 3 || text.size() > 24) return false;
    if (text[0] != (negative ? '-' : ' ') || text.back() != ' ') return false;
    for (char c : text.substr(1, text.size() - 2)) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'E' || c == '+' || c == '-')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace autocor;
    if (size == 4) {
        float single;
        std::memcpy(&single, data, 4);
        const auto text = formatNumber(single);
        if (!std::isfinite(single)) {
            FUZZ_CHECK(!text.has_value());
            return 0;
        }
        FUZZ_CHECK(text.has_value());
        FUZZ_CHECK(wellFormed(text->view(), std::signbit(single) && single != 0.0f));
        std::string_view number = text->view();
        if (number[0] == ' ') number.remove_prefix(1);
        const ParsedNumber parsed = parseNumber(number);
        FUZZ_CHECK(!parsed.rejected && parsed.used + 1 == number.size());
        const float back = soft::toFloat(parsed.value);
        const float expected = single == 0.0f ? 0.0f : single;
        FUZZ_CHECK(std::memcmp(&back, &expected, 4) == 0);
        return 0;
    }
    if (size < 10) return 0;

    long double value = 0.0L;
    std::memcpy(&value, data, 10);
    const int field = (data[9] & 0x7F) << 8 | data[8];
    const bool integerBit = (data[7] & 0x80) != 0;
    // Unnormals, pseudo-denormals, pseudo-infinities and pseudo-NaNs: never
    // made by the coprocessor. They must not break anything; no more is asked.
    const bool canonical = field == 0 ? !integerBit : integerBit;
    const auto text = formatNumber(soft::fromLongDouble(value));
    if (!canonical) {
        if (text) FUZZ_CHECK(wellFormed(text->view(), text->view()[0] == '-'));
        return 0;
    }
    if (!std::isfinite(value)) {
        FUZZ_CHECK(!text.has_value());
        return 0;
    }
    const long double magnitude = std::fabs(value);
    if (magnitude != 0.0L && (magnitude < 1e-999L || magnitude >= 9.999999999999999e999L)) return 0;
    FUZZ_CHECK(text.has_value());
    FUZZ_CHECK(wellFormed(text->view(), std::signbit(value) && value != 0.0L));
    if (magnitude != 0.0L && (magnitude < 1e-290L || magnitude > 1e290L)) return 0;

    std::string_view number = text->view();
    if (number[0] == ' ') number.remove_prefix(1);
    const ParsedNumber parsed = parseNumber(number);
    FUZZ_CHECK(!parsed.rejected && parsed.used + 1 == number.size());
    // Half a unit of the 16th digit is at most 5E-16 of the magnitude; the
    // read adds at most 2^-64 (5.4E-20) of it.
    FUZZ_CHECK(std::fabs(soft::toLongDouble(parsed.value) - value) <= magnitude * (5e-16L + 6e-20L));
    return 0;
}
