// The near-step kernels of near_steps.h, each in a file of its own
// (near_steps_NAME.cpp: its vectors' trait for near_steps_template.h)
// compiled for its vectors where analysis/CMakeLists.txt names it. Only the
// table in near_steps.cpp names them, each beside its check that the
// processor has its vectors; everything else reaches them through it.
#pragma once

#include <cstdint>

namespace autocor {

// The compiler's generic vectors of two doubles: NEON on arm64, VSX on
// ppc64el, SSE2 on x86 (also on i386), or scalar code where the target's
// baseline has no vectors of doubles (s390x's z196, armhf, riscv64, ...).
std::uint32_t nearStepsPortable(const double* earlier, const double* later, float* sums,
                                std::uint64_t passes) noexcept;
// Whether the portable kernel's doubles round each operation to a double:
// false where they are evaluated wider, and the kernel is not to be used.
extern const bool portableDoublesRound;

// x86: four and eight doubles.
std::uint32_t nearStepsAvx2(const double* earlier, const double* later, float* sums, std::uint64_t passes) noexcept;
std::uint32_t nearStepsAvx512(const double* earlier, const double* later, float* sums,
                              std::uint64_t passes) noexcept;

}  // namespace autocor
