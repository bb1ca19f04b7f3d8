#pragma once
// The broadphase: finds the candidate pairs of the contact pass and of the queries. Static
// partners come from the instance lists (loose quadtrees) through per-body cell sets that are
// rebuilt only for the levels a body's box has left, and from the global lists walked afresh;
// body partners come from the sweep lists and the pair table. Everything lives in the world's
// arena; fixed capacities refuse, and every refusal is counted in the broadphase's counters.
#include <cstdint>

#include "core/Vec4.h"
#include "physics/PhysPairTable.h"
#include "physics/PhysQuadtree.h"
#include "physics/PhysSweep.h"

struct PdlBlob;
struct PhysArena;
struct PhysBody;
struct PhysBodyHead;
struct PhysGeom;
struct PhysInstanceCache;
struct PhysShape;
struct PhysWorld;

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
    PhysRayWalk ray;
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
inline constexpr int kPhysCellPairs = kPhysCellLevels * kPhysCellBlockPairs;
inline constexpr int kPhysCellBlocks = 128;
inline constexpr int kPhysGlobalCandidates = 2000;
inline constexpr int kPhysQueryResults = 50;
inline constexpr int kPhysStaticSlots = 16;
inline constexpr int kPhysMaxBodySlots = 256;  // slots are 8-bit in the sweep lists and pair records
// Node entries of a cell set with this bit stand for the node itself (a root deeper than level 0).
inline constexpr int32_t kPhysSelfEntry = 0x10000;

// Walk flags: collect instances of category A, of category B, and bodies (box queries).
inline constexpr int32_t kPhysCollectA = 1;
inline constexpr int32_t kPhysCollectB = 2;
inline constexpr int32_t kPhysCollectBodies = 4;
inline constexpr int32_t kPhysCollectAll = 7;

struct PhysCellBlock {
    PhysCandidatePair pairs[kPhysCellBlockPairs];
};

struct PhysCellSet {
    int32_t top;  // deepest built level; -1 = never built or reset
    int32_t parent[kPhysCellLevels];
    struct NodeEntry {
        PhysInstanceListSlot* slot;
        int32_t node;  // with kPhysSelfEntry for a root entry
    } nodes[kPhysCellNodes];
    int32_t nodeEnd[kPhysCellLevels];  // cumulative
    PhysCellBlock* blocks[kPhysCellLevels];
    int32_t pairEnd[kPhysCellLevels];    // cumulative
    float levelBox[kPhysCellLevels][4];  // x high, z high, x low, z low
    int32_t stamp;

    // A set for game code that has never been built.
    static void Init(PhysCellSet* set);
    // Never built: top -1, no counts, no blocks; stamp = the broadphase's list-change counter.
    static void Reset(PhysCellSet* set, PhysBroadphase* broadphase);
    // Gives back the blocks that lie wholly beyond the first pairCount records.
    static void FreeBlocksFrom(PhysCellSet* set, PhysBroadphase* broadphase, int32_t pairCount);
    // Brings the set up to date for the box: kind 0 = ordinary lists, 1 = local lists.
    static void Build(PhysBroadphase* broadphase, const PhysBodyHead* body, const Vec4* low, const Vec4* high,
                      PhysCellSet* set, int32_t flags, int32_t kind);
    // Candidate record i, or null when its block could not be had.
    static const PhysCandidatePair* Pair(const PhysCellSet* set, int32_t i);
    // Number of candidate records through the top level.
    static int32_t PairCount(const PhysCellSet* set) { return set->top >= 0 ? set->pairEnd[set->top] : 0; }
};

struct PhysCellBlockPool {
    PhysCellBlock blocks[kPhysCellBlocks];
    int16_t next[kPhysCellBlocks];
    int16_t previous[kPhysCellBlocks];
    int32_t freeHead;  // -1 = none
    int32_t usedHead;  // -1 = none

    static PhysCellBlock* Alloc(PhysCellBlockPool* pool);
    static void Free(PhysCellBlockPool* pool, PhysCellBlock* block);
};

// Refusals at the fixed capacities, counted for the whole life of the world.
struct PhysBroadphaseCounters {
    int32_t levels;           // a cell set needed a 17th level
    int32_t nodeEntries;      // a cell set's 191 node entries were full
    int32_t pairs;            // a cell set's 512 candidate records were full
    int32_t blocks;           // the cell-block pool was empty
    int32_t globalCandidates; // the 2000 global-list candidates were full
    int32_t queryBodies;      // a box query found more than 50 bodies
    int32_t nodeQueue;        // the 32-entry frontier ring was full
    int32_t bodySlots;        // no body slot was free
};

struct PhysBodySlot {
    PhysBody* body;
    PhysEndpoint* endpoints[4];  // min x, max x, min z, max z
    PhysBodySlot* next;
    PhysBodySlot* previous;
    PhysCellSet cellsA;  // ordinary lists
    PhysCellSet cellsB;  // local lists
};

// Visitor of the bodies a sweep-list walk meets: may shrink the box; false ends the walk.
using PhysBodyVisitor = bool (*)(void* context, PhysBody* body, Vec4* low, Vec4* high);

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
    // Read-out of a box query (kept apart from the pair enumeration).
    int32_t queryPhase;
    int32_t queryIndex;
    const PhysBodyHead* queryBody;
    PhysCellSet* querySetA;
    PhysCellSet* querySetB;
    PhysBroadphaseCounters refused;

    // Counts a refusal at a fixed capacity; the first of each kind says so in a debug message.
    static void CountRefusal(int32_t* counter, const char* what);
    // Lays the broadphase out in the arena for bodyCount bodies and slotCount instance lists.
    static PhysBroadphase* Init(int32_t slotCount, PhysWorld* world, PhysArena* arena, int32_t bodyCount);
    // Arena bytes Init takes.
    static uint32_t ArenaSize(int32_t slotCount, int32_t bodyCount);
    // Arena bytes of the body part for n bodies: slots, sweep end points, overlap table.
    static uint32_t BodySlotStorage(int32_t n);
    // First free instance-list slot filled with the list, or null when every slot is taken.
    static PhysInstanceListSlot* AddInstanceList(const PhysInstanceList* list, PhysBroadphase* broadphase,
                                                 const PhysGeom* placements, const PhysInstanceMasks* masks);
    // Frees the slot holding the list: 2, or 1 when no slot holds it. The static-instance cache
    // is emptied, as its keys name list slots.
    static int RemoveInstanceList(PhysBroadphase* broadphase, const PhysInstanceList* list);

    // Body slots. InsertBody gives the body a slot with pending end points (false when none is
    // free); RemoveBody clears its pairs, end points and cell sets; MoveBody moves its end
    // points to its bounds; ResetBodyCells resets its two cell sets.
    static bool InsertBody(PhysBody* body, PhysBroadphase* broadphase);
    static void RemoveBody(PhysBody* body, PhysBroadphase* broadphase);
    static void MoveBody(PhysBroadphase* broadphase, PhysBody* body);
    static void ResetBodyCells(PhysBody* body, PhysBroadphase* broadphase);
    // The slot's number in the sweep lists and the pair table.
    static int32_t SlotIndex(const PhysBroadphase* broadphase, const PhysBodySlot* slot) {
        return static_cast<int32_t>(slot - broadphase->bodySlots);
    }
    // Pair-table conveniences for a body's slot (nothing for a body without one).
    static void RelinkPairs(PhysBroadphase* broadphase, const PhysBody* body);
    static void DropDormantPairs(PhysBroadphase* broadphase, const PhysBody* body);
    // Free slots back in index order and every cell set reset.
    static void ResetSlotOrder(PhysBroadphase* broadphase);

    // Once per sub-step: cell sets of moving bodies, global-list candidates, sweep end points.
    static void Update(PhysBroadphase* broadphase);
    // Merges pending end points (x first) and moves every used slot's end points.
    static void UpdateSweep(PhysBroadphase* broadphase);
    // Pair enumeration: BeginPairs, then NextPair until it answers false. Records come from
    // the global candidates, every set A, every set B, then the pair table (kind 0).
    static void BeginPairs(PhysBroadphase* broadphase);
    static bool NextPair(PhysBroadphase* broadphase, PhysCandidatePair* out);

    // Box queries: candidates of the box for the body (or none), read out with NextQueryCandidate.
    static void BeginBoxQuery(const Vec4* low, const Vec4* high, PhysBroadphase* broadphase, const PhysBodyHead* body,
                              int32_t flags, PhysCellSet* setA, PhysCellSet* setB);
    static bool NextQueryCandidate(PhysCellSet* setA, PhysBroadphase* broadphase, PhysCandidatePair* out,
                                   PhysCellSet* setB);
    // The bodies whose x and z extent overlaps the box (bounds inclusive), into queryResults.
    static void QueryBodiesInBox(PhysBroadphase* broadphase, const Vec4* high, const Vec4* low);
    // Walks the sweep list nearest to the box over the bodies whose extent overlaps the current
    // box; the visitor may shrink the box.
    static void WalkBodiesInBox(PhysBroadphase* broadphase, Vec4* low, Vec4* high, PhysBodyVisitor visit,
                                void* context);
    // Appends the items of every list of the chosen kinds overlapping the box to the global
    // candidates (kinds: bit 0 ordinary, bit 1 local, bit 2 global).
    static void CollectLists(PhysBroadphase* broadphase, const PhysBodyHead* body, const Vec4* low, const Vec4* high,
                             int32_t flags, int32_t kinds);
};

inline constexpr int32_t kPhysListOrdinary = 1;
inline constexpr int32_t kPhysListLocal = 2;
inline constexpr int32_t kPhysListGlobal = 4;

struct PhysGeomSlots {
    // The static shape named by a 16-bit id (slot x 4096 + entry), or null.
    static PhysShape* GetShape(const PhysBroadphase* broadphase, uint32_t shapeId);
};
