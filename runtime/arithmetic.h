// Statement arithmetic: every right-hand side is evaluated in the x87 extended
// format (64-bit significand, round to nearest, ties to even) from stored
// singles, and rounded to a single once, when it is stored. The x87 unit
// computes where the target has one; with AUTOCOR_SOFT_ARITHMETIC (every
// other target, or on request) the software arithmetic of soft_extended.h
// does, with the same bits and the same exceptions.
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
#include "runtime/soft_extended.h"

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

// The same for a statement whose failure has a cause: the field whose value
// it stores.
inline void checkArithmetic(Location location, const FailureCause& cause) {
    if (__builtin_expect(pendingArithmeticError != 0, 0)) {
        throw RunFailure{takePendingArithmetic(), location, true, cause};
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The x87 control word (precision, rounding, exception masks) as it is, and
// loaded as given: a thread started for the run computes in its starter's.
// Wherever there is an x87 unit, also where the software arithmetic
// computes, so that the tests can set the unit's mode to compare with it.
inline std::uint16_t x87ControlWord() noexcept {
    std::uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}
inline void loadX87ControlWord(std::uint16_t word) noexcept { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

// An x87 value rounded to a single or a double as the unit stores it (by
// the control word: to nearest, ties to even; an overflow gives an
// infinity). On i386 by the unit's own store instruction: there the
// compiler computes floats and doubles in the x87 registers too and need
// not round them where the source casts or stores one (g++ 12 offers no
// -fexcess-precision=standard for C++). On x86-64 a cast does it.
inline float roundToSingle(long double x) noexcept {
#if defined(__i386__)
    float f;
    __asm__("fsts %0" : "=m"(f) : "t"(x));
    return f;
#else
    return static_cast<float>(x);
#endif
}
inline double roundToDouble(long double x) noexcept {
#if defined(__i386__)
    double d;
    __asm__("fstl %0" : "=m"(d) : "t"(x));
    return d;
#else
    return static_cast<double>(x);
#endif
}
#endif

// x87 control word: 64-bit precision, round to nearest, every exception
// masked. Returns true when the control word had to be changed. (The
// software arithmetic has no mode: always set, never changed.)
bool setArithmeticMode() noexcept;
// The arithmetic at the start of a run: no exception pending (one noted
// before the run is not the run's) and the arithmetic mode set.
inline void startRunArithmetic() noexcept {
    pendingArithmeticError = 0;
    setArithmeticMode();
}
// True when the control word already holds the arithmetic mode.
bool arithmeticModeIsSet() noexcept;
// Whether the processor has the coprocessor the arithmetic computes on: the
// x87 unit, as CPUID reports it; the software arithmetic always has it.
bool coprocessorDetected() noexcept;

// The classification of an operation that gave no finite result, from its
// operands and its result, the same for the coprocessor's values and the
// software ones. A NaN operand raises nothing, as a quiet NaN does on the
// coprocessor.
namespace detail {
using soft::isFinite;
using soft::isNaN;
using soft::isZero;
#if defined(__x86_64__) || defined(__i386__)
// The x87 unit's values (also where the software arithmetic computes: the
// tests compare the two).
inline bool isNaN(long double x) noexcept { return __builtin_isnan(x); }
inline bool isFinite(long double x) noexcept { return __builtin_isfinite(x); }
inline bool isZero(long double x) noexcept { return x == 0.0L; }
#endif

template <class V>
void classifySum(V a, V b, V r) noexcept {   // a - b arrives as a + (-b)
    if (isNaN(a) || isNaN(b)) return;
    if (isNaN(r)) { noteArithmetic(code::illegalArgument); return; }  // inf - inf
    if (isFinite(a) && isFinite(b)) noteArithmetic(code::overflow);
}
template <class V>
void classifyProduct(V a, V b, V r) noexcept {
    if (isNaN(a) || isNaN(b)) return;
    if (isNaN(r)) { noteArithmetic(code::illegalArgument); return; }  // 0 * inf
    if (isFinite(a) && isFinite(b)) noteArithmetic(code::overflow);
}
template <class V>
void classifyQuotient(V a, V b, V r) noexcept {
    if (isNaN(a) || isNaN(b)) return;
    if (isNaN(r)) { noteArithmetic(code::divisionByZero); return; }  // 0/0, inf/inf
    if (!isFinite(a)) return;                                          // inf / x is exact
    if (isZero(b)) { noteArithmetic(code::divisionByZero); return; }
    noteArithmetic(code::overflow);
}
template <class V>
void classifyStore(V v) noexcept {
    noteArithmetic(isNaN(v) ? code::illegalArgument : code::overflow);
}
// The conversion to a 16-bit integer from the 32-bit one (INT32_MIN for a
// NaN or a value beyond 32 bits): out of range records 6 and gives -32768,
// the coprocessor's integer indefinite.
inline std::int16_t narrowToInteger16(std::int32_t rounded) noexcept {
    if (__builtin_expect(rounded < -32768 || rounded > 32767, 0)) {
        noteArithmetic(code::overflow);
        return INT16_MIN;
    }
    return static_cast<std::int16_t>(rounded);
}
}  // namespace detail

#if AUTOCOR_SOFT_ARITHMETIC

// An intermediate value of a statement, in the software extended format. A
// stored single converts to it exactly; the only way back to a single is
// store(). The host's long double plays no part: values cross the layers
// as soft::Extended (fromBits, bits), whatever the host's long double is.
class Ext {
public:
    Ext() noexcept = default;
    Ext(float single) noexcept : v_(soft::fromFloat(single)) {}  // NOLINT: exact, implicit on purpose
    static Ext fromBits(soft::Extended v) noexcept { Ext e; e.v_ = v; return e; }
    soft::Extended bits() const noexcept { return v_; }

private:
    soft::Extended v_{};
};

inline Ext operator+(Ext a, Ext b) noexcept {
    const soft::Extended r = soft::add(a.bits(), b.bits());
    if (__builtin_expect(!soft::isFinite(r), 0)) detail::classifySum(a.bits(), b.bits(), r);
    return Ext::fromBits(r);
}

inline Ext operator-(Ext a, Ext b) noexcept {
    const soft::Extended r = soft::subtract(a.bits(), b.bits());
    if (__builtin_expect(!soft::isFinite(r), 0)) detail::classifySum(a.bits(), soft::negate(b.bits()), r);
    return Ext::fromBits(r);
}

inline Ext operator*(Ext a, Ext b) noexcept {
    const soft::Extended r = soft::multiply(a.bits(), b.bits());
    if (__builtin_expect(!soft::isFinite(r), 0)) detail::classifyProduct(a.bits(), b.bits(), r);
    return Ext::fromBits(r);
}

inline Ext operator/(Ext a, Ext b) noexcept {
    const soft::Extended r = soft::divide(a.bits(), b.bits());
    if (__builtin_expect(!soft::isFinite(r), 0)) detail::classifyQuotient(a.bits(), b.bits(), r);
    return Ext::fromBits(r);
}

// Square root; a negative non-zero operand is an invalid operation (5) and
// gives a positive quiet NaN. sqrt(-0) is -0 and no error.
inline Ext squareRoot(Ext a) noexcept {
    if (soft::less(a.bits(), soft::zero(false))) {
        noteArithmetic(code::illegalArgument);
        return Ext::fromBits(soft::quietNaN());
    }
    return Ext::fromBits(soft::squareRoot(a.bits()));
}

// a < b; a NaN operand is an invalid comparison (5) and gives false.
inline bool isLess(Ext a, Ext b) noexcept {
    if (__builtin_expect(soft::isNaN(a.bits()) || soft::isNaN(b.bits()), 0)) {
        noteArithmetic(code::illegalArgument);
        return false;
    }
    return soft::less(a.bits(), b.bits());
}

// Rounds to a single (nearest, ties to even) for a store. Overflow of the
// single's range records 6; storing an infinity or NaN that no exception
// produced (a value from outside) records 6 or 5, so it is caught here.
inline float store(Ext v) noexcept {
    const float f = soft::toFloat(v.bits());
    if (__builtin_expect(!__builtin_isfinite(f), 0)) detail::classifyStore(v.bits());
    return f;
}

// Conversion to a 16-bit signed integer, rounding to nearest, ties to even
// (array bounds and subscripts). Out of range or NaN records 6 and gives
// -32768.
inline std::int16_t toInteger16(Ext v) noexcept {
    return detail::narrowToInteger16(soft::toInteger32(v.bits()));
}

#else

// An intermediate value of a statement, an x87 long double. A stored single
// converts to it exactly; the only way back to a single is store(). Values
// cross the layers as soft::Extended (fromBits, bits), the same bits.
class Ext {
public:
    constexpr Ext() noexcept = default;
    constexpr Ext(float single) noexcept : v_(single) {}  // NOLINT: exact, implicit on purpose
    static constexpr Ext of(long double v) noexcept { Ext e; e.v_ = v; return e; }
    static Ext fromBits(soft::Extended v) noexcept { return of(soft::toLongDouble(v)); }
    constexpr long double value() const noexcept { return v_; }
    soft::Extended bits() const noexcept { return soft::fromLongDouble(v_); }

private:
    long double v_ = 0.0L;
};

inline Ext operator+(Ext a, Ext b) noexcept {
    long double r = a.value() + b.value();
    if (__builtin_expect(!detail::isFinite(r), 0)) detail::classifySum(a.value(), b.value(), r);
    return Ext::of(r);
}

inline Ext operator-(Ext a, Ext b) noexcept {
    long double r = a.value() - b.value();
    if (__builtin_expect(!detail::isFinite(r), 0)) detail::classifySum(a.value(), -b.value(), r);
    return Ext::of(r);
}

inline Ext operator*(Ext a, Ext b) noexcept {
    long double r = a.value() * b.value();
    if (__builtin_expect(!detail::isFinite(r), 0)) detail::classifyProduct(a.value(), b.value(), r);
    return Ext::of(r);
}

inline Ext operator/(Ext a, Ext b) noexcept {
    long double r = a.value() / b.value();
    if (__builtin_expect(!detail::isFinite(r), 0)) detail::classifyQuotient(a.value(), b.value(), r);
    return Ext::of(r);
}

// Square root; a negative non-zero operand is an invalid operation (5) and
// gives a positive quiet NaN. sqrt(-0) is -0 and no error.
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
    float f = roundToSingle(v.value());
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
    return detail::narrowToInteger16(rounded);
}

#endif

}  // namespace autocor
