// parseNumber on any bytes. Invariants:
// - it reads nothing past the given length (the text is an exact-size heap
//   copy, so AddressSanitizer sees any read beyond it);
// - used <= length, and trailing is set exactly when used < length;
// - a rejected text gives +0;
// - an accepted text gives a finite value, and the number alone (its first
//   `used` characters) reads the same, with nothing trailing;
// - a radix text gives a whole number from -32768 to 32767;
// - the single stored from the value comes back from its own text;
// - a table's reading of the same text (any length, whole texts only)
//   agrees with it wherever both read the text whole.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "number_text/number_text.h"

namespace {

// The x87 unit's long double is the extended format itself.
long double hostValue(autocor::soft::Extended x) { return autocor::soft::toLongDouble(x); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace autocor;
    std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(copy.get(), data, size);
    const std::string_view text(copy.get(), size);

    // The reading of a table's number takes whole texts: where parseNumber
    // reads the same text whole and the value is rounded (not standing for
    // its side), the two agree bit for bit; the single stored is the same
    // wherever parseNumber reads the text whole.
    const std::optional<soft::Extended> table = parseDecimalOfAnyLength(text);
    const ParsedNumber whole = parseNumber(text);
    if (table && !whole.rejected && !whole.trailing && text[0] != '&') {
        const float a = soft::toFloat(*table);
        const float b = soft::toFloat(whole.value);
        FUZZ_CHECK((std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)));
        const long double magnitude = std::fabs(hostValue(whole.value));
        if (magnitude > 1e-46L && magnitude < 1e40L) FUZZ_CHECK(*table == whole.value);
    }
    if (table) FUZZ_CHECK(text.find_first_of(" \t&dD") == std::string_view::npos);

    const ParsedNumber parsed = parseNumber(text);
    FUZZ_CHECK(parsed.used <= size);
    FUZZ_CHECK(parsed.trailing == (parsed.used < size));
    if (parsed.rejected) {
        FUZZ_CHECK(parsed.value == soft::zero(false));
        return 0;
    }
    FUZZ_CHECK(soft::isFinite(parsed.value));
    FUZZ_CHECK(parsed.used >= 1);

    const ParsedNumber alone = parseNumber(text.substr(0, parsed.used));
    FUZZ_CHECK(!alone.rejected && !alone.trailing && alone.used == parsed.used);
    FUZZ_CHECK(alone.value == parsed.value);

    if (text[0] == '&') {
        FUZZ_CHECK(hostValue(parsed.value) == std::trunc(hostValue(parsed.value)));
        FUZZ_CHECK(hostValue(parsed.value) >= -32768.0L && hostValue(parsed.value) <= 32767.0L);
    }

    const float stored = soft::toFloat(parsed.value);
    if (std::isfinite(stored)) {
        const auto shown = formatNumber(stored);
        FUZZ_CHECK(shown.has_value());
        std::string_view number = shown->view();
        if (number[0] == ' ') number.remove_prefix(1);
        const ParsedNumber again = parseNumber(number);
        FUZZ_CHECK(!again.rejected);
        const float back = soft::toFloat(again.value);
        FUZZ_CHECK(back == stored && (stored == 0.0f || std::signbit(back) == std::signbit(stored)));
    }
    return 0;
}
