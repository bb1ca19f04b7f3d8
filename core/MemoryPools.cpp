/*
 * Hands out fixed-size blocks by pool number from one array per pool. Declarations settle a pool's
 * block size, which CreatePool copies, so a pool's classes must be declared before it is created.
 * Blocks that were freed are reused first, the last freed before the others; untouched blocks
 * follow in address order. A release frees the array at once, moves it to a retired slot, or
 * leaves a pending flag that the last Free acts on. Whenever an array is made, moved or freed,
 * IndexRanges must run, because address lookups read only that sorted index.
 */
#include "core/MemoryPools.h"

#include "platform/Debug.h"
#include "platform/Memory.h"

#include <cstring>

namespace {
// Constant-initialised, so declarations from any static initialiser find it ready; it lives
// until process exit.
constinit MemoryPoolTable g_pools;

// Clearing the lowest set bit leaves nothing only for a single-bit value: 8 & 7 is 0, but 12 & 11
// is 8. Zero needs its own test.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Free blocks link by byte offset from the pool base, so 4-byte blocks can hold the link.
std::uint32_t ReadLink(const std::byte* block) {
    std::uint32_t link;
    std::memcpy(&link, block, sizeof link);
    return link;
}
void WriteLink(std::byte* block, std::uint32_t link) { std::memcpy(block, &link, sizeof link); }
}  // namespace

bool MemoryPoolTable::ValidPool(int pool, const char* operation) const {
    if (pool >= 0 && pool < kPoolCount) return true;
    platform::DebugPrintf("MemoryPools::%s: no pool %d\n", operation, pool);
    return false;
}

bool MemoryPoolTable::DeclareSizeClass(int pool, std::uint32_t size, std::uint32_t alignment) {
    if (!ValidPool(pool, "DeclareSizeClass")) return false;
    if (!IsPowerOfTwo(alignment)) {
        platform::DebugPrintf("MemoryPools::DeclareSizeClass: pool %d alignment %u refused\n", pool,
                              alignment);
        return false;
    }
    // The table is sorted, so an equal triple turns up before the first greater entry, where the
    // scan stops with the insertion point in at. The repeat returns before the capacity check, so
    // a full table still counts it.
    int at = 0;
    for (; at < m_declarationCount; ++at) {
        const Declaration& d = m_declarations[at];
        if (d.pool == pool && d.alignment == alignment && d.size == size) {
            ++m_declarations[at].count;
            return true;
        }
        bool after = d.pool > pool || (d.pool == pool && (d.alignment > alignment ||
                                                          (d.alignment == alignment && d.size > size)));
        if (after) break;
    }
    if (m_declarationCount >= kMaxDeclarations) {
        platform::DebugPrintf("MemoryPools::DeclareSizeClass: table full (%d), pool %d size %u refused\n",
                              kMaxDeclarations, pool, size);
        return false;
    }
    for (int i = m_declarationCount; i > at; --i) m_declarations[i] = m_declarations[i - 1];
    m_declarations[at] = {size, alignment, pool, 1};
    ++m_declarationCount;
    return true;
}

// The largest size and the largest alignment may come from different declarations. A pool that
// already exists keeps the block size it was created with.
PoolBlockSize MemoryPoolTable::BlockSizeOf(int pool) const {
    std::uint32_t size = 4, alignment = 4;
    for (int i = 0; i < m_declarationCount; ++i) {
        const Declaration& d = m_declarations[i];
        if (d.pool != pool) continue;
        if (d.size > size) size = d.size;
        if (d.alignment > alignment) alignment = d.alignment;
    }
    // Rounding up keeps each block of the array aligned, not just the first: size 20 with
    // alignment 16 gives (20 + 15) / 16 * 16 = 32.
    size = (size + alignment - 1) / alignment * alignment;
    return {size, alignment};
}

int MemoryPoolTable::CreatePool(int pool, std::uint32_t blockCount) {
    if (!ValidPool(pool, "CreatePool")) return -1;
    Pool& p = m_pools[pool];
    // A pool whose release is pending still has its base, so it is refused here too.
    if (p.base) {
        platform::DebugPrintf("MemoryPools::CreatePool: pool %d already exists\n", pool);
        return -1;
    }
    PoolBlockSize block = BlockSizeOf(pool);
    // Multiplied in 64 bits so that the product cannot wrap before the limit is checked.
    std::uint64_t bytes = static_cast<std::uint64_t>(block.size) * blockCount;
    // Free-list links are 32-bit offsets.
    if (bytes > 0xFFFFFFFFu) {
        platform::DebugPrintf("MemoryPools::CreatePool: pool %d of %u blocks is too large\n", pool,
                              blockCount);
        return -1;
    }
    // With zero blocks one block's worth of memory is still requested, so the pool exists with a
    // base to free, while Alloc reports it exhausted.
    void* memory = platform::AlignedAlloc(bytes ? bytes : block.size, block.alignment);
    if (!memory) {
        platform::DebugPrintf("MemoryPools::CreatePool: allocation of pool %d failed\n", pool);
        return -1;
    }
    // No free list is built in advance: next starts at the first block and freeCount at 0, so
    // Alloc walks through the untouched blocks.
    p = {static_cast<std::byte*>(memory), static_cast<std::byte*>(memory), 0, block.size, blockCount,
         0, false};
    IndexRanges();
    return 0;
}

void* MemoryPoolTable::Alloc(int pool) {
    if (!ValidPool(pool, "Alloc")) return nullptr;
    Pool& p = m_pools[pool];
    if (!p.base || p.releasePending) {
        platform::DebugPrintf("MemoryPools::Alloc: pool %d does not exist\n", pool);
        return nullptr;
    }
    // freeCount decides how next is read: above 0 it is a freed block holding a link, at 0 the
    // first untouched block. The oldest link leads back to the untouched part. With 16-byte blocks
    // and two taken, next is at offset 32; freeing the first stores 32 in it, and the next Alloc
    // returns offset 0 and restores 32.
    std::byte* block = p.next;
    if (p.freeCount > 0) {
        p.next = p.base + ReadLink(block);
        --p.freeCount;
    } else {
        if (block >= p.base + static_cast<std::size_t>(p.blockSize) * p.blockCount) {
            platform::DebugPrintf("MemoryPools::Alloc: pool %d exhausted (%u blocks)\n", pool,
                                  p.blockCount);
            return nullptr;
        }
        p.next = block + p.blockSize;
    }
    ++p.inUse;
    return block;
}

void MemoryPoolTable::Free(int pool, const void* address) {
    if (!ValidPool(pool, "Free")) return;
    Pool& p = m_pools[pool];
    const std::byte* at = static_cast<const std::byte*>(address);
    std::size_t bytes = static_cast<std::size_t>(p.blockSize) * p.blockCount;
    // An address outside the current array may still belong to an array this pool released
    // earlier, so the retired ones are tried before the call is refused.
    if (!p.base || at < p.base || at >= p.base + bytes) {
        Retired* retired = FindRetired(address);
        if (retired && retired->pool == pool) {
            // Blocks of a retired array are only counted: nothing allocates from it again.
            if (--retired->inUse == 0) {
                platform::AlignedFree(retired->base);
                *retired = {};
                // The slot must be cleared before the rebuild, or the freed array would stay in
                // the index and later lookups would match it.
                IndexRanges();
            }
            return;
        }
        platform::DebugPrintf("MemoryPools::Free: address is not in pool %d\n", pool);
        return;
    }
    // inUse is unsigned, so counting down from 0 would wrap.
    if (p.inUse == 0) {
        platform::DebugPrintf("MemoryPools::Free: pool %d has no block in use\n", pool);
        return;
    }
    // The division rounds down to the block's start, since a pointer to a base sub-object can lie
    // inside the block: with 32-byte blocks, an address 70 bytes in gives offset 64.
    std::size_t offset = static_cast<std::size_t>(at - p.base) / p.blockSize * p.blockSize;
    std::byte* block = p.base + offset;
    WriteLink(block, static_cast<std::uint32_t>(p.next - p.base));
    p.next = block;
    ++p.freeCount;
    --p.inUse;
    if (p.releasePending && p.inUse == 0) ReleaseNow(pool);
}

int MemoryPoolTable::FindPool(const void* address) const {
    const Range* range = FindRange(address);
    return range ? range->pool : kNoPool;
}

MemoryPoolTable::Retired* MemoryPoolTable::FindRetired(const void* address) {
    const Range* range = FindRange(address);
    return range && range->retired >= 0 ? &m_retired[range->retired] : nullptr;
}

const MemoryPoolTable::Range* MemoryPoolTable::FindRange(const void* address) const {
    const std::byte* at = static_cast<const std::byte*>(address);
    // The last range beginning at or before the address is the only one that can hold it.
    int lo = 0, hi = m_rangeCount;
    // Ranges below lo begin at or before the address, and ranges from hi on begin after it. The
    // loop ends with lo just past the only candidate, or at 0 when the address precedes them all.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (m_ranges[mid].begin <= at) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return nullptr;
    const Range& range = m_ranges[lo - 1];
    return at < range.end ? &range : nullptr;
}

// An insertion sort from scratch; m_ranges has room for every pool and retired slot together.
// Empty slots and arrays of zero blocks get no range.
void MemoryPoolTable::IndexRanges() {
    m_rangeCount = 0;
    auto insert = [this](const std::byte* begin, std::size_t bytes, int pool, int retired) {
        if (!begin || bytes == 0) return;
        int at = m_rangeCount++;
        for (; at > 0 && m_ranges[at - 1].begin > begin; --at) m_ranges[at] = m_ranges[at - 1];
        m_ranges[at] = {begin, begin + bytes, pool, retired};
    };
    for (int i = 0; i < kPoolCount; ++i)
        insert(m_pools[i].base, static_cast<std::size_t>(m_pools[i].blockSize) * m_pools[i].blockCount, i, -1);
    for (int i = 0; i < kMaxRetired; ++i) insert(m_retired[i].base, m_retired[i].bytes, m_retired[i].pool, i);
}

// Moves ownership of the array into the first free slot, then clears the pool so that CreatePool
// can succeed at once. The free list is dropped; only the count of blocks in use matters from
// here. False means no slot was free and nothing changed.
bool MemoryPoolTable::Retire(int pool) {
    for (Retired& r : m_retired) {
        if (r.base) continue;
        const Pool& p = m_pools[pool];
        r = {p.base, static_cast<std::size_t>(p.blockSize) * p.blockCount, pool, p.inUse};
        m_pools[pool] = {};
        IndexRanges();
        return true;
    }
    return false;
}

void MemoryPoolTable::ReleasePool(int pool) {
    if (!ValidPool(pool, "ReleasePool")) return;
    Pool& p = m_pools[pool];
    if (!p.base) return;
    if (p.releasePending) return;
    if (p.inUse > 0) {
        platform::DebugPrintf("MemoryPools::ReleasePool: pool %d still has %u blocks in use; "
                              "released when they are freed\n",
                              pool, p.inUse);
        if (!Retire(pool)) {
            platform::DebugPrintf("MemoryPools::ReleasePool: %d released arrays still in use; pool %d "
                                  "cannot be created again until its blocks are freed\n",
                                  kMaxRetired, pool);
            // The array stays with the pool: Alloc refuses from now on, and the Free that brings
            // inUse to 0 calls ReleaseNow.
            p.releasePending = true;
        }
        return;
    }
    ReleaseNow(pool);
}

void MemoryPoolTable::ReleaseNow(int pool) {
    platform::AlignedFree(m_pools[pool].base);
    m_pools[pool] = {};
    IndexRanges();
}

std::uint32_t MemoryPoolTable::BlocksInUse(int pool) const {
    return pool >= 0 && pool < kPoolCount ? m_pools[pool].inUse : 0;
}
// A pool can be released and created repeatedly, so several retired arrays may carry its number;
// their counts are summed.
std::uint32_t MemoryPoolTable::RetiredBlocksInUse(int pool) const {
    std::uint32_t inUse = 0;
    for (const Retired& r : m_retired)
        if (r.base && r.pool == pool) inUse += r.inUse;
    return inUse;
}
// Counts returned blocks only; untouched blocks are not included.
std::uint32_t MemoryPoolTable::FreeListLength(int pool) const {
    return pool >= 0 && pool < kPoolCount ? m_pools[pool].freeCount : 0;
}
bool MemoryPoolTable::Exists(int pool) const {
    return pool >= 0 && pool < kPoolCount && m_pools[pool].base && !m_pools[pool].releasePending;
}

bool MemoryPools::DeclareSizeClass(int pool, std::uint32_t size, std::uint32_t alignment) {
    return g_pools.DeclareSizeClass(pool, size, alignment);
}
PoolBlockSize MemoryPools::BlockSizeOf(int pool) { return g_pools.BlockSizeOf(pool); }
int MemoryPools::CreatePool(int pool, std::uint32_t blockCount) {
    return g_pools.CreatePool(pool, blockCount);
}
void* MemoryPools::Alloc(int pool) { return g_pools.Alloc(pool); }
void MemoryPools::Free(int pool, const void* address) { g_pools.Free(pool, address); }
int MemoryPools::FindPool(const void* address) { return g_pools.FindPool(address); }
void MemoryPools::ReleasePool(int pool) { g_pools.ReleasePool(pool); }
MemoryPoolTable& MemoryPools::Table() { return g_pools; }

// The explicit template argument selects the template; a plain call would choose this overload
// again and recurse without end.
void DestroyPooled(RootObject* object) { DestroyPooled<RootObject>(object); }
