// The near-step kernel in AVX2's four doubles. Compiled for AVX2, with
// doubles in the SSE registers also on i386; called only where the
// processor has AVX2.
#include <immintrin.h>

#include <cstdint>

#include "analysis/near_step_kernels.h"
#include "analysis/near_steps_template.h"

namespace autocor {
namespace {

struct Avx2 {
    using Doubles = __m256d;
    using Failures = __m256d;   // all ones in a failed lane
    static constexpr int width = 4;

    static Doubles load(const double* p) noexcept { return _mm256_loadu_pd(p); }
    static Doubles splat(double x) noexcept { return _mm256_set1_pd(x); }
    static Doubles fromSingles(const float* p) noexcept { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void toSingles(float* p, Doubles x) noexcept { _mm_storeu_ps(p, _mm256_cvtpd_ps(x)); }
    static Doubles add(Doubles a, Doubles b) noexcept { return _mm256_add_pd(a, b); }
    static Doubles subtract(Doubles a, Doubles b) noexcept { return _mm256_sub_pd(a, b); }
    static Doubles multiply(Doubles a, Doubles b) noexcept { return _mm256_mul_pd(a, b); }
    static Doubles magnitude(Doubles x) noexcept {
        return _mm256_castsi256_pd(_mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
    }
    // 2^e for |x| in [2^e, 2^(e + 1)): x's exponent bits alone.
    static Doubles powerOfTwo(Doubles x) noexcept {
        return _mm256_castsi256_pd(_mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x7FF0000000000000)));
    }
    // The single nearest each double, as a double.
    static Doubles throughSingle(Doubles x) noexcept { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
    static Failures noFailures() noexcept { return _mm256_setzero_pd(); }
    // A lane fails unless test < bound (a NaN fails: the compare is unordered).
    static Failures orNotLess(Failures failed, Doubles test, Doubles bound) noexcept {
        return _mm256_or_pd(failed, _mm256_cmp_pd(test, bound, _CMP_NLT_UQ));
    }
    static std::uint32_t bits(Failures failed) noexcept { return static_cast<std::uint32_t>(_mm256_movemask_pd(failed)); }
};

}  // namespace

std::uint32_t nearStepsAvx2(const double* earlier, const double* later, float* sums, std::uint64_t passes) noexcept {
    return nearStepsOf<Avx2, 4>(earlier, later, sums, passes);
}

}  // namespace autocor
