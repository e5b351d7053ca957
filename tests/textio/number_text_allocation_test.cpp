// formatNumber and parseNumber allocate nothing: they run for every "S="
// line and every line of the output file. The C library's allocator is
// wrapped for this binary alone to count its calls (not under the
// sanitizers, which bring allocators of their own).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "textio/number_text.h"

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
    for (long double v : {1e-999L, 9.999999999999999e999L, 1e4000L, 1e-4000L, 0.0L}) {
        auto text = formatNumber(v);
        if (text) total += text->length;
    }
    const long during = allocations - before;
    EXPECT_EQ(during, 0);
    EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace autocor
