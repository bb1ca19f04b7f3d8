/*
 * Sizes, builds and tears down a physics world inside a block supplied by the caller, and stores
 * the world's callbacks, group modes and queued impulse. LayoutSize adds up the same records that
 * Create carves from the arena, so the two must change together. The expected order is
 * ComputeArenaSize, Create, the setters, and Destroy before the block is freed. Create also fills
 * g_phys, through which library code finds the current world; Destroy clears those globals only if
 * its world is still the current one.
 */
#include "physics/PhysWorld.h"

#include <cstddef>
#include <cstring>

#include "physics/PhysArena.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysMatrixCache.h"
#include "physics/PhysStaticGeometry.h"
#include "platform/Debug.h"

// Zeroed at start, so the matrix cache calls at the end do nothing until Create sets the world.
PhysGlobals g_phys = {};

namespace {

int32_t NonNegative(int32_t n) { return n > 0 ? n : 0; }

uint64_t LayoutSize(int32_t bodies, int32_t instanceLists, int32_t chains, int32_t linksPerChain,
                    int32_t childrenPerLink) {
    // Negative capacities count as zero here to keep the sum meaningful; Create refuses them
    // separately.
    bodies = NonNegative(bodies);
    instanceLists = NonNegative(instanceLists);
    return uint64_t{sizeof(PhysArena)} + PhysArena::SizeOf<PhysWorld>(1) + PhysArena::SizeOf<PhysMatrixCache>(1) +
           PhysBodyPool::ArenaSize(bodies) + PhysBroadphase::ArenaSize(instanceLists, bodies) +
           PhysChainPool::ArenaSize(NonNegative(chains), NonNegative(linksPerChain), NonNegative(childrenPerLink));
}

// Gravity and the body pool must already be set in the world, because the address of the one and
// the pointer to the other are used here.
void InitWorldBody(PhysWorld* world) {
    PhysBody& body = world->worldBody;
    std::memset(static_cast<void*>(&body), 0, sizeof(PhysBody));
    body.kind = kPhysKindStatic;
    const Vec4 origin(0.0f, 0.0f, 0.0f, 0.0f);
    const Quat identity = Quat::Identity();
    PhysDynState::Init(&body.dyn, &origin, &identity, &world->gravity);
    PhysBody::RebuildMatrix(&body);
    body.id = 0xFFFFFFFFu;
    body.pool = world->bodyPool;
    body.dyn.state = kPhysWorldBody;
}

void InitQueryBody(PhysWorld* world) {
    PhysQueryShape& query = world->queryShape;
    PhysPart& part = query.part;
    std::memset(static_cast<void*>(&part), 0, sizeof(PhysPart));
    part.kind = kPhysPartCylinder;
    part.dim[0] = 1.0f;
    part.dim[1] = 1.0f;
    const Mat44 identity = Mat44::Identity();
    std::memcpy(part.matrix, identity.m, sizeof(part.matrix));
    query.shape.partCount = 1;
    // Measured in bytes from the shape header to the part, including the pad between them, so the
    // offset holds wherever the block is placed.
    query.shape.partOffset.value = static_cast<int32_t>(offsetof(PhysQueryShape, part) - offsetof(PhysQueryShape, shape));
    query.shape.boundRadius = 1.5f;
    query.shape.flags = 0;
    PhysBody& body = world->queryBody;
    std::memset(static_cast<void*>(&body), 0, sizeof(PhysBody));
    // Static, so that its position is the translation row the queries place.
    body.kind = kPhysKindStatic;
    body.shape = &query.shape;
    body.matrix = identity;
    body.group = 1;
}

}  // namespace

int32_t PhysWorld::ComputeArenaSize(int32_t bodies, int32_t instanceLists, int32_t chains, int32_t linksPerChain,
                                    int32_t childrenPerLink, int32_t) {
    const int32_t size =
        static_cast<int32_t>(LayoutSize(bodies, instanceLists, chains, linksPerChain, childrenPerLink));
    platform::ConsolePrintf("physics size: %i\n", size);
    return size;
}

void PhysWorld::Create(void* block, int32_t size, int32_t bodies, int32_t instanceLists, const Vec4* gravity,
                       float stepSize, PhysWorld** out, int32_t chains, int32_t linksPerChain, int32_t childrenPerLink,
                       int32_t) {
    *out = nullptr;
    const uint64_t needed = LayoutSize(bodies, instanceLists, chains, linksPerChain, childrenPerLink);
    // Size is tested for a negative value before the cast to unsigned, since -1 would turn into a
    // huge number and pass the comparison. Only *out has been written when a request is refused.
    if (block == nullptr || reinterpret_cast<uintptr_t>(block) % PhysArena::kAlign != 0 || size < 0 ||
        static_cast<uint64_t>(size) < needed || bodies < 0 || instanceLists < 0 || chains < 0 || linksPerChain < 0 ||
        childrenPerLink < 0) {
        platform::DebugPrintf("physics: world block refused (%i bytes, %i needed)\n", size, static_cast<int>(needed));
        return;
    }
    PhysArena* arena = PhysArena::Init(block, static_cast<uint32_t>(size));
    auto* world = static_cast<PhysWorld*>(PhysArena::Alloc(arena, sizeof(PhysWorld)));
    auto* matrixCache = static_cast<PhysMatrixCache*>(PhysArena::Alloc(arena, sizeof(PhysMatrixCache)));
    PhysMatrixCache::Init(matrixCache);
    g_phys.matrixCache = matrixCache;
    world->matrixCache = matrixCache;
    world->time = 0.0f;
    world->pairFilter = nullptr;
    world->contactCallback = nullptr;
    world->groundCallback = nullptr;
    world->surfaceCallback = nullptr;
    world->arena = arena;
    world->stepSize = stepSize;
    world->gravity.AssignXyz(*gravity);
    world->bodyPool = PhysBodyPool::Init(arena, bodies);
    world->broadphase = PhysBroadphase::Init(instanceLists, world, arena, bodies);
    // The instance cache is reached through the broadphase, so its global can be set only once the
    // broadphase exists.
    g_phys.instanceCache = world->broadphase->instanceCache;
    world->chainPool = PhysChainPool::Init(arena, chains, linksPerChain, childrenPerLink);
    InitWorldBody(world);
    *out = world;
    g_phys.world = world;
    // Every group pair starts out resolving, so only the exceptions need SetGroupPairMode.
    for (int32_t& mode : world->groupTable) mode = kPhysModeResolve;
    InitQueryBody(world);
}

void PhysWorld::Destroy(PhysWorld* world) {
    // Every record lives in the block, which its creator frees next.
    // Chains first (their bodies stay), then every body through this world's own broadphase:
    // the world going need not be the current one.
    PhysChainPool* chains = world->chainPool;
    // Index 0 is taken each time because destroying a chain removes it from the live list; the
    // loop relies on liveCount falling with each call.
    while (chains->chainList.liveCount > 0)
        PhysChain::Destroy(static_cast<PhysChain*>(PhysRecordList::Live(&chains->chainList, 0)));
    PhysBodyPool::ReleaseAll(world->bodyPool, world->broadphase);
    PhysBroadphase* bp = world->broadphase;
    bp->slots = nullptr;
    bp->instanceCache = nullptr;
    bp->candidates = nullptr;
    // When another world has been made current in the meantime, its globals stay untouched.
    const bool current = g_phys.world == world;
    if (current) g_phys.instanceCache = nullptr;
    std::memset(static_cast<void*>(world->arena), 0, sizeof(PhysArena));
    if (current) {
        g_phys.matrixCache = nullptr;
        g_phys.world = nullptr;
    }
}

void PhysWorld::ResetAllocationOrder(PhysWorld* world) {
    PhysBodyPool::ResetFreeOrder(world->bodyPool);
    PhysChainPool::ResetAllocationOrder(world->chainPool);
    PhysBroadphase::ResetSlotOrder(world->broadphase);
}

// Returns the filter just set, not the previous one, as the three setters below do with their
// callbacks. A caller that wants to restore the old one must save it first.
PhysPairFilter PhysWorld::SetPairFilter(PhysWorld* world, PhysPairFilter filter) { return world->pairFilter = filter; }

PhysContactCallback PhysWorld::SetContactCallback(PhysWorld* world, PhysContactCallback callback) {
    return world->contactCallback = callback;
}

PhysGroundCallback PhysWorld::SetGroundCallback(PhysWorld* world, PhysGroundCallback callback) {
    return world->groundCallback = callback;
}

PhysSurfaceCallback PhysWorld::SetSurfaceCallback(PhysWorld* world, PhysSurfaceCallback callback) {
    return world->surfaceCallback = callback;
}

// Both entries are written so that a lookup gives the same mode in either order: for groups 2 and
// 5 they are 2 * 16 + 5 = 37 and 5 * 16 + 2 = 82. A pair out of range changes nothing.
void PhysWorld::SetGroupPairMode(PhysWorld* world, int32_t a, int32_t b, int32_t mode) {
    if (a < 0 || a >= kPhysGroups || b < 0 || b >= kPhysGroups) {
        platform::DebugPrintf("physics: collision group pair %d, %d out of range\n", a, b);
        return;
    }
    world->groupTable[a * kPhysGroups + b] = mode;
    world->groupTable[b * kPhysGroups + a] = mode;
}

// The pool holds a single impulse, so a second call before the next integration pass replaces the
// first.
void PhysWorld::QueueRadialImpulse(PhysWorld* world, const Vec4* centre, float radius, float strength) {
    PhysBodyPool* pool = world->bodyPool;
    pool->radialCentre = *centre;
    pool->radialRadius = radius;
    pool->radialStrength = strength;
}

void PhysWorld::RefreshMatrixCache() {
    if (g_phys.world == nullptr) return;
    PhysMatrixCache::Refresh(g_phys.matrixCache);
}

void PhysWorld::ResetMatrixCache() {
    if (g_phys.world == nullptr) return;
    PhysMatrixCache::Reset(g_phys.matrixCache);
    ResetInstanceCache();
}
