/*
 * Direct-mapped cache in which the address modulo the slot count picks the slot, and a bit per
 * slot guards matrices handed out since the last Refresh.
 */
#include "physics/PhysMatrixCache.h"

#include "physics/PhysWorld.h"

void PhysMatrixCache::Init(PhysMatrixCache* cache) {
    for (Mat44& m : cache->matrices) m = Mat44::Identity();
    for (uintptr_t& key : cache->keys) key = kEmpty;
    cache->used = PhysBitSet{cache->usedBits, kPhysMatrixSlots};
    PhysBitSet::ClearAll(cache->used);
}

const Mat44* PhysMatrixCache::Lookup(PhysMatrixCache* cache, const PhysGeom* record) {
    ++g_phys.matrixLookups;
    const uintptr_t key = reinterpret_cast<uintptr_t>(record);
    const int32_t slot = static_cast<int32_t>(key % kPhysMatrixSlots);
    if (cache->keys[slot] == key) {
        // A hit claims the slot too, so its matrix stays put until Refresh. Only the address is
        // compared: a record changed in place keeps its old matrix until Reset.
        PhysBitSet::Set(cache->used, slot);
        ++g_phys.matrixHits;
        return &cache->matrices[slot];
    }
    ++g_phys.matrixMisses;
    if (PhysBitSet::Test(cache->used, slot)) {
        // Rebuilt at every collision, so this pointer holds only until the next one.
        Mat44* overflow = &cache->matrices[kPhysMatrixSlots];
        *overflow = PhysGeom::BuildMatrix(record);
        return overflow;
    }
    cache->keys[slot] = key;
    PhysBitSet::Set(cache->used, slot);
    cache->matrices[slot] = PhysGeom::BuildMatrix(record);
    return &cache->matrices[slot];
}

void PhysMatrixCache::Refresh(PhysMatrixCache* cache) {
    PhysBitSet::ClearAll(cache->used);
    g_phys.matrixLookups = 0;
    g_phys.matrixHits = 0;
    g_phys.matrixMisses = 0;
}

void PhysMatrixCache::Reset(PhysMatrixCache* cache) {
    for (uintptr_t& key : cache->keys) key = kEmpty;
    Refresh(cache);
}
