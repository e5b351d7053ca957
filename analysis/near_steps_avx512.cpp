// The near-step kernel in AVX-512F's eight doubles. Compiled for AVX-512F;
// called only where the processor has it.
#include <immintrin.h>

#include <cstdint>

#include "analysis/near_step_kernels.h"
#include "analysis/near_steps_template.h"

namespace autocor {
namespace {

// The conversions by their zero-masking forms with every lane kept: the
// plain forms' undefined merge operand draws a false warning from GCC 12.
inline __m512d widen(__m256 x) noexcept { return _mm512_maskz_cvtps_pd(0xFF, x); }
inline __m256 narrow(__m512d x) noexcept { return _mm512_maskz_cvtpd_ps(0xFF, x); }

struct Avx512 {
    using Doubles = __m512d;
    using Failures = __mmask8;
    static constexpr int width = 8;

    static Doubles load(const double* p) noexcept { return _mm512_loadu_pd(p); }
    static Doubles splat(double x) noexcept { return _mm512_set1_pd(x); }
    static Doubles fromSingles(const float* p) noexcept { return widen(_mm256_loadu_ps(p)); }
    static void toSingles(float* p, Doubles x) noexcept { _mm256_storeu_ps(p, narrow(x)); }
    static Doubles add(Doubles a, Doubles b) noexcept { return _mm512_add_pd(a, b); }
    static Doubles subtract(Doubles a, Doubles b) noexcept { return _mm512_sub_pd(a, b); }
    static Doubles multiply(Doubles a, Doubles b) noexcept { return _mm512_mul_pd(a, b); }
    static Doubles magnitude(Doubles x) noexcept { return _mm512_abs_pd(x); }
    static Doubles powerOfTwo(Doubles x) noexcept {
        return _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(0x7FF0000000000000)));
    }
    static Doubles throughSingle(Doubles x) noexcept { return widen(narrow(x)); }
    static Failures noFailures() noexcept { return 0; }
    static Failures orNotLess(Failures failed, Doubles test, Doubles bound) noexcept {
        return static_cast<Failures>(failed | _mm512_cmp_pd_mask(test, bound, _CMP_NLT_UQ));
    }
    static std::uint32_t bits(Failures failed) noexcept { return failed; }
};

}  // namespace

std::uint32_t nearStepsAvx512(const double* earlier, const double* later, float* sums,
                              std::uint64_t passes) noexcept {
    return nearStepsOf<Avx512, 4>(earlier, later, sums, passes);
}

}  // namespace autocor
