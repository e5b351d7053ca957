#include "runtime/arithmetic.h"

#include <cfenv>

namespace autocor {

thread_local constinit ErrorCode pendingArithmeticError = 0;

#if AUTOCOR_SOFT_ARITHMETIC

// The software arithmetic has no mode: it always computes at 64 bits,
// rounding to nearest, with every exception checked on the result.
bool arithmeticModeIsSet() noexcept { return true; }
bool setArithmeticMode() noexcept { return false; }
// The software arithmetic is the coprocessor where there is no x87 unit (or
// where the build computes in software): always present.
bool coprocessorDetected() noexcept { return true; }

#else

namespace {
// Precision control 11 (64 bits), rounding control 00 (nearest), all six
// exception masks set: the checks are done on results, not by traps.
constexpr std::uint16_t kModeMask = 0x0F3F;
constexpr std::uint16_t kModeBits = 0x033F;
}  // namespace

bool arithmeticModeIsSet() noexcept {
    return (x87ControlWord() & kModeMask) == kModeBits;
}

// The x87 unit is part of every x86-64 processor; its presence is what
// CPUID reports in bit 0 of EDX.
bool coprocessorDetected() noexcept {
    unsigned eax = 1, ebx, ecx, edx;
    __asm__("cpuid" : "+a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx));
    return (edx & 1u) != 0;
}

bool setArithmeticMode() noexcept {
    std::uint16_t cw = x87ControlWord();
    bool changed = (cw & kModeMask) != kModeBits;
    if (changed) {
        cw = static_cast<std::uint16_t>((cw & ~kModeMask) | kModeBits);
        loadX87ControlWord(cw);
    }
    std::fesetround(FE_TONEAREST);
#if defined(__SSE__)
    // The SSE unit only moves singles around, but keep it IEEE as well:
    // round to nearest, no flush-to-zero, no denormals-are-zero. (An i686
    // build has no SSE code and need not have the unit.)
    unsigned mxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    unsigned wanted = (mxcsr & ~0x8040u) | 0x1F80u;
    if (wanted != mxcsr) {
        __asm__ __volatile__("ldmxcsr %0" : : "m"(wanted));
    }
#endif
    return changed;
}


Ext squareRoot(Ext a) noexcept {
    long double x = a.value();
    if (x < 0.0L) {
        noteArithmetic(code::illegalArgument);
        return Ext::of(__builtin_nanl(""));
    }
    return Ext::of(__builtin_sqrtl(x));
}

#endif

}  // namespace autocor
