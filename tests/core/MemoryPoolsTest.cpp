/*
 * Exercises a table of numbered pools that hand out fixed-size blocks. A pool's life runs from
 * declaring sizes, through creating it and taking and freeing blocks, to releasing it; a release
 * with blocks still out keeps the old array alive as retired until they return. Most tests build
 * their own MemoryPoolTable, so they share no pools, while the last one uses the program-wide
 * MemoryPools and hands pool 18 back at its end. The debug log is shared, so tests clear it before
 * the step whose message they check.
 */
#include <gtest/gtest.h>

#include "core/MemoryPools.h"
#include "platform/Debug.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Searches the whole log gathered so far, so a message left from an earlier step would also match
// unless the log was cleared first.
bool PoolLogged(const char* text) {
    return platform::headless::DebugLog().find(text) != std::string::npos;
}

TEST(MemoryPools, BlockSizeFromDeclarations) {
    MemoryPoolTable table;
    EXPECT_EQ(table.BlockSizeOf(3).size, 4u);  // no declarations
    EXPECT_EQ(table.BlockSizeOf(3).alignment, 4u);

    ASSERT_TRUE(table.DeclareSizeClass(6, 736, 16));
    ASSERT_TRUE(table.DeclareSizeClass(6, 704, 16));
    ASSERT_TRUE(table.DeclareSizeClass(6, 704, 16));  // same triple: counted, not added
    EXPECT_EQ(table.DeclarationCount(), 2);
    PoolBlockSize six = table.BlockSizeOf(6);
    // The larger of 736 and 704 wins, and 736 is already 46 x 16, so nothing is added by rounding.
    EXPECT_EQ(six.size, 736u);
    EXPECT_EQ(six.alignment, 16u);

    // Largest size rounded up to the largest alignment, which may come from another class.
    ASSERT_TRUE(table.DeclareSizeClass(14, 70, 4));
    ASSERT_TRUE(table.DeclareSizeClass(14, 20, 8));
    EXPECT_EQ(table.BlockSizeOf(14).size, 72u);
    EXPECT_EQ(table.BlockSizeOf(14).alignment, 8u);

    ASSERT_EQ(table.CreatePool(6, 3), 0);
    void* blocks[3];
    for (void*& block : blocks) {
        block = table.Alloc(6);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    }
    // A new pool hands out its blocks in ascending order without gaps, so the third starts 1472
    // bytes after the first.
    EXPECT_EQ(static_cast<std::byte*>(blocks[2]) - static_cast<std::byte*>(blocks[0]), 2 * 736);
    for (void* block : blocks) table.Free(6, block);
    table.ReleasePool(6);
}

TEST(MemoryPools, FreeListOrderAndBlockRounding) {
    MemoryPoolTable table;
    table.DeclareSizeClass(2, 24, 8);
    ASSERT_EQ(table.CreatePool(2, 4), 0);
    auto* a = static_cast<std::byte*>(table.Alloc(2));
    auto* b = static_cast<std::byte*>(table.Alloc(2));
    ASSERT_EQ(b, a + 24);
    table.Free(2, a);
    // b + 13 is byte 37 of the array, which falls in the second block (bytes 24 to 47).
    table.Free(2, b + 13);  // inside b: frees b
    EXPECT_EQ(table.FreeListLength(2), 2u);
    EXPECT_EQ(table.BlocksInUse(2), 0u);
    // The free list is last in, first out: b was freed after a and comes back first. Never-used
    // blocks are taken only once the list is empty.
    EXPECT_EQ(table.Alloc(2), b);
    EXPECT_EQ(table.Alloc(2), a);
    EXPECT_EQ(table.Alloc(2), a + 48);  // the first never-used block
    EXPECT_EQ(table.BlocksInUse(2), 3u);
    // Four blocks of 24 bytes make 96, so offset 95 is the last byte inside the array.
    EXPECT_EQ(table.FindPool(a + 95), 2);
    EXPECT_EQ(table.FindPool(a + 96), MemoryPoolTable::kNoPool);  // end excluded
    for (std::byte* p : {a, b, a + 48}) table.Free(2, p);
    table.ReleasePool(2);
    EXPECT_FALSE(table.Exists(2));
    EXPECT_EQ(table.FindPool(a), MemoryPoolTable::kNoPool);
}

TEST(MemoryPools, SmallestBlocksHoldTheFreeLink) {
    MemoryPoolTable table;
    // A 4-byte block is smaller than a 64-bit pointer, so the link to the next free block has to
    // fit in 4 bytes. If a link spilled into its neighbour, the reverse order checked below would
    // break.
    ASSERT_EQ(table.CreatePool(5, 3), 0);  // undeclared: 4-byte blocks
    void* blocks[3];
    for (void*& p : blocks) p = table.Alloc(5);
    for (void* p : blocks) table.Free(5, p);
    EXPECT_EQ(table.Alloc(5), blocks[2]);
    EXPECT_EQ(table.Alloc(5), blocks[1]);
    EXPECT_EQ(table.Alloc(5), blocks[0]);
    for (void* p : blocks) table.Free(5, p);
    table.ReleasePool(5);
}

TEST(MemoryPools, RefusalsInsteadOfOverruns) {
    MemoryPoolTable table;
    platform::headless::ClearDebugLog();
    ASSERT_EQ(table.CreatePool(1, 2), 0);
    EXPECT_EQ(table.CreatePool(1, 2), -1);  // exists already
    // 20 is one past the highest pool number; the last test also sees it as FindPool's answer for
    // an address in no pool.
    EXPECT_EQ(table.CreatePool(20, 2), -1);
    void* a = table.Alloc(1);
    void* b = table.Alloc(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(table.Alloc(1), nullptr);
    EXPECT_TRUE(PoolLogged("pool 1 exhausted"));
    EXPECT_EQ(table.Alloc(7), nullptr);  // never created

    // Releasing with blocks in use: the blocks stay valid until the last one is freed.
    platform::headless::ClearDebugLog();
    table.ReleasePool(1);
    EXPECT_TRUE(PoolLogged("still has 2 blocks in use"));
    EXPECT_FALSE(table.Exists(1));
    EXPECT_EQ(table.Alloc(1), nullptr);
    EXPECT_EQ(table.FindPool(b), 1);
    table.Free(1, a);
    EXPECT_EQ(table.FindPool(b), 1);
    table.Free(1, b);
    EXPECT_EQ(table.FindPool(b), MemoryPoolTable::kNoPool);
    EXPECT_EQ(table.CreatePool(1, 1), 0);  // can be created again
    int outside = 0;
    platform::headless::ClearDebugLog();
    table.Free(1, &outside);
    EXPECT_TRUE(PoolLogged("not in pool 1"));
    table.ReleasePool(1);
}

// A pool is released and created once per mission; one straggling object must not make every
// later pooled create fail.
TEST(MemoryPools, ReleasedWithALiveBlockCreatesAgainAtOnce) {
    MemoryPoolTable table;
    ASSERT_EQ(table.CreatePool(3, 2), 0);
    void* old = table.Alloc(3);
    void* returned = table.Alloc(3);
    table.Free(3, returned);
    table.ReleasePool(3);
    // Only old counts, because returned went back before the release.
    EXPECT_EQ(table.RetiredBlocksInUse(3), 1u);

    ASSERT_EQ(table.CreatePool(3, 2), 0);
    void* fresh = table.Alloc(3);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(table.FindPool(old), 3);
    EXPECT_EQ(table.FindPool(fresh), 3);
    EXPECT_EQ(table.FindPool(static_cast<char*>(old) + 2), 3);  // inside the block

    // Both arrays go by pool number 3, so Free has to tell from the address that old belongs to
    // the retired one. Charging it to the new array would drop the count of 1 checked below.
    table.Free(3, old);
    EXPECT_EQ(table.RetiredBlocksInUse(3), 0u);
    EXPECT_EQ(table.FindPool(old), MemoryPoolTable::kNoPool);  // the old array is gone
    EXPECT_EQ(table.BlocksInUse(3), 1u);
    table.Free(3, fresh);
    EXPECT_EQ(table.BlocksInUse(3), 0u);
    EXPECT_EQ(table.Alloc(3), fresh);  // the new array's free list is intact
    table.Free(3, fresh);

    // Twice in a row, each time with a straggler: both old arrays stay until their blocks return.
    void* a = table.Alloc(3);
    table.ReleasePool(3);
    ASSERT_EQ(table.CreatePool(3, 1), 0);
    void* b = table.Alloc(3);
    table.ReleasePool(3);
    ASSERT_EQ(table.CreatePool(3, 1), 0);
    EXPECT_EQ(table.RetiredBlocksInUse(3), 2u);
    EXPECT_EQ(table.FindPool(a), 3);
    EXPECT_EQ(table.FindPool(b), 3);
    // b's array was retired last but is emptied first, so retired arrays may go in any order.
    table.Free(3, b);
    table.Free(3, a);
    EXPECT_EQ(table.RetiredBlocksInUse(3), 0u);
    table.ReleasePool(3);
    EXPECT_FALSE(table.Exists(3));
}

TEST(MemoryPools, WithEveryRetiredSlotTakenTheReleaseWaits) {
    MemoryPoolTable table;
    std::vector<void*> stragglers;
    // Each round leaves one block out, so each release uses up one retired slot until none is
    // left.
    for (int i = 0; i < MemoryPoolTable::kMaxRetired; ++i) {
        ASSERT_EQ(table.CreatePool(4, 1), 0);
        stragglers.push_back(table.Alloc(4));
        table.ReleasePool(4);
    }
    ASSERT_EQ(table.CreatePool(4, 1), 0);
    void* last = table.Alloc(4);
    platform::headless::ClearDebugLog();
    table.ReleasePool(4);
    EXPECT_TRUE(PoolLogged("cannot be created again"));
    EXPECT_EQ(table.CreatePool(4, 1), -1);
    EXPECT_EQ(table.FindPool(last), 4);
    // Returning the last block completes the waiting release, so the pool can be created again
    // although the retired slots are all still taken.
    table.Free(4, last);
    EXPECT_EQ(table.CreatePool(4, 1), 0);
    for (void* block : stragglers) table.Free(4, block);
    EXPECT_EQ(table.RetiredBlocksInUse(4), 0u);
    table.ReleasePool(4);
}

// FindPool against a plain walk over the arrays known to hold blocks: every pool made, some
// released with blocks in use (retired) and made again, one retired array then freed.
TEST(MemoryPools, FindPoolAnswersForEveryArrayEdge) {
    MemoryPoolTable table;
    struct Array {
        const char* begin;
        std::size_t bytes;
        int pool;
    };
    std::vector<Array> arrays;
    char* current[MemoryPoolTable::kPoolCount] = {};
    // The first block of a new pool is the start of its array, so one Alloc gives the begin
    // address for the reference list. It also stays in use, which makes a later release retire the
    // array.
    auto make = [&](int pool, std::uint32_t blocks) {
        EXPECT_EQ(table.CreatePool(pool, blocks), 0);
        const std::uint32_t size = table.BlockSizeOf(pool).size;
        current[pool] = static_cast<char*>(table.Alloc(pool));
        arrays.push_back({current[pool], std::size_t(size) * blocks, pool});
    };
    for (int pool = 0; pool < MemoryPoolTable::kPoolCount; ++pool) {
        // Sizes run from 8 to 152 in multiples of 8, so no rounding applies. Pool 5, for example,
        // gets 128-byte blocks and 1 + 185 = 186 of them; pool 9 gets 1 + 333 % 300 = 34.
        ASSERT_TRUE(table.DeclareSizeClass(pool, 8u + 24u * std::uint32_t(pool % 7), 8));
        make(pool, 1u + std::uint32_t(pool) * 37u % 300u);
    }
    // Pools 2, 5 and 9 retired with their first block in use, then made again.
    std::vector<char*> stragglers;
    for (int pool : {2, 5, 9}) {
        // This has to run before make, which adds a second array for the same pool and overwrites
        // current[pool]. Stragglers 0, 1 and 2 therefore belong to pools 2, 5 and 9.
        for (const Array& a : arrays)
            if (a.pool == pool) stragglers.push_back(const_cast<char*>(a.begin));
        table.ReleasePool(pool);
        make(pool, 50);
    }
    // The retired array of pool 5 goes with its last block.
    table.Free(5, stragglers[1]);
    // Dropped from the reference list too, so that no probe is built from memory the table has
    // given up.
    std::erase_if(arrays, [&](const Array& a) { return a.begin == stragglers[1]; });

    auto expected = [&](const char* at) {
        for (const Array& a : arrays)
            if (at >= a.begin && at < a.begin + a.bytes) return a.pool;
        return int(MemoryPoolTable::kNoPool);
    };
    std::vector<char> heap(64);
    std::vector<const char*> probes = {heap.data(), heap.data() + 63, nullptr};
    // The addresses just before and just after an array may belong to a neighbouring one, so the
    // expected answer comes from the walk and is not assumed to be kNoPool.
    for (const Array& a : arrays)
        for (const char* at : {a.begin - 1, a.begin, a.begin + a.bytes / 2, a.begin + a.bytes - 1, a.begin + a.bytes})
            probes.push_back(at);
    for (const char* at : probes) EXPECT_EQ(table.FindPool(at), expected(at)) << static_cast<const void*>(at);
    EXPECT_EQ(table.RetiredBlocksInUse(2), 1u);
    EXPECT_EQ(table.RetiredBlocksInUse(5), 0u);
    table.Free(2, stragglers[0]);
    table.Free(9, stragglers[2]);
    for (int pool = 0; pool < MemoryPoolTable::kPoolCount; ++pool) {
        table.Free(pool, current[pool]);
        table.ReleasePool(pool);
    }
}

TEST(MemoryPools, DeclarationTableCapacity) {
    MemoryPoolTable table;
    // The size grows with i, so no triple repeats and each declaration takes a slot of its own.
    for (int i = 0; i < MemoryPoolTable::kMaxDeclarations; ++i)
        ASSERT_TRUE(table.DeclareSizeClass(i % 20, 4u * (i + 1), 4));
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(table.DeclareSizeClass(3, 9999, 4));
    EXPECT_TRUE(PoolLogged("table full"));
    EXPECT_TRUE(table.DeclareSizeClass(0, 4, 4));  // an existing triple still counts
    EXPECT_EQ(table.DeclarationCount(), MemoryPoolTable::kMaxDeclarations);
    EXPECT_FALSE(table.DeclareSizeClass(0, 8, 3));  // not a power of two
    EXPECT_FALSE(table.DeclareSizeClass(-1, 8, 4));
}

// Pooled and heap objects through one destroy, also through an interface sub-object.
int g_poolDestroyed = 0;
class Countable {
public:
    virtual ~Countable() { ++g_poolDestroyed; }
};
// Countable is the second base, so a Countable pointer to this object points past the start of its
// block.
class Pooled final : public RootObject, public Countable {
public:
    char payload[40] = {};
};

TEST(MemoryPools, PoolAwareDestroy) {
    g_poolDestroyed = 0;
    RootObject* heap = new Pooled();
    EXPECT_EQ(MemoryPools::FindPool(heap), 20);
    DestroyPooled(heap);
    EXPECT_EQ(g_poolDestroyed, 1);
    // A null pointer is accepted and destroys nothing; the final count of 3 is one heap object
    // plus two pooled ones.
    DestroyPooled(static_cast<RootObject*>(nullptr));

    // The declaration has to come before CreatePool, since an undeclared pool gets 4-byte blocks,
    // far too small for a Pooled.
    ASSERT_TRUE(MemoryPools::DeclareSizeClass(18, sizeof(Pooled), alignof(Pooled)));
    ASSERT_EQ(MemoryPools::CreatePool(18, 2), 0);
    Pooled* first = new (MemoryPools::Alloc(18)) Pooled();
    Pooled* second = new (MemoryPools::Alloc(18)) Pooled();
    EXPECT_EQ(MemoryPools::FindPool(first), 18);
    DestroyPooled(static_cast<RootObject*>(first));
    Countable* sub = second;  // not at the block start
    ASSERT_NE(static_cast<void*>(sub), static_cast<void*>(second));
    DestroyPooled(sub);
    EXPECT_EQ(g_poolDestroyed, 3);
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(18), 0u);
    // second was freed last, so getting its exact address back shows that the destroy through sub
    // returned the whole block, not the inner address.
    EXPECT_EQ(MemoryPools::Alloc(18), second);
    // No object was constructed in this block, so it goes back with Free and not with
    // DestroyPooled, which would run a destructor.
    MemoryPools::Free(18, second);
    MemoryPools::ReleasePool(18);
    EXPECT_EQ(MemoryPools::FindPool(second), 20);
}

}  // namespace
