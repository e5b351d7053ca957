// The portable near-step kernel in the compiler's generic vectors of two
// doubles. On x86 this file is compiled for SSE2 with its doubles in the SSE
// registers (also on i386, where the kernel is called only on a processor
// with SSE2).
#include <cstring>

#include "analysis/near_step_kernels.h"
#include "analysis/near_steps.h"

namespace autocor {

#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
const bool portableDoublesRound = true;
#else
const bool portableDoublesRound = false;
#endif

namespace {

template <int Width>
struct Vectors;

template <>
struct Vectors<2> {
    typedef double Doubles __attribute__((vector_size(16)));
    typedef float Singles __attribute__((vector_size(8)));
    typedef std::int64_t Masks __attribute__((vector_size(16)));
};

constexpr std::int64_t magnitudeBits = 0x7FFFFFFFFFFFFFFF;

// The near steps of the chains of `Width * Group` lanes, lanes first ..
// first + Width * Group - 1 of the block, over all passes; their failures,
// one mask per vector, or-ed into `failed`. The group's sums stay in
// registers from the first pass to the last.
template <int Width, int Group>
[[gnu::always_inline]] inline void nearGroup(const double* earlier, const double* later, float* sums,
                                             std::uint64_t passes,
                                             typename Vectors<Width>::Masks (&failed)[Group]) noexcept {
    using Doubles = typename Vectors<Width>::Doubles;
    using Singles = typename Vectors<Width>::Singles;
    using Masks = typename Vectors<Width>::Masks;
    Doubles s[Group];
    for (int g = 0; g < Group; ++g) {
        Singles single;
        std::memcpy(&single, sums + g * Width, sizeof single);
        s[g] = __builtin_convertvector(single, Doubles);
        failed[g] = Masks{};
    }
    const Masks magnitude = Masks{} + magnitudeBits;
    const Masks exponent = Masks{} + 0x7FF0000000000000;
    const Doubles scaleDistance = Doubles{} + 0x1p24;
    const Doubles scaleMargin = Doubles{} + 0x1p-25;
    const Doubles belowPower = Doubles{} + (1 - 0x1p-30);
    for (std::uint64_t j = 0; j < passes; ++j) {
        Doubles b{};
        for (int w = 0; w < Width; ++w) b[w] = earlier[j];   // (no "+ x": -0 + 0 is +0)
#pragma GCC unroll 8
        for (int g = 0; g < Group; ++g) {
            Doubles a;
            std::memcpy(&a, later + j + g * Width, sizeof a);
            const Doubles product = a * b;
            const Doubles y = s[g] + product;
            const Singles f = __builtin_convertvector(y, Singles);
            const Doubles candidate = __builtin_convertvector(f, Doubles);
            const Doubles distance = reinterpret_cast<Doubles>(reinterpret_cast<Masks>(y - candidate) & magnitude);
            const Doubles size = reinterpret_cast<Doubles>(reinterpret_cast<Masks>(s[g]) & magnitude) +
                                 reinterpret_cast<Doubles>(reinterpret_cast<Masks>(product) & magnitude);
            const Doubles power = reinterpret_cast<Doubles>(reinterpret_cast<Masks>(candidate * belowPower) & exponent);
            const Doubles test = distance * scaleDistance + size * scaleMargin;
            failed[g] |= ~(test < power);   // a NaN fails too
            s[g] = candidate;
        }
    }
    for (int g = 0; g < Group; ++g) {
        const Singles single = __builtin_convertvector(s[g], Singles);  // exact: singles
        std::memcpy(sums + g * Width, &single, sizeof single);
    }
}

// All 32 chains, a group of `Group` vectors at a time (as many as the
// registers hold with the temporaries, enough to cover a step's latency).
template <int Width, int Group>
[[gnu::always_inline]] inline std::uint32_t nearSteps(const double* earlier, const double* later, float* sums,
                                                      std::uint64_t passes) noexcept {
    static_assert(nearLanes % (Width * Group) == 0);
    using Masks = typename Vectors<Width>::Masks;
    std::uint32_t failedLanes = 0;
    for (std::uint32_t first = 0; first < nearLanes; first += Width * Group) {
        Masks failed[Group];
        nearGroup<Width, Group>(earlier, later + first, sums + first, passes, failed);
        for (int g = 0; g < Group; ++g) {
            for (int w = 0; w < Width; ++w) {
                failedLanes |= static_cast<std::uint32_t>(failed[g][w] != 0) << (first + g * Width + w);
            }
        }
    }
    return failedLanes;
}

}  // namespace

std::uint32_t nearStepsPortable(const double* earlier, const double* later, float* sums,
                                std::uint64_t passes) noexcept {
    return nearSteps<2, 8>(earlier, later, sums, passes);
}

}  // namespace autocor
