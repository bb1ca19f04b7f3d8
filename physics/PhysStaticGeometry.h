#pragma once
// Static geometry: placement records, the world's static-geometry slots and instance lists, and
// the static-instance cache that turns a placed static shape into a pseudo-body for contacts,
// rays and sweeps.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "physics/PhysBody.h"

struct PdlBlob;
struct PhysBroadphase;
struct PhysInstanceList;
struct PhysInstanceListSlot;
struct PhysInstanceMasks;
struct PhysQuadItem;
struct PhysWorld;

// Placement record (32 bytes, stored in the level's static data).
struct PhysGeom {
    float position[3];
    uint32_t reserved12;  // not read
    float rotation[4];    // quaternion x, y, z, w; or the yaw form c, s, -, marker > 100

    static constexpr float kYawMarker = 100.0f;

    // The placement's world matrix: built from the yaw form directly, otherwise through the
    // world's matrix cache keyed by the record's address.
    static void GetMatrix(const PhysGeom* placement, Mat44* out);
    // The matrix of the quaternion form, always built afresh.
    static Mat44 BuildMatrix(const PhysGeom* placement);
};
static_assert(sizeof(PhysGeom) == 32);
static_assert(offsetof(PhysGeom, rotation) == 16);

inline constexpr int kPhysInstanceSlots = 257;  // plus the overflow slot 257

// A bit set: a pointer to its words and the number of bits.
struct PhysBitSet {
    uint32_t* bits;
    int32_t count;

    static bool Test(const PhysBitSet& set, int32_t i) { return (set.bits[i >> 5] >> (i & 31)) & 1u; }
    static void Set(PhysBitSet& set, int32_t i) { set.bits[i >> 5] |= 1u << (i & 31); }
    static void ClearAll(PhysBitSet& set);
};

struct PhysInstanceCache {
    PhysBodyHead bodies[kPhysInstanceSlots + 1];
    uint64_t keys[kPhysInstanceSlots];  // KeyOf the cached item; all bits set = empty
    PhysBitSet used;
    uint32_t usedBits[(kPhysInstanceSlots + 1 + 31) / 32];

    // Behind the slots: the matrix and box of recently placed instances, kept until the matrix
    // cache is reset or the instance lists change, so that a slot miss (about half of all
    // look-ups) rebuilds neither.
    struct Placed {
        uint64_t key;  // KeyOf; all bits set = empty
        const PhysShape* shape;
        Mat44 matrix;
        Vec4 boxMin;
        Vec4 boxMax;
    };
    static constexpr int kPlacedSlots = 4096;
    Placed placed[kPlacedSlots];

    static constexpr uint64_t kEmpty = ~uint64_t{0};

    // The cache key of an item: its list's slot index and its index in the list, so that the
    // cache fills alike in every run wherever the level data lies in memory.
    static uint64_t KeyOf(const PhysQuadItem* item, const PhysInstanceListSlot* slot, const PhysBroadphase* broadphase);
    // Every pseudo-body static with no shape, identity matrix, group 0, flags 0x16F; keys empty.
    static void Init(PhysInstanceCache* cache);
    // The pseudo-body of a static instance, or null when the instance is switched off or its
    // shape id names no shape. marked: the candidate's top kind bit (group 6, placement as
    // filter word).
    static PhysBodyHead* Lookup(PhysInstanceCache* cache, const PhysQuadItem* item, const PhysInstanceListSlot* slot,
                                const PhysBroadphase* broadphase, int32_t marked);
    // Clears the used marks (start of every world step).
    static void ClearUsed(PhysInstanceCache* cache);
    // Empties every key, of the slots and of the placed instances behind them.
    static void Forget(PhysInstanceCache* cache);
};
