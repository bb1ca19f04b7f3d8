#pragma once
// Fixed-block memory pools for the high-volume object families (animation, AI drivers,
// pursuit records, small script nodes, weapons) and the pool-aware destroy.
// A pooled class declares its size class from its static initialiser beside its
// registration (alignment: alignof of the class); the subsystem owning the family creates
// the pool with a fixed block count and releases it when it ends. Main thread only.
#include "core/Factory.h"
#include "core/RootObject.h"

#include <cstddef>
#include <cstdint>

// Block size and alignment of a pool, from its declarations.
struct PoolBlockSize {
    std::uint32_t size;
    std::uint32_t alignment;
};

// The pool descriptors and the size-class declarations. The game uses the one table behind
// MemoryPools; a separate table serves tests that must fill it.
class MemoryPoolTable {
public:
    static constexpr int kPoolCount = 20;
    // What FindPool answers for an address in no pool.
    static constexpr int kNoPool = kPoolCount;
    static constexpr int kMaxDeclarations = 128;
    // Block arrays released while blocks were still in use, kept until their last block returns.
    static constexpr int kMaxRetired = 32;

    // Counts the triple once more, or inserts it sorted by pool, alignment, size. A full table
    // or a bad pool or alignment refuses with a debug message.
    bool DeclareSizeClass(int pool, std::uint32_t size, std::uint32_t alignment);
    // Alignment: the largest declared, at least 4; size: the largest declared, at least 4,
    // rounded up to the alignment.
    PoolBlockSize BlockSizeOf(int pool) const;
    // Allocates the block array; 0 on success, -1 (with a debug message) when the pool
    // already exists, the number is bad or the allocation fails. A released pool whose old
    // array still has blocks in use may be created again at once.
    int CreatePool(int pool, std::uint32_t blockCount);
    // Pops the free list or takes the next never-used block; null with a debug message when
    // every block is in use or the pool does not exist. The block is uninitialised.
    void* Alloc(int pool);
    // Returns the block holding address (any address inside it) to the front of the free list;
    // a block of a released array is counted off, and the array freed with its last block.
    void Free(int pool, const void* address);
    // First pool whose block array, current or released with blocks in use, holds address;
    // kNoPool when none does.
    int FindPool(const void* address) const;
    // Frees the block array. With blocks still in use the array is retired instead (debug
    // message) and freed when the last of them is freed, so live objects never point into freed
    // memory while the pool can be created anew. With every retired slot taken the release
    // waits on the pool itself, which cannot be created again until then.
    void ReleasePool(int pool);

    // Blocks in use in the pool's current array.
    std::uint32_t BlocksInUse(int pool) const;
    // Blocks still in use in the pool's released arrays.
    std::uint32_t RetiredBlocksInUse(int pool) const;
    std::uint32_t FreeListLength(int pool) const;
    bool Exists(int pool) const;
    int DeclarationCount() const { return m_declarationCount; }

private:
    struct Pool {
        std::byte* base;
        std::byte* next;  // head of the free list, else the first never-used block
        std::uint32_t freeCount;
        std::uint32_t blockSize;
        std::uint32_t blockCount;
        std::uint32_t inUse;
        bool releasePending;
    };
    struct Retired {
        std::byte* base;  // null: slot free
        std::size_t bytes;
        std::int32_t pool;
        std::uint32_t inUse;
    };
    struct Declaration {
        std::uint32_t size;
        std::uint32_t alignment;
        std::int32_t pool;
        std::uint32_t count;
    };

    // A block array in use, current or retired, by address; the arrays never overlap.
    struct Range {
        const std::byte* begin;
        const std::byte* end;
        std::int32_t pool;
        std::int32_t retired;  // index in m_retired, -1 for the pool's current array
    };

    bool ValidPool(int pool, const char* operation) const;
    void ReleaseNow(int pool);
    bool Retire(int pool);
    Retired* FindRetired(const void* address);
    // Rebuilds m_ranges after an array is made, retired or freed.
    void IndexRanges();
    // The array holding address by a binary search over m_ranges, or null: a destroy asks this
    // for every object, pooled or not.
    const Range* FindRange(const void* address) const;

    Pool m_pools[kPoolCount] = {};
    Retired m_retired[kMaxRetired] = {};
    // Sorted by begin.
    Range m_ranges[kPoolCount + kMaxRetired] = {};
    int m_rangeCount = 0;
    Declaration m_declarations[kMaxDeclarations] = {};
    int m_declarationCount = 0;
};

// The game's pools.
class MemoryPools {
public:
    static bool DeclareSizeClass(int pool, std::uint32_t size, std::uint32_t alignment);
    static PoolBlockSize BlockSizeOf(int pool);
    static int CreatePool(int pool, std::uint32_t blockCount);
    static void* Alloc(int pool);
    static void Free(int pool, const void* address);
    static int FindPool(const void* address);
    static void ReleasePool(int pool);
    static MemoryPoolTable& Table();
};

// Destroys an object whether it lives in a pool or on the heap: a pooled object has its
// destructor run and its block returned; otherwise the ordinary delete runs. Works through
// any base with a virtual destructor (interface sub-objects included).
template <class T>
void DestroyPooled(T* object) {
    if (!object) return;
    int pool = MemoryPools::FindPool(object);
    if (pool != MemoryPoolTable::kNoPool) {
        object->~T();
        MemoryPools::Free(pool, object);
    } else {
        delete object;
    }
}

void DestroyPooled(RootObject* object);

// Declares a size class from a static initialiser, e.g.
//   VELKOR_DECLARE_POOLED(Weapon, 17);
#define VELKOR_DECLARE_POOLED(type, pool)                                                 \
    static const bool VELKOR_CONCAT(g_pooledClass_, __COUNTER__) [[maybe_unused]] =       \
        MemoryPools::DeclareSizeClass((pool), sizeof(type), alignof(type))
