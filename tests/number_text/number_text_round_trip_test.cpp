// Round trip of every single through its text: formatNumber, then
// parseNumber on the text as a reader meets it (the blank of the sign
// position skipped as a leading blank), then the store to a single gives the
// same bits back, and the text has at most 24 characters. The two zeros share
// the text " 0 ", which reads as +0.
//
// The normal tests take a sample spread over every exponent; the sweep over
// all 2^32 bit patterns is built with AUTOCOR_FULL_SWEEP.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "number_text/number_text.h"

namespace autocor {
namespace {

// "" when the single with these bits survives the round trip; otherwise
// what went wrong.
std::string roundTripFailure(std::uint32_t bits) {
    const float x = std::bit_cast<float>(bits);
    const auto text = formatNumber(x);
    if (!std::isfinite(x)) return text ? "a text for an infinity or NaN" : "";
    if (!text) return "no text";
    if (text->length < 3 || text->length > 24) return std::string("length ") + std::to_string(text->length);
    std::string_view number = text->view();
    if (number[0] == ' ') number.remove_prefix(1);
    const ParsedNumber parsed = parseNumber(number);
    if (parsed.rejected) return std::string("rejected: ") + std::string(text->view());
    if (parsed.used + 1 != number.size() || !parsed.trailing) return std::string("used: ") + std::string(text->view());
    const float back = soft::toFloat(parsed.value);
    const std::uint32_t expected = x == 0.0f ? 0u : bits;
    if (std::bit_cast<std::uint32_t>(back) != expected) return std::string("read back differently: ") + std::string(text->view());
    return "";
}

std::vector<std::uint32_t> sampledBitPatterns() {
    std::vector<std::uint32_t> patterns;
    // A prime stride: every exponent, both signs, mantissas all over.
    for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 16411) patterns.push_back(static_cast<std::uint32_t>(b));
    // Around the powers of ten, where the form and the decade change.
    for (int p = -45; p <= 38; ++p) {
        auto center = std::bit_cast<std::uint32_t>(static_cast<float>(std::pow(10.0L, p)));
        for (std::uint32_t d = 0; d < 64; ++d) {
            patterns.push_back(center + d);
            patterns.push_back(center - d);
        }
    }
    // Whole numbers, the subnormals' low end, the normal boundary and the
    // largest singles, with their negatives.
    for (std::uint32_t n = 0; n < (1u << 17); ++n) patterns.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(n)));
    for (std::uint32_t b = 0; b < 4096; ++b) {
        patterns.push_back(b);
        patterns.push_back(0x00800000u - b);
        patterns.push_back(0x00800000u + b);
        patterns.push_back(0x7F7FFFFFu - b);
    }
    const std::size_t n = patterns.size();
    for (std::size_t i = 0; i < n; ++i) patterns.push_back(patterns[i] ^ 0x80000000u);
    return patterns;
}

TEST(NumberRoundTrip, SampledSinglesComeBackBitForBit) {
    const auto patterns = sampledBitPatterns();
    ASSERT_GT(patterns.size(), 500000u);
    int failures = 0;
    for (std::uint32_t bits : patterns) {
        std::string failure = roundTripFailure(bits);
        if (failure.empty()) continue;
        ADD_FAILURE() << std::hex << "0x" << bits << ": " << failure;
        if (++failures == 10) break;
    }
}

TEST(NumberRoundTrip, InfinitiesAndNaNsHaveNoText) {
    for (std::uint32_t bits : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u, 0xFFFFFFFFu}) {
        EXPECT_EQ(roundTripFailure(bits), "") << std::hex << bits;
        EXPECT_FALSE(formatNumber(std::bit_cast<float>(bits)));
    }
}

#ifdef AUTOCOR_FULL_SWEEP
TEST(NumberRoundTrip, AllBitPatterns) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    constexpr std::uint64_t total = std::uint64_t{1} << 32, chunk = std::uint64_t{1} << 20;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> failures{0};
    std::mutex reportLock;
    std::vector<std::string> firstFailures;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::uint64_t from; (from = next.fetch_add(chunk)) < total;) {
                for (std::uint64_t b = from; b < from + chunk; ++b) {
                    std::string failure = roundTripFailure(static_cast<std::uint32_t>(b));
                    if (failure.empty()) continue;
                    failures.fetch_add(1);
                    std::lock_guard<std::mutex> lock(reportLock);
                    if (firstFailures.size() < 20) firstFailures.push_back(std::to_string(b) + ": " + failure);
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "all 2^32 bit patterns: " << failures.load() << " failures, " << seconds << " s on " << threads
              << " threads\n";
    RecordProperty("seconds", std::to_string(seconds));
    RecordProperty("threads", static_cast<int>(threads));
    for (const auto& f : firstFailures) ADD_FAILURE() << f;
    EXPECT_EQ(failures.load(), 0u);
}
#endif

}  // namespace
}  // namespace autocor
