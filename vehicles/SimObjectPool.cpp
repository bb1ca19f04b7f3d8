/*
 * Hands out raw slots from preallocated storages and constructs objects in them by type id. Types
 * first register a size and constructor in a static table; MakePools then fixes each pool's slot
 * size from that table, so registration has to come before it. Creation looks up the type's pool,
 * marks a free slot and runs the constructor there, and Release turns an address back into a slot
 * and clears the mark. Both work on the shared g_pools and give up when it is null.
 */
#include "vehicles/SimObjectPool.h"

#include <new>

#include "platform/Debug.h"

namespace {

constexpr int32_t kFirstTypeId = 129;
constexpr int32_t kLastTypeId = 297;
constexpr int32_t kTypeCount = kLastTypeId - kFirstTypeId + 1;

struct TypeEntry {
    uint32_t size;
    SimObjectConstructor construct;
};

// Registrations live for the whole process, beside the pools' singleton.
TypeEntry& TypeAt(int32_t typeId) {
    // Local to the function so that the table is ready whichever translation unit's static
    // initialiser registers first. The index below is unchecked: the id must lie in 129 to 297,
    // which a non-negative PoolOf answer ensures.
    static TypeEntry entries[kTypeCount] = {};
    return entries[typeId - kFirstTypeId];
}

struct PoolRecord {
    std::byte* storage;
    uint8_t inUse[SimObjectPool::kMaxSlots];
    uint32_t slotSize;
    uint32_t storageSize;
};

struct Pools {
    PoolRecord pools[SimObjectPool::kPoolCount];
};

Pools* g_pools = nullptr;

constexpr std::align_val_t kStorageAlignment{16};

void MakePool(PoolRecord& pool, int32_t poolIndex) {
    uint32_t slotSize = 0;
    // The largest registered size wins: types of 80 and 100 bytes give slots of 100. A type
    // registered after this point does not widen them.
    for (int32_t id = kFirstTypeId; id <= kLastTypeId; ++id)
        if (SimObjectPool::PoolOf(id) == poolIndex && TypeAt(id).size > slotSize) slotSize = TypeAt(id).size;
    const uint32_t n = static_cast<uint32_t>(SimObjectPool::kSlotCounts[poolIndex]);
    // Adding one block leaves spare bytes past the last slot: 14 slots of 100 bytes need 1400, and
    // 1400 / 16 + 1 = 88 blocks give 1408.
    pool.storageSize = (slotSize * n / 16 + 1) * 16;
    pool.storage = static_cast<std::byte*>(::operator new(pool.storageSize, kStorageAlignment, std::nothrow));
    for (uint8_t& used : pool.inUse) used = 0;
    pool.slotSize = slotSize;
    if (!pool.storage) platform::DebugPrintf("SimObjectPool: no storage for pool %d\n", poolIndex);
}

void FreePool(PoolRecord& pool) {
    // Storage from the aligned operator new has to go back through the matching aligned delete. No
    // destructors run here, so objects in the slots must have been destroyed before.
    if (pool.storage) ::operator delete(pool.storage, kStorageAlignment);
    pool.storage = nullptr;
    pool.storageSize = 0;
}

void* TakeSlot(PoolRecord& pool, int32_t poolIndex) {
    if (!pool.storage || pool.slotSize == 0) return nullptr;
    // The lowest free slot is taken and marked before its constructor runs, so a Create nested in
    // that constructor gets another slot.
    for (int32_t i = 0; i < SimObjectPool::kSlotCounts[poolIndex]; ++i) {
        if (pool.inUse[i]) continue;
        pool.inUse[i] = 1;
        return pool.storage + static_cast<size_t>(i) * pool.slotSize;
    }
    return nullptr;
}

// Slot index of the address in the pool, or -1.
int32_t SlotOf(const PoolRecord& pool, int32_t poolIndex, const void* object) {
    if (!pool.storage || pool.slotSize == 0) return -1;
    const std::byte* p = static_cast<const std::byte*>(object);
    if (p < pool.storage || p > pool.storage + pool.storageSize) return -1;
    // The division maps an address anywhere inside a slot to its index: offset 250 with slots of
    // 100 bytes gives 2. Spare bytes past the last slot give at least the slot count and are
    // refused below.
    const size_t slot = static_cast<size_t>(p - pool.storage) / pool.slotSize;
    if (slot >= static_cast<size_t>(SimObjectPool::kSlotCounts[poolIndex])) return -1;
    return static_cast<int32_t>(slot);
}

}  // namespace

SimObjectConstructor SimObjectPool::RegisterType(ObjectId id, uint32_t size, SimObjectConstructor construct) {
    const int32_t typeId = static_cast<int32_t>(id);
    if (PoolOf(typeId) < 0) {
        platform::DebugPrintf("SimObjectPool: type %d belongs to no pool\n", typeId);
        return nullptr;
    }
    TypeEntry& entry = TypeAt(typeId);
    SimObjectConstructor previous = entry.construct;
    // A null constructor withdraws the type: its size no longer counts when pools are made, and
    // CreateByType refuses it.
    entry.size = construct ? size : 0;
    entry.construct = construct;
    return previous;
}

uint32_t SimObjectPool::TypeSize(int32_t typeId) { return PoolOf(typeId) < 0 ? 0 : TypeAt(typeId).size; }

int32_t SimObjectPool::PoolOf(int32_t typeId) {
    switch (typeId) {
        case 279: case 280: case 281: case 293: case 294:
            return kCoreVehicles;
        case 287: case 288: case 289: case 290: case 291: case 292: case 295: case 296: case 297:
            return kVariants;
        case 129: case 130: case 277: case 278: case 283:
            return kDynamicsModels;
        case 284: case 285:
            return kBodies;
        case 286:
            return kAccessors;
        default:
            return -1;
    }
}

void SimObjectPool::MakePools() {
    if (g_pools) return;
    g_pools = new Pools{};
    for (int32_t p = 0; p < kPoolCount; ++p) MakePool(g_pools->pools[p], p);
}

void SimObjectPool::DestroyPools() {
    if (!g_pools) return;
    for (int32_t p = kPoolCount - 1; p >= 0; --p) FreePool(g_pools->pools[p]);
    delete g_pools;
    g_pools = nullptr;
}

bool SimObjectPool::Exists() { return g_pools != nullptr; }

RootObject* SimObjectPool::Create(int32_t typeId) {
    if (!g_pools) return nullptr;
    return CreateByType(typeId);
}

RootObject* SimObjectPool::CreateByType(int32_t typeId) {
    if (!g_pools) return nullptr;
    const int32_t pool = PoolOf(typeId);
    if (pool < 0) return nullptr;
    const TypeEntry& entry = TypeAt(typeId);
    if (!entry.construct) return nullptr;
    // Every variant wraps a core vehicle taken from the core pool.
    if (pool == kVariants && CorePoolFull()) return nullptr;
    void* slot = TakeSlot(g_pools->pools[pool], pool);
    if (!slot) return nullptr;
    return entry.construct(slot);
}

void SimObjectPool::Release(const void* object) {
    if (!g_pools || !object) return;
    for (int32_t p = 0; p < kPoolCount; ++p) {
        PoolRecord& pool = g_pools->pools[p];
        const int32_t slot = SlotOf(pool, p, object);
        if (slot < 0) continue;
        // Storages do not overlap, so the first pool that matches is the only one.
        pool.inUse[slot] = 0;
        return;
    }
}

bool SimObjectPool::Holds(const void* object) {
    if (!g_pools || !object) return false;
    for (int32_t p = 0; p < kPoolCount; ++p)
        if (SlotOf(g_pools->pools[p], p, object) >= 0) return true;
    return false;
}

bool SimObjectPool::CorePoolFull() {
    // A core pool without storage counts as full, so a variant is refused before it takes a slot.
    if (!g_pools || !g_pools->pools[kCoreVehicles].storage) return true;
    return SlotsInUse(kCoreVehicles) >= kSlotCounts[kCoreVehicles];
}

uint32_t SimObjectPool::SlotSize(int32_t pool) { return g_pools ? g_pools->pools[pool].slotSize : 0; }
uint32_t SimObjectPool::StorageSize(int32_t pool) { return g_pools ? g_pools->pools[pool].storageSize : 0; }
const std::byte* SimObjectPool::Storage(int32_t pool) { return g_pools ? g_pools->pools[pool].storage : nullptr; }

int32_t SimObjectPool::SlotsInUse(int32_t pool) {
    if (!g_pools) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < kSlotCounts[pool]; ++i) count += g_pools->pools[pool].inUse[i];
    return count;
}
