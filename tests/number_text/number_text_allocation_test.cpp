// formatNumber and parseNumber allocate nothing: they run for every "S="
// line and every line of the output file. The C library's allocator is
// wrapped for this binary alone to count its calls (not under the
// sanitizers, which bring allocators of their own).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "number_text/number_text.h"
#include "tests/support/extended_values.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {
long allocations = 0;
}

extern "C" void* malloc(std::size_t n) {
    ++allocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t count, std::size_t n) {
    ++allocations;
    return __libc_calloc(count, n);
}
extern "C" void* realloc(void* p, std::size_t n) {
    ++allocations;
    return __libc_realloc(p, n);
}

namespace autocor {
namespace {

TEST(NumberTextAllocation, ConversionsAllocateNothing) {
    const char* texts[] = {"1.5", "-1.234567890123456E-012", "&HFFFF", "123456789012345678", "1E306", "abc", ""};
    std::uint32_t bits = 12345;
    unsigned total = 0;
    const long before = allocations;
    for (int i = 0; i < 100000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        auto text = formatNumber(std::bit_cast<float>(bits));
        if (text) total += text->length;
        total += static_cast<unsigned>(parseNumber(texts[i % 7]).used);
    }
    // Far beyond a single's range both ways, and at the edges of the
    // three-digit exponent: about 1E-999, 1E+999, 1E+4000, 1E-4000.
    const soft::Extended extremes[] = {extendedFromParts(false, 0xAB1A3BF32E6B9C1Aull, -3382),
                                       extendedFromParts(false, 0xDE0B6B3A7640000Full, 3255),
                                       extendedFromParts(false, soft::integerBit, 13288),
                                       extendedFromParts(false, soft::integerBit, -13288), soft::zero(false)};
    for (const soft::Extended v : extremes) {
        auto text = formatNumber(v);
        if (text) total += text->length;
    }
    const long during = allocations - before;
    EXPECT_EQ(during, 0);
    EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace autocor
