// Statement arithmetic: every right-hand side is evaluated in the x87 extended
// format (64-bit significand, round to nearest, ties to even) from stored
// singles, and rounded to a single once, when it is stored.
//
// The coprocessor's trapped exceptions (invalid operation, division by zero,
// overflow) are reproduced by checking the result of every operation: the
// first exception of a statement is recorded in pendingArithmeticError with
// the code of the operation that raised it, and checkArithmetic() at the end
// of the statement hands it off. The hardware exceptions stay masked, so no
// SIGFPE ever arrives and no hidden status flag can be reordered by the
// optimiser: each check is an ordinary test of an ordinary value.
//
// Codes, by operation:
//   division (0/0, inf/inf, x/0 with x finite and non-zero)      11
//   conversion to a 16-bit integer out of range, any overflow,
//   overflow at the store to a single (|x| > FLT_MAX after rounding)  6
//   every other invalid operation (inf-inf, 0*inf, sqrt(<0),
//   a comparison with a NaN)                                       5
// A NaN operand (only ever the product of an earlier, already recorded
// exception) raises nothing, as a quiet NaN does on the coprocessor.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/errors.h"

namespace autocor {

// 0, or the code (5, 6, 11) of the first arithmetic exception since the last
// check. Per thread, as the coprocessor's status word is.
extern thread_local constinit ErrorCode pendingArithmeticError;

inline void noteArithmetic(ErrorCode c) noexcept {
    if (pendingArithmeticError == 0) pendingArithmeticError = c;
}

// Returns the pending code and clears it (0 when none is pending).
inline ErrorCode takePendingArithmetic() noexcept {
    ErrorCode c = pendingArithmeticError;
    pendingArithmeticError = 0;
    return c;
}

// The end-of-statement check: hands off the pending exception as an error at
// `location`; returns only when none is pending.
inline void checkArithmetic(Location location) {
    if (__builtin_expect(pendingArithmeticError != 0, 0)) {
        throw RunFailure{takePendingArithmetic(), location, true};
    }
}

// The x87 control word (precision, rounding, exception masks) as it is, and
// loaded as given: a thread started for the run computes in its starter's.
inline std::uint16_t x87ControlWord() noexcept {
    std::uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}
inline void loadX87ControlWord(std::uint16_t word) noexcept { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

// x87 control word: 64-bit precision, round to nearest, every exception
// masked. Returns true when the control word had to be changed.
bool setArithmeticMode() noexcept;
// True when the control word already holds the arithmetic mode.
bool arithmeticModeIsSet() noexcept;

// An intermediate value of a statement. A stored single converts to it
// exactly; the only way back to a single is store().
class Ext {
public:
    constexpr Ext() noexcept = default;
    constexpr Ext(float single) noexcept : v_(single) {}  // NOLINT: exact, implicit on purpose
    static constexpr Ext of(long double v) noexcept { Ext e; e.v_ = v; return e; }
    constexpr long double value() const noexcept { return v_; }

private:
    long double v_ = 0.0L;
};

namespace detail {
void classifySum(long double a, long double b, long double r) noexcept;
void classifyProduct(long double a, long double b, long double r) noexcept;
void classifyQuotient(long double a, long double b, long double r) noexcept;
void classifyStore(long double v) noexcept;
inline bool finite(long double x) noexcept { return __builtin_isfinite(x); }
}  // namespace detail

inline Ext operator+(Ext a, Ext b) noexcept {
    long double r = a.value() + b.value();
    if (__builtin_expect(!detail::finite(r), 0)) detail::classifySum(a.value(), b.value(), r);
    return Ext::of(r);
}

inline Ext operator-(Ext a, Ext b) noexcept {
    long double r = a.value() - b.value();
    if (__builtin_expect(!detail::finite(r), 0)) detail::classifySum(a.value(), -b.value(), r);
    return Ext::of(r);
}

inline Ext operator*(Ext a, Ext b) noexcept {
    long double r = a.value() * b.value();
    if (__builtin_expect(!detail::finite(r), 0)) detail::classifyProduct(a.value(), b.value(), r);
    return Ext::of(r);
}

inline Ext operator/(Ext a, Ext b) noexcept {
    long double r = a.value() / b.value();
    if (__builtin_expect(!detail::finite(r), 0)) detail::classifyQuotient(a.value(), b.value(), r);
    return Ext::of(r);
}

// Square root; a negative non-zero operand is an invalid operation (5).
// sqrt(-0) is -0 and no error.
Ext squareRoot(Ext a) noexcept;

// a < b; a NaN operand is an invalid comparison (5) and gives false.
inline bool isLess(Ext a, Ext b) noexcept {
    if (__builtin_expect(__builtin_isnan(a.value()) || __builtin_isnan(b.value()), 0)) {
        noteArithmetic(code::illegalArgument);
        return false;
    }
    return a.value() < b.value();
}

// Rounds to a single (nearest, ties to even) for a store. Overflow of the
// single's range records 6; storing an infinity or NaN that no exception
// produced (a value from outside) records 6 or 5, so it is caught here.
inline float store(Ext v) noexcept {
    float f = static_cast<float>(v.value());
    if (__builtin_expect(!__builtin_isfinite(f), 0)) detail::classifyStore(v.value());
    return f;
}

// Conversion to a 16-bit signed integer, rounding to nearest, ties to even
// (array bounds and subscripts). Out of range or NaN records 6 and gives
// -32768, the coprocessor's integer indefinite.
inline std::int16_t toInteger16(Ext v) noexcept {
    // FISTP rounds by the control word (nearest, ties to even); a NaN or a
    // value beyond 32 bits gives the indefinite INT32_MIN, out of range too.
    std::int32_t rounded;
    __asm__("fistpl %0" : "=m"(rounded) : "t"(v.value()) : "st");
    if (__builtin_expect(rounded < -32768 || rounded > 32767, 0)) {
        noteArithmetic(code::overflow);
        return INT16_MIN;
    }
    return static_cast<std::int16_t>(rounded);
}

}  // namespace autocor
