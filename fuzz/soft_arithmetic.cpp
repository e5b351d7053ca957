// The software extended arithmetic against the x87 unit on any operands:
// the first byte chooses the operation, the next 20 bytes are two extended
// values (significand, then sign and exponent, little-endian), the encodings
// no arithmetic produces (an exponent without the integer bit, or the
// integer bit at exponent 0) made canonical. Invariants:
// - add, subtract, multiply, divide and the square root give the x87 unit's
//   80 bits, NaNs included;
// - a < b and b < a are the x87 unit's comparisons;
// - the store to a single and the conversion to a 32-bit integer give the
//   x87 unit's bits;
// - the exception a statement would record for a result that is not finite
//   is the same for both;
// - the lag chains' near steps (analysis/near_steps.h), in every kernel of
//   the build's table that the processor has, keep only chains whose sums
//   are the x87 unit's exact steps: the bytes after the first are the mean,
//   a starting sum and the samples, as singles (any that is not finite made
//   the largest single).
// Built only where there is an x87 unit to compare with.
#include <cstdint>
#include <cstring>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "analysis/lag_chains.h"
#include "analysis/near_steps.h"
#include "fuzz/fuzz_check.h"
#include "runtime/arithmetic.h"
#include "runtime/soft_extended.h"

namespace {

using autocor::soft::Extended;

Extended take(const std::uint8_t* bytes) {
    Extended x;
    std::memcpy(&x.significand, bytes, 8);
    std::memcpy(&x.signExponent, bytes + 8, 2);
    if (autocor::soft::exponentOf(x) == 0) {
        x.significand &= ~autocor::soft::integerBit;
    } else {
        x.significand |= autocor::soft::integerBit;
    }
    return x;
}

// The x87 unit's long double is the extended format itself.
long double hard(Extended x) { return autocor::soft::toLongDouble(x); }
bool same(Extended s, long double h) { return s == autocor::soft::fromLongDouble(h); }

template <class Classify>
void sameCode(Classify classify) {
    using namespace autocor;
    takePendingArithmetic();
    classify(true);
    const ErrorCode soft = takePendingArithmetic();
    classify(false);
    FUZZ_CHECK(soft == takePendingArithmetic());
}

float singleAt(const std::uint8_t* bytes) {
    float f;
    std::memcpy(&f, bytes, 4);
    return std::isfinite(f) ? f : std::copysign(FLT_MAX, f);
}

// The 32 chains of a kernel over the samples, every lane started from the
// given sum or a variant of it (its negation, zeros of both signs, its
// neighbours), checked against the x87 unit's exact steps.
void nearStepsAreExact(const std::uint8_t* data, std::size_t size) {
    using namespace autocor;
    const float mean = singleAt(data);
    const float start = singleAt(data + 4);
    std::vector<float> given;
    for (std::size_t at = 8; at + 4 <= size; at += 4) given.push_back(singleAt(data + at));
    const std::uint64_t passes = std::min<std::size_t>(given.size(), 16);
    std::vector<float> samples(nearLanes - 1 + passes);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = given[i % given.size()];
    std::vector<X87Chains::Deviation> deviations;
    std::vector<double> nearest;
    for (float x : samples) {
        deviations.push_back(X87Chains::deviationOf(x, mean));
        nearest.push_back(X87Chains::nearest(deviations.back()));
    }
    float starts[nearLanes];
    for (std::uint32_t l = 0; l < nearLanes; ++l) {
        const float variants[] = {start, -start, 0.0f, -0.0f, std::nextafter(start, INFINITY),
                                  std::nextafter(start, -INFINITY), start * 0x1p-20f, start * 0x1p20f};
        starts[l] = variants[l % 8];
    }
    for (const NearStepKernelRow& row : nearStepKernels()) {
        if (nearStepRow(row.path) == nullptr) continue;  // not on this processor
        float sums[nearLanes];
        std::copy(std::begin(starts), std::end(starts), sums);
        const std::uint32_t failed = row.kernel(nearest.data(), nearest.data(), sums, passes);
        for (std::uint32_t l = 0; l < nearLanes; ++l) {
            if ((failed >> l & 1) != 0) continue;
            float exact = starts[l];
            for (std::uint64_t j = 0; j < passes; ++j) exact = X87Chains::chainStep(deviations[l + j], deviations[j], exact);
            FUZZ_CHECK(std::memcmp(&exact, &sums[l], 4) == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace autocor;
    if (size < 21) return 0;
    static const bool modeSet = [] {
        loadX87ControlWord(0x037F);  // 64-bit precision, nearest, masked
        return true;
    }();
    (void)modeSet;
    const Extended a = take(data + 1);
    const Extended b = take(data + 11);
    const long double x = hard(a);
    const long double y = hard(b);
    switch (data[0] % 10) {
        case 0: {
            const Extended r = soft::add(a, b);
            FUZZ_CHECK(same(r, x + y));
            if (!soft::isFinite(r)) sameCode([&](bool s) { s ? detail::classifySum(a, b, r) : detail::classifySum(x, y, x + y); });
            break;
        }
        case 1: {
            const Extended r = soft::subtract(a, b);
            FUZZ_CHECK(same(r, x - y));
            if (!soft::isFinite(r)) sameCode([&](bool s) { s ? detail::classifySum(a, soft::negate(b), r) : detail::classifySum(x, -y, x - y); });
            break;
        }
        case 2: {
            const Extended r = soft::multiply(a, b);
            FUZZ_CHECK(same(r, x * y));
            if (!soft::isFinite(r)) sameCode([&](bool s) { s ? detail::classifyProduct(a, b, r) : detail::classifyProduct(x, y, x * y); });
            break;
        }
        case 3: {
            const Extended r = soft::divide(a, b);
            FUZZ_CHECK(same(r, x / y));
            if (!soft::isFinite(r)) sameCode([&](bool s) { s ? detail::classifyQuotient(a, b, r) : detail::classifyQuotient(x, y, x / y); });
            break;
        }
        case 4: FUZZ_CHECK(same(soft::squareRoot(a), __builtin_sqrtl(x))); break;
        case 5: FUZZ_CHECK(soft::less(a, b) == (x < y) && soft::less(b, a) == (y < x)); break;
        case 6: {
            const float s = soft::toFloat(a);
            const float h = static_cast<float>(x);
            FUZZ_CHECK(std::memcmp(&s, &h, 4) == 0);
            if (!__builtin_isfinite(s)) sameCode([&](bool soft) { soft ? detail::classifyStore(a) : detail::classifyStore(x); });
            break;
        }
        case 7: {
            std::int32_t h;
            __asm__("fistpl %0" : "=m"(h) : "t"(x) : "st");
            FUZZ_CHECK(soft::toInteger32(a) == h);
            break;
        }
        case 9: nearStepsAreExact(data + 1, size - 1); break;
        default: {
            float f;
            std::memcpy(&f, data + 1, 4);
            FUZZ_CHECK(same(soft::fromFloat(f), static_cast<long double>(f)));
            std::int32_t i;
            std::memcpy(&i, data + 5, 4);
            FUZZ_CHECK(same(soft::fromInteger(i), static_cast<long double>(i)));
            break;
        }
    }
    return 0;
}
