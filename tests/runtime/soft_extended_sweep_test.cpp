// The software extended arithmetic against the x87 unit, operation by
// operation, on AUTOCOR_SWEEP_PAIRS operand pairs each (10^8 in the optimised
// builds), spread over the cores. The operands mix random bit patterns over
// the single and the whole extended range with the cases where rounding and
// range are decided: exact ties and their neighbours (significands with long
// runs of equal bits), results near overflow and in the subnormal range,
// zeros, infinities and NaNs. Every result must be the coprocessor's, bit for
// bit, and so must the exception each statement would record.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/arithmetic.h"
#include "runtime/soft_extended.h"
#include "tests/support/bits.h"

#ifndef AUTOCOR_SWEEP_PAIRS
#define AUTOCOR_SWEEP_PAIRS 1000000
#endif

namespace autocor {
namespace {

using soft::Extended;

constexpr std::uint64_t pairsPerOperation = AUTOCOR_SWEEP_PAIRS;

// x87: 64-bit precision, nearest, every exception masked.
void setX87Mode() { loadX87ControlWord(0x037F); }

// The x87 unit's long double is the extended format itself.
long double hard(Extended x) { return soft::toLongDouble(x); }

std::string show(Extended x) {
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016llx", x.signExponent, static_cast<unsigned long long>(x.significand));
    return text;
}

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

// A significand of random bits, or of a few runs of equal bits: the runs
// make exact ties, their neighbours and carries through all the bits.
std::uint64_t significandBits(Random& r) {
    if (r.below(2) == 0) return r.next();
    std::uint64_t bits = 0;
    int position = 64;
    bool one = r.below(2) != 0;
    while (position > 0) {
        const int run = 1 + static_cast<int>(r.below(static_cast<std::uint64_t>(position) < 40 ? position : 40));
        position -= run;
        if (one) bits |= (run == 64 ? ~0ull : ((1ull << run) - 1)) << position;
        one = !one;
    }
    return bits;
}

Extended canonical(bool negative, std::int32_t exponent, std::uint64_t significand) {
    const std::uint16_t sign = negative ? 0x8000 : 0;
    if (exponent <= 0) return {significand >> 1 >> (exponent < -62 ? 62 : -exponent), sign};  // subnormal
    if (exponent >= 0x7FFF) exponent = 0x7FFE;
    return {significand | soft::integerBit, static_cast<std::uint16_t>(sign | exponent)};
}

Extended special(Random& r) {
    const bool negative = r.below(2) != 0;
    switch (r.below(6)) {
        case 0: return soft::zero(negative);
        case 1: return soft::infinity(negative);
        case 2: {  // NaNs, often with the same payload, to meet each other; quiet and signalling
            const std::uint64_t payload = r.below(2) != 0 ? r.next() >> 2 : r.below(3) << 40;
            const std::uint64_t quiet = r.below(3) != 0 || payload == 0 ? soft::quietBit : 0;
            return {soft::integerBit | quiet | payload, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | 0x7FFF)};
        }
        case 3: return {~0ull, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | 0x7FFE)};   // largest
        case 4: return {1, static_cast<std::uint16_t>(negative ? 0x8000 : 0)};                   // smallest
        default: return {soft::integerBit, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | 1)};  // smallest normal
    }
}

float singleOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// One operand: a single, an extended value anywhere, one near the ends of
// the range, or a special value.
Extended operand(Random& r) {
    const bool negative = r.below(2) != 0;
    switch (r.below(8)) {
        case 0:
        case 1: {
            std::uint32_t bits = static_cast<std::uint32_t>(r.next());
            if (((bits >> 23) & 0xFF) == 0xFF) bits &= 0xFF7FFFFFu;  // NaNs come below
            return soft::fromFloat(singleOf(bits));
        }
        case 2: return canonical(negative, static_cast<std::int32_t>(r.below(0x7FFF)), significandBits(r));
        case 3: return canonical(negative, 0x7FFE - static_cast<std::int32_t>(r.below(80)), significandBits(r));
        case 4: return canonical(negative, static_cast<std::int32_t>(r.below(80)) - 66, significandBits(r));
        case 5: return special(r);
        default:  // the exponents of everyday values
            return canonical(negative, 16383 - 160 + static_cast<std::int32_t>(r.below(320)), significandBits(r));
    }
}

// A second operand near the first: the same or a close exponent, where
// sums cancel and quotients and products end in ties.
Extended partner(Random& r, Extended a) {
    if (r.below(3) != 0 || !soft::isFinite(a) || soft::exponentOf(a) == 0) return operand(r);
    const std::int32_t exponent = soft::exponentOf(a) + static_cast<std::int32_t>(r.below(140)) - 70;
    std::uint64_t significand = significandBits(r);
    if (r.below(2) == 0) significand = a.significand ^ (r.next() >> r.below(64));
    return canonical(r.below(2) != 0, exponent, significand);
}

Extended negated(Extended x) { return soft::negate(x); }
long double negated(long double x) { return -x; }

struct Mismatch {
    std::mutex lock;
    std::uint64_t count = 0;
    std::string first;
    void note(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        if (count++ == 0) first = what;
    }
};

// Runs `check(random, mismatch)` pairsPerOperation times over the cores.
template <class Check>
void sweep(Check check) {
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    Mismatch mismatch;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            setX87Mode();
            Random r(0x5EED0000ull + t * 7919 + std::hash<std::string>{}(
                ::testing::UnitTest::GetInstance()->current_test_info()->name()));
            const std::uint64_t share = pairsPerOperation / threads + (t < pairsPerOperation % threads ? 1 : 0);
            for (std::uint64_t i = 0; i < share && mismatch.count < 20; ++i) check(r, mismatch);
        });
    }
    for (std::thread& thread : pool) thread.join();
    EXPECT_EQ(mismatch.count, 0u) << "first: " << mismatch.first;
}

// A binary operation: the same value, and the same code recorded by the
// statement arithmetic's classification of a result that is not finite.
template <class Soft, class Hard, class Classify>
void binarySweep(const char* name, Soft softOp, Hard hardOp, Classify classify) {
    sweep([=](Random& r, Mismatch& mismatch) {
        const Extended a = operand(r);
        const Extended b = partner(r, a);
        const Extended s = softOp(a, b);
        const long double h = hardOp(hard(a), hard(b));
        if (!(s == bitsOf(h))) {
            mismatch.note(std::string(name) + " " + show(a) + " " + show(b) + ": soft " + show(s) + ", x87 " + show(bitsOf(h)));
            return;
        }
        if (!soft::isFinite(s)) {
            takePendingArithmetic();
            classify(a, b, s);
            const ErrorCode softCode = takePendingArithmetic();
            classify(hard(a), hard(b), h);
            const ErrorCode hardCode = takePendingArithmetic();
            if (softCode != hardCode) mismatch.note(std::string(name) + " code " + show(a) + " " + show(b));
        }
    });
}

TEST(SoftExtendedSweep, Add) {
    binarySweep("add", soft::add, [](long double a, long double b) { return a + b; },
                [](auto a, auto b, auto r) { detail::classifySum(a, b, r); });
}

TEST(SoftExtendedSweep, Subtract) {
    binarySweep("subtract", soft::subtract, [](long double a, long double b) { return a - b; },
                [](auto a, auto b, auto r) { detail::classifySum(a, negated(b), r); });
}

TEST(SoftExtendedSweep, Multiply) {
    binarySweep("multiply", soft::multiply, [](long double a, long double b) { return a * b; },
                [](auto a, auto b, auto r) { detail::classifyProduct(a, b, r); });
}

TEST(SoftExtendedSweep, Divide) {
    binarySweep("divide", soft::divide, [](long double a, long double b) { return a / b; },
                [](auto a, auto b, auto r) { detail::classifyQuotient(a, b, r); });
}

TEST(SoftExtendedSweep, SquareRoot) {
    sweep([](Random& r, Mismatch& mismatch) {
        const Extended a = operand(r);
        const Extended s = soft::squareRoot(a);
        const Extended h = bitsOf(__builtin_sqrtl(hard(a)));
        if (!(s == h)) mismatch.note("sqrt " + show(a) + ": soft " + show(s) + ", x87 " + show(h));
    });
}

TEST(SoftExtendedSweep, Compare) {
    sweep([](Random& r, Mismatch& mismatch) {
        const Extended a = operand(r);
        const Extended b = r.below(4) == 0 ? a : partner(r, a);
        const long double ha = hard(a);
        const long double hb = hard(b);
        if (soft::less(a, b) != (ha < hb) || soft::less(b, a) != (hb < ha)) {
            mismatch.note("less " + show(a) + " " + show(b));
        }
    });
}

// The store to a single, around and beyond its whole range.
TEST(SoftExtendedSweep, StoreToSingle) {
    sweep([](Random& r, Mismatch& mismatch) {
        Extended a;
        if (r.below(4) == 0) {
            a = operand(r);
        } else {
            std::uint64_t significand = significandBits(r);
            // Ties and their neighbours at the single's last place.
            if (r.below(2) == 0) significand = (significand & ~((1ull << 40) - 1)) | (1ull << 39) | (r.below(3) == 0 ? r.below(2) : 0);
            if (r.below(8) == 0) significand = (significand & ~((1ull << 63) - 1) >> r.below(30));
            a = canonical(r.below(2) != 0, 16383 - 155 + static_cast<std::int32_t>(r.below(290)), significand);
        }
        const float s = soft::toFloat(a);
        const float h = static_cast<float>(hard(a));
        std::uint32_t sb, hb;
        std::memcpy(&sb, &s, 4);
        std::memcpy(&hb, &h, 4);
        if (sb != hb) {
            mismatch.note("store " + show(a) + ": soft " + std::to_string(sb) + ", x87 " + std::to_string(hb));
            return;
        }
        if (!__builtin_isfinite(s)) {
            takePendingArithmetic();
            detail::classifyStore(a);
            const ErrorCode softCode = takePendingArithmetic();
            detail::classifyStore(hard(a));
            if (softCode != takePendingArithmetic()) mismatch.note("store code " + show(a));
        }
    });
}

// The conversion to an integer: values around the 16-bit range, halves
// included, and anything else.
TEST(SoftExtendedSweep, ToInteger) {
    sweep([](Random& r, Mismatch& mismatch) {
        Extended a;
        switch (r.below(4)) {
            case 0: a = operand(r); break;
            case 1: {
                const auto whole = static_cast<std::int32_t>(r.below(140000)) - 70000;
                a = soft::add(soft::fromInteger(whole), soft::fromFloat(r.below(2) ? 0.5f : -0.5f));
                break;
            }
            default:
                a = canonical(r.below(2) != 0, 16383 - 3 + static_cast<std::int32_t>(r.below(36)), significandBits(r));
        }
        std::int32_t h;
        __asm__("fistpl %0" : "=m"(h) : "t"(hard(a)) : "st");
        const std::int32_t s = soft::toInteger32(a);
        if (s != h) mismatch.note("integer " + show(a) + ": soft " + std::to_string(s) + ", x87 " + std::to_string(h));
    });
}

// Singles in: random bit patterns, NaNs included; integers in: every 16-bit
// one, and 32-bit ones.
TEST(SoftExtendedSweep, FromSingleAndInteger) {
    sweep([](Random& r, Mismatch& mismatch) {
        const std::uint64_t bits = r.next();
        const float f = singleOf(static_cast<std::uint32_t>(bits));
        // A signalling NaN is quieted by the load, as it is here.
        const Extended s = soft::fromFloat(f);
        const Extended h = bitsOf(static_cast<long double>(f));
        if (!(s == h)) mismatch.note("from single " + std::to_string(static_cast<std::uint32_t>(bits)));
        const auto i = static_cast<std::int32_t>(bits >> 32);
        if (!(soft::fromInteger(i) == bitsOf(static_cast<long double>(i)))) mismatch.note("from integer " + std::to_string(i));
    });
    for (std::int32_t i = INT16_MIN; i <= INT16_MAX; ++i) {
        ASSERT_EQ(soft::fromInteger(i), bitsOf(static_cast<long double>(i))) << i;
    }
}

}  // namespace
}  // namespace autocor
