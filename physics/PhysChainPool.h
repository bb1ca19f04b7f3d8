#pragma once
// Articulation storage: the chain and link records and the pool that holds them in the world's
// arena. Chain operations and the articulated-body fields of a link come with the chains.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"

struct PhysArena;
struct PhysBody;
struct PhysChainPool;

// Free and used records of one kind, the same list shape as the body pool's.
struct PhysRecordList {
    void** arrayStart;  // capacity + 1 entries
    int32_t liveCount;
    int32_t freeTop;
    int32_t capacity;
};

struct PhysChain {
    int32_t linkCount;
    PhysChainPool* pool;
    int32_t recompute;  // 1 at creation
    Vec4 worldAnchor;
    float* angles;  // links-per-chain entries each
    float* rates;
    PhysBody** links;  // root first, each subtree contiguous after its root
};

struct PhysLink {
    Vec4 childAnchor;
    Vec4 childAxis;
    Vec4 childReference;
    Quat restRotation;
    Mat44 inverseParentFrame;
    Mat44 childFrame;
    Mat44 jointTransform;
    Mat44 jointMatrix;
    Vec4 leverTerms[2];
    PhysChainPool* pool;
    PhysChain* chain;
    int32_t index;
    PhysBody* parent;
    int32_t jointType;  // 0 none, 1 revolute, 2 prismatic
    int32_t indexInParent;
    int32_t childCount;
    PhysBody** children;  // children-per-link entries each
    Vec4* childAnchors;
    Vec4* childAxes;
    Vec4* childReferences;
    Quat* childRestRotations;
    float stiffness;
    float damping;
    float minAngle;
    float maxAngle;
    float limitRestitution;
    float speedDrag;
    int32_t impulseBarrier;
};

struct PhysChainPool {
    PhysArena* arena;
    PhysChain* chains;
    PhysRecordList chainList;
    PhysLink* links;
    PhysRecordList linkList;
    int32_t chainCount;
    int32_t linksPerChain;
    int32_t childrenPerLink;

    // Lays the pool out: chain and link records, their lists and the per-record arrays; the
    // free lists start in ascending address order.
    static PhysChainPool* Init(PhysArena* arena, int32_t chains, int32_t linksPerChain, int32_t childrenPerLink);
    static uint32_t ArenaSize(int32_t chains, int32_t linksPerChain, int32_t childrenPerLink);
};
