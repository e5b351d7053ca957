// The table of the near-step kernels and the choice among them. A kernel is
// its file (near_steps_NAME.cpp: a trait for near_steps_template.h), its line
// in analysis/CMakeLists.txt (the processors it is built for and its flags;
// it defines AUTOCOR_NEAR_STEPS_NAME here), its row below with the check that
// the processor has its vectors, and its name in NearStepPath and in
// near_step_kernels.h. The checks live in this file, which is compiled for any
// processor of the target: a check compiled with a kernel's flags could run
// the kernel's instructions before it has checked.
#include "analysis/near_steps.h"

#include <cfenv>
#include <span>

#include "analysis/near_step_kernels.h"

#if !AUTOCOR_NEAR_STEPS_PORTABLE
#error "analysis/CMakeLists.txt names the near-step kernels of a build, the portable one in every build"
#endif

namespace autocor {

// What the processor has, by architecture, and whether this thread's mode
// is the proof's beyond rounding to nearest (near_steps.h).
#if defined(__x86_64__) || defined(__i386__)

ProcessorFeatures processorFeatures() noexcept {
    __builtin_cpu_init();
    return {.sse2 = __builtin_cpu_supports("sse2") != 0,
            .avx2 = __builtin_cpu_supports("avx2") != 0,
            .avx512f = __builtin_cpu_supports("avx512f") != 0};
}

namespace {

[[maybe_unused]] bool hasAvx2(const ProcessorFeatures& features) noexcept { return features.avx2; }
[[maybe_unused]] bool hasAvx512f(const ProcessorFeatures& features) noexcept { return features.avx512f; }

// MXCSR: rounding control 00 (nearest), flush-to-zero (bit 15) and
// denormals-are-zero (bit 6) off. Read only where the processor has SSE2
// (an i686 need not); without it no kernel runs.
bool threadModeIsIeee(const ProcessorFeatures& features) noexcept {
    if (!features.sse2) return true;
    unsigned mxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    return (mxcsr & 0xE040u) == 0;
}

bool portableRuns(const ProcessorFeatures& features) noexcept { return portableDoublesRound && features.sse2; }

#else

// Elsewhere the portable kernel needs the target's baseline alone. A kernel
// for vectors beyond it reads them into ProcessorFeatures from the kernel's
// hardware capabilities (on Linux getauxval(AT_HWCAP) from <sys/auxv.h>:
// HWCAP_SVE on aarch64, the 'V' bit, 1 << ('V' - 'A'), on riscv64).
ProcessorFeatures processorFeatures() noexcept { return {}; }

namespace {

bool threadModeIsIeee(const ProcessorFeatures&) noexcept { return true; }

bool portableRuns(const ProcessorFeatures&) noexcept { return portableDoublesRound; }

#endif

// The kernels, the widest first: `best` is the first row that serves.
constexpr NearStepKernelRow kernels[] = {
#if AUTOCOR_NEAR_STEPS_AVX512
    {NearStepPath::avx512, "avx512", hasAvx512f, nearStepsAvx512},
#endif
#if AUTOCOR_NEAR_STEPS_AVX2
    {NearStepPath::avx2, "avx2", hasAvx2, nearStepsAvx2},
#endif
#if AUTOCOR_NEAR_STEPS_PORTABLE
    {NearStepPath::portable, "portable", portableRuns, nearStepsPortable},
#endif
};

}  // namespace

std::span<const NearStepKernelRow> nearStepKernels() noexcept { return kernels; }

const NearStepKernelRow* nearStepRowFor(NearStepPath path, const ProcessorFeatures& features) noexcept {
    if (path == NearStepPath::none) return nullptr;
    for (const NearStepKernelRow& row : kernels) {
        if ((path == NearStepPath::best || row.path == path) && row.detect(features)) return &row;
    }
    return nullptr;
}

const NearStepKernelRow* nearStepRow(NearStepPath path) noexcept {
    const ProcessorFeatures features = processorFeatures();
    if (std::fegetround() != FE_TONEAREST || !threadModeIsIeee(features)) return nullptr;
    return nearStepRowFor(path, features);
}

NearStepKernel nearStepKernel(NearStepPath path) noexcept {
    const NearStepKernelRow* row = nearStepRow(path);
    return row != nullptr ? row->kernel : nullptr;
}

const char* nearStepPathName(NearStepPath path) noexcept {
    if (path == NearStepPath::best) return "best";
    if (path == NearStepPath::none) return "none";
    for (const NearStepKernelRow& row : kernels) {
        if (row.path == path) return row.name;
    }
    return "?";
}

}  // namespace autocor
