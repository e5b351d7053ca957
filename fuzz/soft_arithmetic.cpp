// The software extended arithmetic against the x87 unit on any operands:
// the first byte chooses the operation, the next 20 bytes are two extended
// values (significand, then sign and exponent, little-endian), the encodings
// no arithmetic produces (an exponent without the integer bit, or the
// integer bit at exponent 0) made canonical. Invariants:
// - add, subtract, multiply, divide and the square root give the x87 unit's
//   80 bits, NaNs included;
// - a < b and b < a are the x87 unit's comparisons;
// - the store to a single and the conversion to a 32-bit integer give the
//   x87 unit's bits;
// - the exception a statement would record for a result that is not finite
//   is the same for both.
// Built only where there is an x87 unit to compare with.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "runtime/arithmetic.h"
#include "runtime/soft_extended.h"

namespace {

using autocor::soft::Extended;

Extended take(const std::uint8_t* bytes) {
    Extended x;
    std::memcpy(&x.significand, bytes, 8);
    std::memcpy(&x.signExponent, bytes + 8, 2);
    if (autocor::soft::exponentOf(x) == 0) {
        x.significand &= ~autocor::soft::integerBit;
    } else {
        x.significand |= autocor::soft::integerBit;
    }
    return x;
}

// The x87 unit's long double is the extended format itself.
long double hard(Extended x) { return autocor::soft::toLongDouble(x); }
bool same(Extended s, long double h) { return s == autocor::soft::fromLongDouble(h); }

template <class Classify>
void sameCode(Classify classify) {
    using namespace autocor;
    takePendingArithmetic();
    classify(true);
    const ErrorCode soft = takePendingArithmetic();
    classify(false);
    FUZZ_CHECK(soft == takePendingArithmetic());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace autocor;
    if (size < 21) return 0;
    static const bool modeSet = [] {
        loadX87ControlWord(0x037F);  // 64-bit precision, nearest, masked
        return true;
    }();
    (void)modeSet;
    const Extended a = take(data + 1);
    const Extended b = take(data + 11);
    const long double x = hard(a);
    const long double y = hard(b);
    switch (data[0] % 9) {
        case 0: {
            const Extended r = soft::add(a, b);
            FUZZ_CHECK(same(r, x + y));
            if (!soft::isFinite(r)) sameCode([&](bool s) { s ? detail::classifySum(a, b, r) : detail::classifySum(x, y, x + y); });
            break;
        }
        case 1: {
            const Extended r = soft::subtract(a, b);
            FUZZ_CHECK(same(r, x - y));
            if (!soft::isFinite(r)) sameCode([&](bool s) { s ? detail::classifySum(a, soft::negate(b), r) : detail::classifySum(x, -y, x - y); });
            break;
        }
        case 2: {
            const Extended r = soft::multiply(a, b);
            FUZZ_CHECK(same(r, x * y));
            if (!soft::isFinite(r)) sameCode([&](bool s) { s ? detail::classifyProduct(a, b, r) : detail::classifyProduct(x, y, x * y); });
            break;
        }
        case 3: {
            const Extended r = soft::divide(a, b);
            FUZZ_CHECK(same(r, x / y));
            if (!soft::isFinite(r)) sameCode([&](bool s) { s ? detail::classifyQuotient(a, b, r) : detail::classifyQuotient(x, y, x / y); });
            break;
        }
        case 4: FUZZ_CHECK(same(soft::squareRoot(a), __builtin_sqrtl(x))); break;
        case 5: FUZZ_CHECK(soft::less(a, b) == (x < y) && soft::less(b, a) == (y < x)); break;
        case 6: {
            const float s = soft::toFloat(a);
            const float h = static_cast<float>(x);
            FUZZ_CHECK(std::memcmp(&s, &h, 4) == 0);
            if (!__builtin_isfinite(s)) sameCode([&](bool soft) { soft ? detail::classifyStore(a) : detail::classifyStore(x); });
            break;
        }
        case 7: {
            std::int32_t h;
            __asm__("fistpl %0" : "=m"(h) : "t"(x) : "st");
            FUZZ_CHECK(soft::toInteger32(a) == h);
            break;
        }
        default: {
            float f;
            std::memcpy(&f, data + 1, 4);
            FUZZ_CHECK(same(soft::fromFloat(f), static_cast<long double>(f)));
            std::int32_t i;
            std::memcpy(&i, data + 5, 4);
            FUZZ_CHECK(same(soft::fromInteger(i), static_cast<long double>(i)));
            break;
        }
    }
    return 0;
}
