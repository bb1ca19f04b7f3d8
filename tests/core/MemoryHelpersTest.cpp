/*
 * Covers three low-level helpers: clearing a counted run of words, 64-byte aligned allocation, and
 * removing one pointer from an array along with its entry in a parallel array.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/MemoryHelpers.h"

namespace {

TEST(MemoryHelpersTest, ZeroWordsClearsExactlyN) {
    uint32_t words[4] = {1, 2, 3, 4};
    ZeroWords(words, 0);
    EXPECT_EQ(words[0], 1u);
    ZeroWords(words, 3);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 4u);
}

TEST(MemoryHelpersTest, AlignedAlloc64) {
    void* block = AlignedAlloc64(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    AlignedFree64(block);
}

TEST(MemoryHelpersTest, EraseValueShiftsBothArrays) {
    int a = 0, b = 0, c = 0, d = 0;
    int* pointers[4] = {&a, &b, &c, &d};
    uint32_t parallel[4] = {10, 20, 30, 40};
    // The end pointer is one past the last element; removing index 1 of 4 moves slots 2 and 3 down
    // and nulls slot 3.
    EXPECT_TRUE(PointerVector::EraseValue(&b, pointers, pointers + 4, parallel));
    EXPECT_EQ(pointers[0], &a);
    EXPECT_EQ(pointers[1], &c);
    EXPECT_EQ(pointers[2], &d);
    EXPECT_EQ(pointers[3], nullptr);
    // The parallel array moves down too; its last element keeps its old value.
    EXPECT_EQ(parallel[1], 30u);
    EXPECT_EQ(parallel[2], 40u);
    EXPECT_EQ(parallel[3], 40u);
    // The last element itself.
    EXPECT_TRUE(PointerVector::EraseValue(&d, pointers, pointers + 3, parallel));
    EXPECT_EQ(pointers[2], nullptr);
    // A missing value changes nothing.
    int e = 0;
    // The range now ends in two null slots, and neither may count as a match for &e.
    EXPECT_FALSE(PointerVector::EraseValue(&e, pointers, pointers + 4, parallel));
    EXPECT_EQ(pointers[0], &a);
    EXPECT_EQ(parallel[0], 10u);
}

}  // namespace
