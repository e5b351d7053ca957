// The near-step kernels of near_steps.h, each in a file of its own compiled
// for its vectors; only nearStepKernel() calls for them, after it has
// checked that the processor has those vectors.
#pragma once

#include <cstdint>

namespace autocor {

// The compiler's generic vectors of two doubles: NEON, VSX, the z vector
// facility, SSE2 on x86 (also on i386), or scalar code where a processor has
// no vectors.
std::uint32_t nearStepsPortable(const double* earlier, const double* later, float* sums,
                                std::uint64_t passes) noexcept;
// Whether the portable kernel's doubles round each operation to a double:
// false where they are evaluated wider, and the kernel is not to be used.
extern const bool portableDoublesRound;

#if defined(__x86_64__) || defined(__i386__)
std::uint32_t nearStepsAvx2(const double* earlier, const double* later, float* sums, std::uint64_t passes) noexcept;
std::uint32_t nearStepsAvx512(const double* earlier, const double* later, float* sums,
                              std::uint64_t passes) noexcept;
#endif

}  // namespace autocor
