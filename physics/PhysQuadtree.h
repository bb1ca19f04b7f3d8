#pragma once
// Static geometry instance lists as the world data fills them: a loose quadtree over the
// horizontal plane whose nodes hold placed instances of static shapes, and the walks over it:
// the nearest-hit ray walk (one ray, or a batch sharing one walk), the collection of every item
// whose node overlaps a box, and the level-ordered collection the broadphase builds its cell
// sets from. Lists are validated once when they are entered into the broadphase.
#include <cstddef>
#include <cstdint>

#include "core/Vec4.h"

struct PhysBodyHead;
struct PhysBroadphase;
struct PhysCandidatePair;
struct PhysCellSet;
struct PhysInstanceListSlot;
struct PhysRay;
struct PhysRayHit;

inline constexpr int kPhysQuadLevels = 16;

// One item of a quadtree node (4 bytes, stored in the world data).
struct PhysQuadItem {
    uint16_t shapeId;    // blob slot x 4096 + entry
    uint16_t placement;  // index into the list's placement records
};
static_assert(sizeof(PhysQuadItem) == 4);

// One quadtree node (16 bytes, stored in the world data).
struct PhysQuadNode {
    uint16_t items;  // bits 12-15: item count; bits 0-11: index of the first item
    uint8_t level;   // the cell size is root cell size / 2^level
    uint8_t reserved3;
    uint16_t cellX;
    uint16_t cellZ;
    uint16_t children[4];  // node indices, 0 = none

    static int32_t ItemCount(const PhysQuadNode* n) { return n->items >> 12; }
    static int32_t FirstItem(const PhysQuadNode* n) { return n->items & 0xFFF; }
};
static_assert(sizeof(PhysQuadNode) == 16);
static_assert(offsetof(PhysQuadNode, level) == 2 && offsetof(PhysQuadNode, cellX) == 4);
static_assert(offsetof(PhysQuadNode, cellZ) == 6 && offsetof(PhysQuadNode, children) == 8);

inline constexpr int32_t kPhysLocalListMarker = -3;
inline constexpr int32_t kPhysGlobalListMarker = -4;

// A geometry instance list as the world data fills it.
struct PhysInstanceList {
    const PhysQuadNode* nodes;  // quadtree nodes, the root first
    const PhysQuadItem* items;  // the nodes' items
    float rootCellSize;
    float originX;
    float originZ;
    int32_t marker[2];  // both -3: local list; both -4: global list; else ordinary
    int32_t gridCount;
    int32_t nodeCount;  // entries of nodes (0 = an empty list)
    int32_t itemCount;  // entries of items

    static bool IsLocal(const PhysInstanceList* l) {
        return l->marker[0] == kPhysLocalListMarker && l->marker[1] == kPhysLocalListMarker;
    }
    static bool IsGlobal(const PhysInstanceList* l) {
        return l->marker[0] == kPhysGlobalListMarker && l->marker[1] == kPhysGlobalListMarker;
    }
    // Root cell size positive and finite; nodes inside the table with levels below 16; each
    // node's items inside the item table; each child inside the node table and deeper than its
    // parent (so the tree has no cycle). Says what is wrong in a debug message naming source,
    // the file the list came from.
    static bool Validate(const PhysInstanceList* l, const char* source = "an unnamed file");
};

// The world manager's instance masks for one list.
struct PhysInstanceMasks {
    const uint32_t* excluded[3];  // exclusion bit arrays: bit i & 31 of word i >> 5
    int32_t bound[5];             // b1 to b5, ascending
    int32_t end;                  // end of the index range (the number of instances)

    // True when instance i is switched off in any of the three sets (or lies past the end).
    static bool IsExcluded(const PhysInstanceMasks* masks, int32_t i);
    // True when instance i is switched off in the second set (or lies past the end).
    static bool IsExcludedSecond(const PhysInstanceMasks* masks, int32_t i);
    // Group 6 from b2 on, else 0.
    static int32_t GroupOf(const PhysInstanceMasks* masks, int32_t i);
    // 1 for the second side [b2, b4), else 0.
    static int32_t SideOf(const PhysInstanceMasks* masks, int32_t i);
    // Candidate kind: 2, with the top bit for a marked instance.
    static uint32_t KindOf(const PhysInstanceMasks* masks, int32_t i);
    // Ray category bits: 0x17D on the second side, else 0x17F.
    static uint32_t CategoryOf(const PhysInstanceMasks* masks, int32_t i);
};

inline constexpr uint32_t kPhysCandidateStatic = 2;
inline constexpr uint32_t kPhysCandidateMarked = 0x80000000u;

// Walk context of one ray over a list's tree.
struct PhysRayWalk {
    const PhysRay* ray;
    PhysRayHit* hit;
    Vec4 boxMin;  // the part of the segment still searched
    Vec4 boxMax;
    uint8_t order[4];  // child positions in visiting order
    float radius;
    const PhysInstanceListSlot* slot;
    const PhysBroadphase* broadphase;
    int32_t finished;  // the ray was found to start inside a shape

    // The child order from the signs of the direction's x and z.
    static void ChooseOrder(PhysRayWalk* walk, float dx, float dz);
    // The box of the ray's segment from the origin to origin + t direction.
    static void SegmentBox(const PhysRay* ray, float t, Vec4* low, Vec4* high);
    // Direction x and z both below 0.001 in size: the ray's line crosses every rectangle.
    static bool IsNearVertical(const PhysRay* ray);
    // The ray's x-z line crosses the rectangle (its four corners not all on one side); always
    // true for a near-vertical ray.
    static bool LineCrosses(const PhysRay* ray, float xLow, float zLow, float xHigh, float zHigh);
    // Sets the walk up for one ray: ray box from the origin to the end point, the child order.
    static void Begin(PhysRayWalk* walk, const PhysRay* ray, PhysRayHit* hit, float radius,
                      const PhysInstanceListSlot* slot, const PhysBroadphase* broadphase);
};

// A ring of 32 pending nodes kept sorted by level (the frontier of a level-ordered build).
struct PhysNodeQueue {
    struct Entry {
        int32_t level;
        PhysInstanceListSlot* slot;
        int32_t node;
        int32_t value;  // 1: the entry is the node itself (a root); 0: the parent of a deeper child
    };
    static constexpr int kCapacity = 32;
    Entry entries[kCapacity];
    int32_t head;
    int32_t count;

    // Inserts after the last entry of equal or lower level; an identical entry already there
    // ends the call. False (counted by the caller) when the ring is full.
    static bool Push(PhysNodeQueue* queue, int32_t level, PhysInstanceListSlot* slot, int32_t node, int32_t value);
    static Entry& At(PhysNodeQueue* queue, int32_t i) { return queue->entries[(queue->head + i) % kCapacity]; }
};

// The per-level candidate buckets of one cell set.
struct PhysItemBuckets {
    PhysCellSet* set;
    PhysBroadphase* broadphase;

    // Appends a record to the level's bucket; false when the set or the block pool is full.
    static bool Add(PhysItemBuckets* buckets, int32_t level, const PhysCandidatePair* record);
};

// Shared state of a level-ordered collection.
struct PhysLevelContext {
    PhysBroadphase* broadphase;
    const PhysBodyHead* body;
    Vec4 boxMin;
    Vec4 boxMax;
    PhysItemBuckets buckets;
    PhysNodeQueue* queue;
    int32_t flags;
};

struct PhysQuadTree {
    // Loose bounds of a node: x low, z low, x high, z high.
    static void LooseBounds(const PhysInstanceList* list, const PhysQuadNode* node, float out[4]);
    // Ray walk from a node (the root for a new ray); true when the ray starts inside a shape.
    // Near-vertical rays (wheel probes) take a walk of their own with the same answers, the
    // same nodes and items in the same order as the general one.
    static bool RayCast(PhysRayWalk* walk, int32_t node);
    // The same walk for a batch of rays (bit i of active = walks[i]).
    static void RayCastBatch(PhysRayWalk* walks, int32_t node, uint32_t active);
    // The general walks for rays of any direction (the reference for the near-vertical walk).
    static bool RayCastGeneral(PhysRayWalk* walk, int32_t node);
    static void RayCastBatchGeneral(PhysRayWalk* walks, int32_t node, uint32_t active);
    // Appends every admissible item of every node whose loose bounds overlap the slot's query
    // box (its scratch) to the candidates; records past the capacity are refused and counted.
    static void CollectInBox(PhysInstanceListSlot* slot, int32_t node, PhysCandidatePair* out, int32_t* count,
                             int32_t capacity, int32_t* refused);
    // Level-ordered collection: node < 0 starts at the root; otherwise the node's children (or
    // the node itself for a root entry) at the level. Answers the nodes collected.
    static int32_t CollectLevel(PhysLevelContext* context, int32_t level, PhysInstanceListSlot* slot, int32_t node,
                                int32_t self);
    // Collects one node at its level: node entry and admissible items.
    static bool CollectNode(PhysLevelContext* context, int32_t level, PhysInstanceListSlot* slot, int32_t node);
};

// One instance found by the circle query.
struct PhysSphereHit {
    const PhysQuadItem* item;
    int32_t reserved;    // 0
    float halfCellSize;  // half the cell size of the node's level
};

struct PhysInstanceTree {
    // Every instance of a node whose loose cell overlaps the square centre +- radius, children
    // before their node; stops at the capacity and answers the new count.
    static int32_t QuerySphere(const PhysInstanceList* list, const Vec4* centre, float radius, PhysSphereHit* out,
                               int32_t* count, int32_t capacity);
};
