// The portable near-step kernel in the compiler's generic vectors of two
// doubles. On x86 this file is compiled for SSE2 with its doubles in the SSE
// registers (also on i386, where the kernel is called only on a processor
// with SSE2).
#include <cstring>

#include "analysis/near_step_kernels.h"
#include "analysis/near_steps_template.h"

namespace autocor {

#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
const bool portableDoublesRound = true;
#else
const bool portableDoublesRound = false;
#endif

namespace {

struct Portable {
    typedef double Doubles __attribute__((vector_size(16)));
    typedef std::int64_t Failures __attribute__((vector_size(16)));  // all ones in a failed lane
    typedef float Singles __attribute__((vector_size(8)));
    static constexpr int width = 2;

    static Doubles load(const double* p) noexcept {
        Doubles x;
        std::memcpy(&x, p, sizeof x);
        return x;
    }
    static Doubles splat(double x) noexcept {
        Doubles v{};
        for (int w = 0; w < width; ++w) v[w] = x;  // (no "+ x": -0 + 0 is +0)
        return v;
    }
    static Doubles fromSingles(const float* p) noexcept {
        Singles single;
        std::memcpy(&single, p, sizeof single);
        return __builtin_convertvector(single, Doubles);
    }
    static void toSingles(float* p, Doubles x) noexcept {
        const Singles single = __builtin_convertvector(x, Singles);
        std::memcpy(p, &single, sizeof single);
    }
    static Doubles add(Doubles a, Doubles b) noexcept { return a + b; }
    static Doubles subtract(Doubles a, Doubles b) noexcept { return a - b; }
    static Doubles multiply(Doubles a, Doubles b) noexcept { return a * b; }
    static Doubles magnitude(Doubles x) noexcept {
        return reinterpret_cast<Doubles>(reinterpret_cast<Failures>(x) & 0x7FFFFFFFFFFFFFFF);
    }
    static Doubles powerOfTwo(Doubles x) noexcept {
        return reinterpret_cast<Doubles>(reinterpret_cast<Failures>(x) & 0x7FF0000000000000);
    }
    static Doubles throughSingle(Doubles x) noexcept {
        return __builtin_convertvector(__builtin_convertvector(x, Singles), Doubles);
    }
    static Failures noFailures() noexcept { return Failures{}; }
    static Failures orNotLess(Failures failed, Doubles test, Doubles bound) noexcept {
        return failed | ~(test < bound);  // a NaN fails too
    }
    static std::uint32_t bits(Failures failed) noexcept {
        std::uint32_t lanes = 0;
        for (int w = 0; w < width; ++w) lanes |= static_cast<std::uint32_t>(failed[w] != 0) << w;
        return lanes;
    }
};

}  // namespace

std::uint32_t nearStepsPortable(const double* earlier, const double* later, float* sums,
                                std::uint64_t passes) noexcept {
    return nearStepsOf<Portable, 4>(earlier, later, sums, passes);
}

}  // namespace autocor
