// Texts made before their numbers are shown (dialogue/prepared_numbers.h):
// each is formatNumber's, taken only by the next prepared number bit for
// bit, on helper threads or not; the lines shown are the same either way.
#include "dialogue/prepared_numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dialogue/batch_lines.h"
#include "host/process/shared_helpers.h"
#include "number_text/number_text.h"

namespace autocor {
namespace {

// Texts are prepared from a list of floats and then claimed one at a time, first straight from
// PreparedNumbers and then through BatchLines, whose bytes are gathered here. A claim succeeds
// only for the next number in the list, so order matters as much as value. The second test shows
// the same lines with no list, a right one and wrong ones, and compares the bytes.
struct Collected final : host::OutputStream {
    host::StreamWrite write(std::span<const char> bytes) override {
        written.append(bytes.data(), bytes.size());
        return {bytes.size(), 0};
    }
    std::string written;
};

TEST(PreparedNumbers, EachTextIsFormatNumbersTakenInOrderBitForBit) {
    host::SharedHelpers helpers;
    helpers.start(2, [](void*) {}, nullptr);
    std::mt19937 random(5);
    std::vector<float> values(5000);
    // Whole numbers from -50000 to 49999 are scaled by powers of two from -20 to 19. All are
    // finite, so formatNumber has a text for each.
    for (float& v : values) v = std::ldexp(static_cast<float>(random() % 100000) - 50000, static_cast<int>(random() % 40) - 20);
    // The null runner prepares without helpers; the texts must be the same as with two.
    for (host::PartsRunner* runner : {static_cast<host::PartsRunner*>(nullptr), static_cast<host::PartsRunner*>(&helpers)}) {
        PreparedNumbers prepared;
        prepared.prepare(values, runner);
        for (const float v : values) {
            const NumberText* text = prepared.take(v);
            ASSERT_NE(text, nullptr) << v;
            EXPECT_EQ(text->view(), formatNumber(v)->view());
        }
        EXPECT_EQ(prepared.take(values.front()), nullptr) << "each once";
    }
    helpers.join();

    PreparedNumbers prepared;
    const float inf = std::numeric_limits<float>::infinity();
    prepared.prepare(std::vector<float>{0.0f, 2.5f, inf, 7.0f}, nullptr);
    // The two zeros compare equal as floats, so only their bits tell them apart. A refusal uses
    // nothing up: 0.0f is still given next, and 2.5f after the refused 7.0f.
    EXPECT_EQ(prepared.take(-0.0f), nullptr) << "-0 is not +0";
    ASSERT_NE(prepared.take(0.0f), nullptr);
    EXPECT_EQ(prepared.take(7.0f), nullptr) << "not the next";
    ASSERT_NE(prepared.take(2.5f), nullptr);
    EXPECT_EQ(prepared.take(inf), nullptr) << "no text for an infinity";
}

// The batch lines with their sums prepared, right or wrong, write the bytes
// they write without.
TEST(PreparedNumbers, TheLinesShownAreTheSame) {
    // The last two are the awkward ones: a negative zero and a value below the smallest normal
    // float.
    const std::vector<float> sums = {1, 3, 6, 10, -0.0f, 1e-40f};
    const auto lines = [&](const std::vector<float>& prepared) {
        Collected out;
        BatchLines batch("6", out, 16);
        batch.showText("Number input points");
        batch.endScreenLine();
        batch.askNumber();
        batch.prepareNumbers(prepared, nullptr);
        for (const float sum : sums) {
            batch.showText("S=");
            batch.showNumber(sum);
            batch.endScreenLine();
        }
        batch.showText("priemer=");
        batch.showNumber(1.5f);
        batch.endScreenLine();
        // This has to come before written is read, as lines may still be held back.
        batch.writeGathered();
        return out.written;
    };
    const std::string plain = lines({});
    EXPECT_EQ(lines(sums), plain);
    // The list has 7 where 6 is shown and +0 where -0 is shown; the output must follow the sums
    // shown, not the list.
    EXPECT_EQ(lines({1, 3, 7, 10, 0.0f, 1e-40f}), plain) << "a wrong sum ahead";
    // 1.5 matches none of the sums, only the number shown after them.
    EXPECT_EQ(lines({1.5f}), plain);
}

}  // namespace
}  // namespace autocor
