#pragma once
// Broadphase records: the instance-list slots that hold the world's static geometry lists, the
// 16 static-geometry slots, the body slots with their cell sets and sweep end points, the pair
// table, the cell-block pool and the candidate array. Init lays all of it out in the world's
// arena; the walks over it come with the broadphase itself.
#include <cstdint>

#include "core/Vec4.h"

struct PdlBlob;
struct PhysArena;
struct PhysBody;
struct PhysBodyHead;
struct PhysGeom;
struct PhysInstanceCache;
struct PhysShape;
struct PhysWorld;

// One item of a quadtree node (4 bytes, stored in the world data).
struct PhysQuadItem {
    uint16_t shapeId;    // blob slot x 4096 + entry
    uint16_t placement;  // index into the list's placement records
};
static_assert(sizeof(PhysQuadItem) == 4);

// A geometry instance list as the world data fills it.
struct PhysInstanceList {
    const void* nodes;          // quadtree nodes, the root first
    const PhysQuadItem* items;  // the nodes' items
    float rootCellSize;
    float originX;
    float originZ;
    int32_t marker[2];  // both -3: local list; both -4: global list
    int32_t gridCount;
};

// The world manager's instance masks for one list.
struct PhysInstanceMasks {
    const uint32_t* excluded[3];  // exclusion bit arrays: bit i & 31 of word i >> 5
    int32_t bound[5];             // b1 to b5, ascending
    int32_t end;                  // end of the index range (the number of instances)

    // True when instance i is switched off in any of the three sets (or lies past the end).
    static bool IsExcluded(const PhysInstanceMasks* masks, int32_t i);
};

struct PhysInstanceListSlot {
    struct PhysBroadphase* owner;
    const PhysInstanceList* list;  // null = free
    const PhysGeom* placements;
    const PhysInstanceMasks* masks;
    // Scratch of the walk in progress.
    const PhysBodyHead* queryBody;
    Vec4 queryMin;
    Vec4 queryMax;
    int32_t queryFlags;
};

struct PhysCandidatePair {
    const PhysBodyHead* first;   // the body, or null for a query without body
    const void* second;          // a PhysQuadItem or the second body
    uint32_t kind;               // 2 = static instance (bit 31: marked), 0 = body pair
    PhysInstanceListSlot* slot;  // null for body pairs
};

inline constexpr int kPhysCellLevels = 16;
inline constexpr int kPhysCellNodes = 191;
inline constexpr int kPhysCellBlockPairs = 32;
inline constexpr int kPhysCellBlocks = 128;
inline constexpr int kPhysGlobalCandidates = 2000;
inline constexpr int kPhysQueryResults = 50;
inline constexpr int kPhysStaticSlots = 16;
inline constexpr int kPhysPairRecords = 2000;

struct PhysCellBlock {
    PhysCandidatePair pairs[kPhysCellBlockPairs];
};

struct PhysCellSet {
    int32_t top;  // deepest built level; -1 = never built or reset
    int32_t parent[kPhysCellLevels];
    struct NodeEntry {
        PhysInstanceListSlot* slot;
        int32_t node;
    } nodes[kPhysCellNodes];
    int32_t nodeEnd[kPhysCellLevels];
    PhysCellBlock* blocks[kPhysCellLevels];
    int32_t pairEnd[kPhysCellLevels];
    float levelBox[kPhysCellLevels][4];  // x high, z high, x low, z low
    int32_t stamp;
};

struct PhysEndpoint {
    float value;
    uint8_t slot;
    int32_t kind;  // 0 min x, 1 max x, 2 min z, 3 max z
    uint8_t pending;
    PhysEndpoint* next;
    PhysEndpoint* previous;
};

struct PhysSweepList {
    void* block;
    int32_t nodeCount;
    PhysEndpoint* nodes;
    PhysEndpoint* freeHead;
    PhysEndpoint* pendingHead;
    PhysEndpoint* sortedHead;
    PhysEndpoint* sortedTail;
};

struct PhysPairRecord {
    uint8_t first;
    uint8_t second;
    uint16_t next;
    uint16_t previous;
};

struct PhysPairTable {
    void* block;
    struct PhysBodySlot* slotTable;
    int32_t slotCount;
    uint16_t* overlap;  // n (n - 1) / 2 entries
    PhysPairRecord records[kPhysPairRecords];
    uint32_t cursor;
    uint16_t freeHead;
    uint16_t activeHead;
    int32_t activeCount;
    PhysBody* currentFirst;
    PhysBody* currentSecond;
    int32_t currentKind;
};

struct PhysBodySlot {
    PhysBody* body;
    PhysEndpoint* endpoints[4];  // min x, max x, min z, max z
    PhysBodySlot* next;
    PhysBodySlot* previous;
    PhysCellSet cellsA;  // ordinary lists
    PhysCellSet cellsB;  // local lists
};

struct PhysCellBlockPool {
    PhysCellBlock blocks[kPhysCellBlocks];
    int16_t next[kPhysCellBlocks];
    int16_t previous[kPhysCellBlocks];
    int32_t freeHead;
    int32_t usedHead;  // -1 = none
};

struct PhysBroadphase {
    PhysArena* arena;
    int32_t slotCount;
    PhysInstanceListSlot* slots;
    // Body part.
    PhysWorld* world;
    PhysBodySlot* bodySlots;
    int32_t bodySlotCount;
    PhysBodySlot* freeSlots;
    PhysBodySlot* usedSlots;
    PhysBodySlot* walkSlot;
    int32_t usedCount;
    PhysSweepList sweepX;
    PhysSweepList sweepZ;
    PhysPairTable pairs;
    int32_t pendingMerge;
    int32_t queryCount;
    PhysBody* queryResults[kPhysQueryResults];
    // Grid of the ordinary lists and of the local lists.
    float originX, originZ, cellSize;
    float localOriginX, localOriginZ, localCellSize;
    PhysInstanceCache* instanceCache;
    PhysCandidatePair* candidates;  // kPhysGlobalCandidates records
    int32_t candidateCount;
    const PdlBlob* staticSlots[kPhysStaticSlots];
    int32_t phase;
    int32_t phaseIndex;
    PhysBodySlot* phaseSlot;
    int32_t listChanges;
    PhysCellBlockPool cellBlocks;

    // Lays the broadphase out in the arena for bodyCount bodies and slotCount instance lists.
    static PhysBroadphase* Init(int32_t slotCount, PhysWorld* world, PhysArena* arena, int32_t bodyCount);
    // Arena bytes Init takes.
    static uint32_t ArenaSize(int32_t slotCount, int32_t bodyCount);
    // Arena bytes of the body part for n bodies: slots, sweep end points, overlap table.
    static uint32_t BodySlotStorage(int32_t n);
    // First free instance-list slot filled with the list, or null when every slot is taken.
    static PhysInstanceListSlot* AddInstanceList(const PhysInstanceList* list, PhysBroadphase* broadphase,
                                                 const PhysGeom* placements, const PhysInstanceMasks* masks);
    // Frees the slot holding the list: 2, or 1 when no slot holds it.
    static int RemoveInstanceList(PhysBroadphase* broadphase, const PhysInstanceList* list);
};

struct PhysGeomSlots {
    // The static shape named by a 16-bit id (slot x 4096 + entry), or null.
    static PhysShape* GetShape(const PhysBroadphase* broadphase, uint32_t shapeId);
};
