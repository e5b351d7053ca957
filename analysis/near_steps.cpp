// The choice of a near-step kernel: on x86 by what the processor has (the
// kernels for AVX2 and AVX-512F are compiled for them in files of their own
// and called only where the processor has them), elsewhere the portable one.
#include "analysis/near_steps.h"

#include <cfenv>
#include <initializer_list>

#include "analysis/near_step_kernels.h"

namespace autocor {

namespace {

#if defined(__x86_64__) || defined(__i386__)

// MXCSR: rounding control 00 (nearest), flush-to-zero (bit 15) and
// denormals-are-zero (bit 6) off.
bool sseModeIsIeee() noexcept {
    unsigned mxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    return (mxcsr & 0xE040u) == 0;
}

bool has(NearStepPath path) noexcept {
    __builtin_cpu_init();
    switch (path) {
        case NearStepPath::avx512: return __builtin_cpu_supports("avx512f") != 0;
        case NearStepPath::avx2: return __builtin_cpu_supports("avx2") != 0;
        case NearStepPath::portable: return __builtin_cpu_supports("sse2") != 0;
        default: return false;
    }
}

#else

bool has(NearStepPath path) noexcept { return path == NearStepPath::portable && portableDoublesRound; }

#endif

}  // namespace

NearStepKernel nearStepKernel(NearStepPath path) noexcept {
    if (std::fegetround() != FE_TONEAREST) return nullptr;
#if defined(__x86_64__) || defined(__i386__)
    if (path != NearStepPath::none && has(NearStepPath::portable) && !sseModeIsIeee()) return nullptr;
    if (path == NearStepPath::best) {
        for (NearStepPath widest : {NearStepPath::avx512, NearStepPath::avx2, NearStepPath::portable}) {
            if (NearStepKernel kernel = nearStepKernel(widest)) return kernel;
        }
        return nullptr;
    }
    if (!has(path)) return nullptr;
    switch (path) {
        case NearStepPath::avx512: return nearStepsAvx512;
        case NearStepPath::avx2: return nearStepsAvx2;
        case NearStepPath::portable: return nearStepsPortable;
        default: return nullptr;
    }
#else
    if (path == NearStepPath::best) path = NearStepPath::portable;
    return has(path) ? nearStepsPortable : nullptr;
#endif
}

const char* nearStepPathName(NearStepPath path) noexcept {
    switch (path) {
        case NearStepPath::best: return "best";
        case NearStepPath::none: return "none";
        case NearStepPath::portable: return "portable";
        case NearStepPath::avx2: return "avx2";
        case NearStepPath::avx512: return "avx512";
    }
    return "?";
}

}  // namespace autocor
