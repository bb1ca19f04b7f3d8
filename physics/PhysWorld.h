#pragma once
// The physics world: one at a time, laid out in one block of memory its creator provides
// (PhysWorld::ComputeArenaSize tells how big), made current at creation. Every library function
// works on the current world and the few globals below; nothing is allocated after creation.
// Functions that answer an int answer 2 for success and 1 for failure unless said otherwise.
#include <cstdint>

#include "core/Quat.h"
#include "core/Vec4.h"
#include "physics/PhysBody.h"
#include "physics/PhysContact.h"
#include "physics/PhysShape.h"

struct PdlBlob;
struct PhysArena;
struct PhysBroadphase;
struct PhysCellSet;
struct PhysChain;
struct PhysChainPool;
struct PhysGeom;
struct PhysInstanceCache;
struct PhysInstanceList;
struct PhysInstanceMasks;
struct PhysMatrixCache;
struct PhysMoveQuery;
struct PhysMoveResult;
struct PhysRay;
struct PhysRayHit;
struct PhysSweepHit;
struct PhysSweepQuery;
struct PhysSweepResult;

inline constexpr int kPhysGroups = 16;
// Most sub-steps one PhysWorld::Step may take (one second at the game's step).
inline constexpr int32_t kPhysMaxSubSteps = 120;
inline constexpr int32_t kPhysModeNever = 0;
inline constexpr int32_t kPhysModeResolve = 2;

// The world's query shape: one upright cylinder part behind its shape header.
struct PhysQueryShape {
    PhysShape shape;
    uint32_t pad[4];
    PhysPart part;
};

struct PhysWorld {
    Vec4 gravity;
    PhysBody worldBody;  // the fixed world in ground contacts
    float time;
    float stepSize;
    PhysArena* arena;
    PhysBodyPool* bodyPool;
    PhysChainPool* chainPool;
    PhysPairFilter pairFilter;
    PhysContactCallback contactCallback;
    PhysBroadphase* broadphase;
    PhysGroundCallback groundCallback;
    PhysSurfaceCallback surfaceCallback;
    int32_t groupTable[kPhysGroups * kPhysGroups];
    PhysMatrixCache* matrixCache;
    PhysBody queryBody;
    PhysQueryShape queryShape;

    // Block size for these capacities (the sixth argument is not used); prints it.
    static int32_t ComputeArenaSize(int32_t bodies, int32_t instanceLists, int32_t chains, int32_t linksPerChain,
                                    int32_t childrenPerLink, int32_t unused);
    // Lays a world out in the 16-byte aligned block of size bytes and makes it current. A block
    // that is misaligned or smaller than the computed size is refused: out = null, with a
    // debug message.
    static void Create(void* arena, int32_t size, int32_t bodies, int32_t instanceLists, const Vec4* gravity,
                       float stepSize, PhysWorld** out, int32_t chains, int32_t linksPerChain, int32_t childrenPerLink,
                       int32_t unused);
    // Releases bodies and chains, clears the broadphase's pointers, the arena header and the
    // globals. The block is the creator's to free afterwards.
    static void Destroy(PhysWorld* world);

    static PhysPairFilter SetPairFilter(PhysWorld* world, PhysPairFilter filter);
    static PhysContactCallback SetContactCallback(PhysWorld* world, PhysContactCallback callback);
    static PhysGroundCallback SetGroundCallback(PhysWorld* world, PhysGroundCallback callback);
    static PhysSurfaceCallback SetSurfaceCallback(PhysWorld* world, PhysSurfaceCallback callback);
    static PhysContactCallback GetContactCallback(const PhysWorld* world) { return world->contactCallback; }
    // Writes entries [a][b] and [b][a]: 0 never, 2 resolve, other values report only.
    static void SetGroupPairMode(PhysWorld* world, int32_t a, int32_t b, int32_t mode);
    static int32_t GetGroupPairMode(const PhysWorld* world, int32_t a, int32_t b) {
        return world->groupTable[a * kPhysGroups + b];
    }
    // Stores a radial impulse for the next integration pass.
    static void QueueRadialImpulse(PhysWorld* world, const Vec4* centre, float radius, float strength);

    // Matrix cache of the current world (nothing without a world). A reset also empties the
    // static-instance cache, whose pseudo-bodies hold matrices from the old records.
    static void RefreshMatrixCache();
    static void ResetMatrixCache();

    // Bodies. CreateBody: 2 and the body, or 1 and null when the pool is full. DestroyBody: null
    // and bodies that are not live are ignored; inside a world step the release waits for its end.
    static int CreateBody(PhysWorld* world, PhysShape* shape, const Vec4* position, const Quat* orientation,
                          PhysBody** out);
    static void DestroyBody(PhysBody* body);
    // 2 when a body could be created now, else 1; changes nothing.
    static int CanCreateBody(PhysWorld* world);
    // Free bodies and free chain and link records back in ascending address order, body slots
    // in index order with their cell sets cleared: bodies are then handed out alike in every run.
    static void ResetAllocationOrder(PhysWorld* world);
    // Merges pending sweep end points and moves every body's end points to its bounds.
    static void RefreshBroadphaseBounds(PhysWorld* world);

    // The world step (PhysStep.cpp): n = int(dt / step size + 0.5) sub-steps of dt / n, each the
    // broadphase update, the contact pass, the ground pass (with both the ground and the surface
    // callback set) and the integration pass. A non-finite dt or step size, or more than
    // kPhysMaxSubSteps sub-steps, is refused with a debug message.
    static void Step(PhysWorld* world, float dt);
    static void PairPass(PhysWorld* world, PhysBroadphase* broadphase);
    static void GroundPass(PhysBodyPool* pool, PhysBody* worldBody, PhysGroundCallback ground,
                           PhysSurfaceCallback surface);

    // Articulation chains (PhysArticulation.cpp). CreateArticulation: 2 with the chain rooted at
    // the body, or 1 (out null) when no chain or link record is free or the body is in a chain.
    static int CreateArticulation(PhysBody* root, PhysChain** out);
    // Detaches the links last first; the bodies go back to the pool (or are kept), then the
    // chain record is freed.
    static void DestroyArticulationWithBodies(PhysChain* chain);
    static void DestroyArticulation(PhysChain* chain);

    // Queries (PhysQuery.h): rays, cylinder sweeps and shape casts. They change nothing in the
    // world but its query body and shape, the static-instance cache and shared scratch.
    static void RayCast(PhysWorld* world, const PhysRay* ray, PhysRayHit* hit, int32_t groundSteps, float radius,
                        PhysCellSet* setA, PhysCellSet* setB);
    static void RayCastBatch(PhysWorld* world, const PhysRay* rays, PhysRayHit* hits, int32_t count,
                             int32_t groundSteps);
    static int SweepCapsuleStep(PhysWorld* world, const Vec4* centre, float height, float radius, PhysSweepHit* out,
                                int32_t keepDeepest, int32_t flags, PhysCellSet* setA, PhysCellSet* setB);
    static void SweepCapsuleAll(PhysWorld* world, const PhysSweepQuery* query, PhysSweepResult* result,
                                PhysCellSet* setA, PhysCellSet* setB);
    static void SweepCapsuleMove(PhysWorld* world, const PhysMoveQuery* query, PhysMoveResult* result,
                                 PhysCellSet* setA, PhysCellSet* setB);
    static int32_t ShapeCastQuery(PhysWorld* world, const Mat44* placement, PhysBody* const* ignored,
                                  int32_t ignoredCount, const PhysPart* part, PhysSweepHit* out, int32_t capacity);
    static int32_t BoxCastQuery(PhysWorld* world, const Mat44* placement, PhysBody* const* ignored,
                                int32_t ignoredCount, const Vec4* halfExtents, PhysSweepHit* out, int32_t capacity);
    static void RayCastGround(PhysWorld* world, int32_t steps, float radius, const PhysRay* ray, PhysRayHit* hit);
    static void WalkRay(PhysWorld* world, const PhysRay* ray, PhysRayHit* hit, float radius);
    static void WalkRays(PhysWorld* world, const PhysRay* rays, PhysRayHit* hits, int32_t count);

    // Static geometry.
    static int SetStaticGeometry(PhysWorld* world, const PdlBlob* blob, int32_t slot);
    static int ClearStaticGeometry(PhysWorld* world, const void* unused, int32_t slot);
    static int AddGeometryInstances(PhysWorld* world, const PhysInstanceList* list, const PhysGeom* placements,
                                    const PhysInstanceMasks* masks);
    static int RemoveGeometryInstances(PhysWorld* world, const PhysInstanceList* list);
    // Empties every key of the static-instance cache: -1, or 0 when there is no cache.
    static int ResetInstanceCache();
};

// The library's globals.
struct PhysGlobals {
    PhysWorld* world;                  // the current world, null when there is none
    PhysMatrixCache* matrixCache;      // of the current world
    PhysInstanceCache* instanceCache;  // of the current world
    int32_t matrixLookups;
    int32_t matrixHits;
    int32_t matrixMisses;
};
extern PhysGlobals g_phys;
