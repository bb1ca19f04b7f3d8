/*
 * Checks how bounds-checked views over a block of bytes turn offsets into pointers, with null
 * standing for an answer that does not fit. The first test moves an origin by an offset and
 * compares the position reached. The second stores offsets in a field inside the block and
 * resolves them through a writable and a read-only view of the same bytes, so a write through one
 * shows in the other.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "core/Offset.h"

namespace {

TEST(BlockView, OffsetsResolveFromTheirOriginOnlyInsideTheBlock) {
    alignas(8) uint8_t bytes[64] = {};
    const WritableBlockView block(bytes, sizeof bytes);
    struct Case {
        const char* what;
        int64_t origin;  // position of the origin, may lie outside the block
        int64_t offset;
        // Counts records of 4 bytes, not bytes. UINT64_MAX / 2 records times 4 wraps to 2^64 - 4,
        // and adding position 8 wraps again to 4, which would look inside the block if the product
        // went unchecked.
        uint64_t count;
        int64_t expected;  // position of the answer, -1 for null
    } cases[] = {
        {"forwards", 16, 8, 1, 24},
        {"backwards to the first byte", 16, -16, 1, 0},
        {"backwards past the first byte", 16, -20, 1, -1},
        {"last record", 16, 44, 1, 60},
        {"one byte past the end", 16, 48, 1, -1},
        {"no records at the end", 16, 48, 0, 64},
        {"too many records", 0, 0, 17, -1},
        {"count that overflows the size", 0, 8, UINT64_MAX / 2, -1},
        {"misaligned", 16, 2, 1, -1},
        {"origin past the end", 64, -8, 1, -1},
        {"origin before the block", -4, 8, 1, -1},
        {"offset far past the end", 16, INT32_MAX, 1, -1},
    };
    for (const Case& c : cases) {
        // Goes through an integer because origins such as -4 lie outside the array, where pointer
        // arithmetic is undefined.
        const void* origin = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(bytes) + c.origin);
        uint32_t* found = block.ResolveFrom<uint32_t>(origin, c.offset, c.count);
        EXPECT_EQ(found == nullptr ? -1 : reinterpret_cast<uint8_t*>(found) - bytes, c.expected) << c.what;
    }
}

TEST(BlockView, StoredOffsetsAndTheTwoKindsOfView) {
    alignas(8) uint8_t bytes[32] = {};
    const WritableBlockView writable(bytes, sizeof bytes);
    const BlockView readOnly = writable;
    EXPECT_EQ(readOnly.Data(), bytes);
    EXPECT_EQ(readOnly.Size(), sizeof bytes);
    // Constness of the result follows the view's type: a const WritableBlockView still yields a
    // mutable pointer.
    static_assert(std::is_same_v<decltype(writable.At<uint32_t>(0)), uint32_t*>);
    static_assert(std::is_same_v<decltype(readOnly.At<uint32_t>(0)), const uint32_t*>);

    // Field-relative offsets: 0 is absent unless the layout never leaves one absent.
    Offset32<uint32_t>* field = writable.At<Offset32<uint32_t>>(8);
    ASSERT_NE(field, nullptr);
    field->value = 0;
    EXPECT_EQ(field->Resolve(writable, field), nullptr);
    EXPECT_EQ(field->ResolveAlways(readOnly, field), reinterpret_cast<const uint32_t*>(bytes + 8));
    // Counted from the field itself, so -8 at byte 8 lands on byte 0.
    field->value = -8;
    uint32_t* target = field->Resolve(writable, field);
    ASSERT_EQ(target, reinterpret_cast<uint32_t*>(bytes));
    *target = 7;  // the writable view hands out records the game may change
    EXPECT_EQ(*field->Resolve(readOnly, field), 7u);
    // 8 + 32 = 40 lies past the 32-byte block.
    field->value = 32;
    EXPECT_EQ(field->Resolve(readOnly, field), nullptr);

    // An empty view, and a view of no data, answer nothing.
    EXPECT_TRUE(BlockView().Empty());
    EXPECT_TRUE(BlockView(nullptr, 16).Empty());
    EXPECT_EQ(BlockView().PositionOf(bytes), -1);
    EXPECT_EQ(WritableBlockView().ResolveFrom<uint8_t>(bytes, 0), nullptr);
}

}  // namespace
