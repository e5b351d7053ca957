// createArray and the pool it shares with the text space.
#include "runtime/array_storage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>

namespace autocor {
namespace {

// Runs both steps of createArray; gives the code raised, or nullopt.
std::optional<ErrorCode> create(ArrayDescriptor& array, std::int16_t upper, ArrayPool& pool) {
    try {
        checkArrayStep(array);
        array.lowerBound = 0;
        array.upperBound = upper;
        createArrayStep(array, pool);
        return std::nullopt;
    } catch (const RunFailure& failure) {
        return failure.code;
    }
}

TEST(ArrayStorage, UpperBoundsGiveCountsOrErrors) {
    const struct {
        std::int16_t upper;
        std::optional<ErrorCode> error;
        std::uint16_t elements;
    } rows[] = {
        {0, std::nullopt, 1},        {16382, std::nullopt, 16383}, {16383, 7, 16384},
        {32767, 7, 32768},           {-1, std::nullopt, 0},        {-2, 7, 65535},
        {-32768, 7, 32769},
    };
    for (const auto& r : rows) {
        ArrayPool pool;
        ArrayDescriptor array;
        EXPECT_EQ(create(array, r.upper, pool), r.error) << r.upper;
        EXPECT_EQ(array.elementCount, r.elements) << r.upper;
        EXPECT_EQ(array.created(), !r.error.has_value()) << r.upper;
    }
}

TEST(ArrayStorage, DefaultPoolHoldsFourLargestArraysAndAFullTextSpace) {
    ArrayPool pool;
    ArrayDescriptor arrays[4];
    for (auto& a : arrays) ASSERT_EQ(create(a, 16382, pool), std::nullopt);
    EXPECT_EQ(pool.textSpaceSize(), ArrayPool::textSpaceLimit);
    ArrayDescriptor fifth;
    EXPECT_EQ(create(fifth, 16382, pool), 7);
    EXPECT_FALSE(fifth.created());
}

TEST(ArrayStorage, EveryElementIsPositiveZeroEvenInReusedMemory) {
    ArrayPool pool;
    ArrayDescriptor first;
    ASSERT_EQ(create(first, 100, pool), std::nullopt);
    for (int i = 0; i <= 100; ++i) first.data[i] = -1.5f;
    pool.reset();
    ArrayDescriptor again;
    ASSERT_EQ(create(again, 100, pool), std::nullopt);
    ASSERT_EQ(again.data, first.data);  // the same memory, handed out anew
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(again.data[i]), 0u) << i;
}

TEST(ArrayStorage, CreatingTwiceIsError10AndKeepsTheArray) {
    ArrayPool pool;
    ArrayDescriptor array;
    ASSERT_EQ(create(array, 3, pool), std::nullopt);
    array.data[2] = 7.0f;
    float* const before = array.data;
    EXPECT_EQ(create(array, 5, pool), 10);
    EXPECT_EQ(array.data, before);
    EXPECT_EQ(array.data[2], 7.0f);
}

TEST(ArrayStorage, BoundsOutOfOrderIsError9) {
    ArrayPool pool;
    ArrayDescriptor array;
    array.lowerBound = 5;
    array.upperBound = 4;
    EXPECT_THROW(createArrayStep(array, pool), RunFailure);
    try {
        createArrayStep(array, pool);
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.code, 9);
    }
}

TEST(ArrayStorage, NewArraysNeverChangeEarlierOnes) {
    ArrayPool pool;
    ArrayDescriptor a, b;
    ASSERT_EQ(create(a, 10, pool), std::nullopt);
    for (int i = 0; i <= 10; ++i) a.data[i] = static_cast<float>(i) + 0.25f;
    ASSERT_EQ(create(b, 10, pool), std::nullopt);
    for (int i = 0; i <= 10; ++i) b.data[i] = -1.0f;
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(a.data[i], static_cast<float>(i) + 0.25f);
}

// A pool of a full text space (all but 8 units of it in use) and a room of
// 32 units above it.
TEST(ArrayStorage, ArraysTakeTheRoomThenTheFreeTextSpace) {
    constexpr std::size_t unit = ArrayPool::unitBytes;
    ArrayPool small(ArrayPool::textSpaceLimit + 32 * unit);
    ASSERT_TRUE(small.takeText(ArrayPool::textSpaceLimit - 8 * unit));  // 8 units left free
    ArrayDescriptor fits, tooBig, last;
    // 30 elements of 4 bytes: 8 units + 2 of bookkeeping = 10 units of the 32.
    ASSERT_EQ(create(fits, 29, small), std::nullopt);
    // 100 elements: 25 + 2 = 27 units; the room has 22, the free text space 8.
    ASSERT_EQ(create(tooBig, 99, small), std::nullopt);
    EXPECT_EQ(small.textSpaceSize(), ArrayPool::textSpaceLimit - 5 * unit);
    // The free text space is down to 3 units: 4 units more cannot be had.
    EXPECT_EQ(create(last, 7, small), 7);  // 8 elements: 2 + 2 units
    EXPECT_EQ(small.textSpaceSize(), ArrayPool::textSpaceLimit - 5 * unit);
    // And the text space itself now refuses a record that once fitted.
    EXPECT_FALSE(small.takeText(4 * unit));
    EXPECT_TRUE(small.takeText(3 * unit));
}

}  // namespace
}  // namespace autocor
