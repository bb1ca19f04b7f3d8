#pragma once
// The rotation-matrix cache: turns quaternion placement records into 4x4 matrices once and keeps
// them from frame to frame, keyed by the record's address. A slot already used this frame by
// another record sends the lookup to the overflow slot, so records never evict each other
// within a frame.
#include <cstdint>

#include "core/Matrix.h"
#include "physics/PhysStaticGeometry.h"

inline constexpr int kPhysMatrixSlots = 1601;  // plus the overflow slot 1601

struct PhysMatrixCache {
    Mat44 matrices[kPhysMatrixSlots + 1];
    uintptr_t keys[kPhysMatrixSlots];  // record address; all bits set = empty
    PhysBitSet used;
    uint32_t usedBits[(kPhysMatrixSlots + 31) / 32];

    static constexpr uintptr_t kEmpty = ~uintptr_t{0};

    // Identity matrices, empty keys, clear bits.
    static void Init(PhysMatrixCache* cache);
    // The matrix of the record (see above); counts lookups, hits and misses.
    static const Mat44* Lookup(PhysMatrixCache* cache, const PhysGeom* record);
    // Clears the bits and the counters; keys and matrices stay.
    static void Refresh(PhysMatrixCache* cache);
    // Empties every key, then refreshes.
    static void Reset(PhysMatrixCache* cache);
};
static_assert(sizeof(PhysMatrixCache::usedBits) == 51 * 4);
