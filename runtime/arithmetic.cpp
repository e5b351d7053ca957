#include "runtime/arithmetic.h"

#include <cfenv>

namespace autocor {

thread_local constinit ErrorCode pendingArithmeticError = 0;

namespace {
// Precision control 11 (64 bits), rounding control 00 (nearest), all six
// exception masks set: the checks are done on results, not by traps.
constexpr std::uint16_t kModeMask = 0x0F3F;
constexpr std::uint16_t kModeBits = 0x033F;
}  // namespace

bool arithmeticModeIsSet() noexcept {
    return (x87ControlWord() & kModeMask) == kModeBits;
}

bool setArithmeticMode() noexcept {
    std::uint16_t cw = x87ControlWord();
    bool changed = (cw & kModeMask) != kModeBits;
    if (changed) {
        cw = static_cast<std::uint16_t>((cw & ~kModeMask) | kModeBits);
        loadX87ControlWord(cw);
    }
    // The SSE unit only moves singles around, but keep it IEEE as well:
    // round to nearest, no flush-to-zero, no denormals-are-zero.
    std::fesetround(FE_TONEAREST);
    unsigned mxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    unsigned wanted = (mxcsr & ~0x8040u) | 0x1F80u;
    if (wanted != mxcsr) {
        __asm__ __volatile__("ldmxcsr %0" : : "m"(wanted));
    }
    return changed;
}

namespace detail {

// r = a + b (a subtraction arrives with b negated) gave no finite value.
void classifySum(long double a, long double b, long double r) noexcept {
    if (__builtin_isnan(a) || __builtin_isnan(b)) return;  // quiet NaN operand
    if (__builtin_isnan(r)) { noteArithmetic(code::illegalArgument); return; }  // inf - inf
    if (finite(a) && finite(b)) noteArithmetic(code::overflow);
}

void classifyProduct(long double a, long double b, long double r) noexcept {
    if (__builtin_isnan(a) || __builtin_isnan(b)) return;
    if (__builtin_isnan(r)) { noteArithmetic(code::illegalArgument); return; }  // 0 * inf
    if (finite(a) && finite(b)) noteArithmetic(code::overflow);
}

void classifyQuotient(long double a, long double b, long double r) noexcept {
    if (__builtin_isnan(a) || __builtin_isnan(b)) return;
    if (__builtin_isnan(r)) { noteArithmetic(code::divisionByZero); return; }  // 0/0, inf/inf
    if (!finite(a)) return;                                  // inf / x is exact
    if (b == 0.0L) { noteArithmetic(code::divisionByZero); return; }
    noteArithmetic(code::overflow);
}

void classifyStore(long double v) noexcept {
    if (__builtin_isnan(v)) { noteArithmetic(code::illegalArgument); return; }
    noteArithmetic(code::overflow);
}

}  // namespace detail

Ext squareRoot(Ext a) noexcept {
    long double x = a.value();
    if (x < 0.0L) {
        noteArithmetic(code::illegalArgument);
        return Ext::of(__builtin_nanl(""));
    }
    return Ext::of(__builtin_sqrtl(x));
}

}  // namespace autocor
