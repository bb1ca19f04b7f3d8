/*
 * Checks the memory block of the physics world from the bottom up: the allocator that hands out
 * pieces of it, the size worked out beforehand from the capacities, and the world that creation
 * lays out inside it and destruction clears again. AlignedBlock supplies raw memory where a test
 * drives the arena or the creation itself; the other tests take a KitWorld, which holds a block
 * together with a created world. Creation also makes the world current in g_phys, so those globals
 * are looked at after a creation, a refusal and a destruction.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "physics/PhysArena.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysMatrixCache.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "platform/Debug.h"
#include "platform/Memory.h"

namespace {

// Owns its memory and frees it on every way out of a test, a failed ASSERT included. Not to be
// copied, since both copies would free p.
struct AlignedBlock {
    explicit AlignedBlock(size_t n) : p(platform::AlignedAlloc(n, 64)), size(n) {}
    ~AlignedBlock() { platform::AlignedFree(p); }
    void* p;
    size_t size;
};

}  // namespace

TEST(PhysArena, AllocationsAdvanceIn16ByteStepsAndRefuseWhatDoesNotFit) {
    // 16 bytes for the arena's own header and 64 usable ones, hence base 16 and end 80 below.
    AlignedBlock block(16 + 64);
    // The filler makes the zero check below mean something: fresh memory might happen to be zero
    // already.
    std::memset(block.p, 0xAB, block.size);
    PhysArena* arena = PhysArena::Init(block.p, 80);
    EXPECT_EQ(arena->base, 16u);
    EXPECT_EQ(arena->cursor, 16u);
    EXPECT_EQ(arena->end, 80u);
    EXPECT_EQ(arena->usableSize, 64u);
    // The usable area is zeroed.
    for (uint32_t i = 16; i < 80; ++i) ASSERT_EQ(static_cast<uint8_t*>(block.p)[i], 0);

    // One byte costs a whole step, so the cursor goes from 16 to 32.
    char* a = static_cast<char*>(PhysArena::Alloc(arena, 1));
    EXPECT_EQ(a, static_cast<char*>(block.p) + 16);
    EXPECT_EQ(arena->cursor, 32u);
    // 17 bytes round up to 32: the cursor goes from 32 to 64, which leaves 16 of the 80.
    char* b = static_cast<char*>(PhysArena::Alloc(arena, 17));
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(arena->cursor, 64u);
    // 17 bytes do not fit in the 16 left: null, cursor unchanged.
    EXPECT_EQ(PhysArena::Alloc(arena, 17), nullptr);
    EXPECT_EQ(arena->cursor, 64u);
    // Exactly what is left fits.
    EXPECT_NE(PhysArena::Alloc(arena, 16), nullptr);
    EXPECT_EQ(arena->cursor, 80u);
    // Once the cursor stands at the end, even the smallest request is refused.
    EXPECT_EQ(PhysArena::Alloc(arena, 1), nullptr);
}

TEST(PhysArena, SizeIsPrintedGrowsWithEveryCapacityButTheSixthAndFitsExactly) {
    // The log is compared for equality, so older output must go first, and the comparison has to
    // come before the further size computations below.
    platform::headless::ClearDebugLog();
    const int32_t base = PhysWorld::ComputeArenaSize(80, 9, 20, 10, 8, 0);
    EXPECT_EQ(platform::headless::ConsoleLog(), "physics size: " + std::to_string(base) + "\n");
    EXPECT_EQ(platform::headless::DebugLog(), "");
    // One capacity goes up by one in each call, so a capacity left out of the sum is caught by its
    // own line.
    EXPECT_GT(PhysWorld::ComputeArenaSize(81, 9, 20, 10, 8, 0), base);
    EXPECT_GT(PhysWorld::ComputeArenaSize(80, 10, 20, 10, 8, 0), base);
    EXPECT_GT(PhysWorld::ComputeArenaSize(80, 9, 21, 10, 8, 0), base);
    EXPECT_GT(PhysWorld::ComputeArenaSize(80, 9, 20, 11, 8, 0), base);
    EXPECT_GT(PhysWorld::ComputeArenaSize(80, 9, 20, 10, 9, 0), base);
    EXPECT_EQ(PhysWorld::ComputeArenaSize(80, 9, 20, 10, 8, 12345), base);

    // The size is the sum of our records' sizes, rounded as the arena rounds them.
    const uint32_t expected = 16 + PhysArena::RoundUp(sizeof(PhysWorld)) + PhysArena::RoundUp(sizeof(PhysMatrixCache)) +
                              PhysBodyPool::ArenaSize(80) + PhysBroadphase::ArenaSize(9, 80) +
                              PhysChainPool::ArenaSize(20, 10, 8);
    EXPECT_EQ(static_cast<uint32_t>(base), expected);
    // The last term is one two-byte entry for each unordered pair of bodies: 80 * 79 / 2 = 3160
    // entries, 6320 bytes, already a multiple of 16.
    EXPECT_EQ(PhysBroadphase::BodySlotStorage(80),
              PhysArena::RoundUp(80 * sizeof(PhysBodySlot)) + 2 * PhysArena::RoundUp(160 * sizeof(PhysEndpoint)) +
                  PhysArena::RoundUp(80 * 79 / 2 * 2));

    // Creation in a block of exactly that size uses all of it, for several capacity sets.
    for (const KitCapacities caps : {KitCapacities{}, KitCapacities{1, 1, 0, 0, 0}, KitCapacities{7, 3, 2, 3, 5}}) {
        KitWorld w(caps);
        ASSERT_NE(w.world, nullptr);
        // A world that isn't null shows the computed size is not too small; a cursor that has
        // reached the end shows it is not too large either.
        EXPECT_EQ(w.world->arena->cursor, static_cast<uint32_t>(w.size));
        EXPECT_EQ(w.world->arena->end, static_cast<uint32_t>(w.size));
    }
}

TEST(PhysArena, CreateRefusesASmallOrMisalignedBlock) {
    const int32_t size = PhysWorld::ComputeArenaSize(4, 1, 1, 1, 1, 0);
    // The 16 spare bytes keep the range that starts 8 bytes in, at full size, inside the memory.
    // Its misalignment is then the sole reason to refuse it.
    AlignedBlock block(static_cast<size_t>(size) + 16);
    const Vec4 gravity(0, -10, 0, 0);
    // A non-null start value, never dereferenced, so that null afterwards proves that a refused
    // creation writes its result.
    PhysWorld* world = reinterpret_cast<PhysWorld*>(&block);
    platform::headless::ClearDebugLog();
    PhysWorld::Create(block.p, size - 16, 4, 1, &gravity, 1.0f / 120.0f, &world, 1, 1, 1, 0);
    EXPECT_EQ(world, nullptr);
    EXPECT_NE(platform::headless::DebugLog().find("physics: world block refused"), std::string::npos);
    PhysWorld::Create(static_cast<char*>(block.p) + 8, size, 4, 1, &gravity, 1.0f / 120.0f, &world, 1, 1, 1, 0);
    EXPECT_EQ(world, nullptr);
    // A refusal must not make a world current. g_phys is global, so this also relies on earlier
    // tests having left no current world.
    EXPECT_EQ(g_phys.world, nullptr);
}

TEST(PhysWorldCreate, LaysOutHeaderBodiesAndCachesAndMakesTheWorldCurrent) {
    // The fourth component of the gravity is 7 on purpose: the checks below want 0 in the world
    // and in the world body's acceleration.
    KitWorld w(KitCapacities{}, Vec4(1, -10, 2, 7), 0.25f);
    PhysWorld* world = w.world;
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(g_phys.world, world);
    EXPECT_EQ(g_phys.matrixCache, world->matrixCache);
    EXPECT_EQ(g_phys.instanceCache, world->broadphase->instanceCache);
    // The world is the first allocation, right behind the 16-byte arena header.
    EXPECT_EQ(reinterpret_cast<char*>(world), static_cast<char*>(w.block) + 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(world->matrixCache) % 16, 0u);
    EXPECT_FLOAT_EQ(world->gravity.y, -10.0f);
    EXPECT_EQ(world->gravity.w, 0.0f);
    EXPECT_EQ(world->time, 0.0f);
    EXPECT_EQ(world->stepSize, 0.25f);
    EXPECT_EQ(world->pairFilter, nullptr);
    EXPECT_EQ(world->groundCallback, nullptr);

    const PhysBody& wb = world->worldBody;
    EXPECT_EQ(wb.kind, kPhysKindStatic);
    EXPECT_EQ(wb.id, 0xFFFFFFFFu);
    EXPECT_EQ(wb.dyn.state, kPhysWorldBody);
    EXPECT_EQ(wb.shape, nullptr);
    EXPECT_EQ(wb.flags, 0u);
    EXPECT_EQ(wb.pool, world->bodyPool);
    EXPECT_EQ(wb.dyn.acceleration.y, -10.0f);
    EXPECT_EQ(wb.dyn.acceleration.w, 0.0f);
    EXPECT_EQ(wb.matrix.m[3][3], 1.0f);
    EXPECT_EQ(wb.matrix.m[0][0], 1.0f);

    const PhysBody& qb = world->queryBody;
    // Fatal on failure, because the part is looked up through this shape next. Both shape and part
    // must be the records stored inside the world itself.
    ASSERT_EQ(qb.shape, &world->queryShape.shape);
    EXPECT_EQ(qb.group, 1);
    EXPECT_EQ(qb.boxMax.x, 0.0f);
    const PhysPart* part = PhysShape::GetPart(qb.shape, 0);
    EXPECT_EQ(part, &world->queryShape.part);
    EXPECT_EQ(part->kind, kPhysPartCylinder);
    EXPECT_EQ(part->dim[0], 1.0f);
    EXPECT_EQ(part->dim[1], 1.0f);
    EXPECT_FALSE(PhysPart::IsDisabled(part));
    EXPECT_EQ(qb.shape->boundRadius, 1.5f);

    // Pool: every record has its index as id, free bodies lowest address first.
    const PhysBodyPool* pool = world->bodyPool;
    EXPECT_EQ(pool->capacity, 80);
    EXPECT_EQ(pool->list.liveCount, 0);
    EXPECT_EQ(pool->radialRadius, -1.0f);
    for (int32_t i = 0; i < 80; ++i) {
        EXPECT_EQ(pool->bodies[i].id, static_cast<uint32_t>(i));
        // The array has one entry more than the capacity. With nothing live, the 80 free bodies
        // fill entries 1 to 80, so body i stands at i + 1.
        EXPECT_EQ(pool->list.arrayStart[i + 1], &pool->bodies[i]);
    }
}

TEST(PhysWorldCreate, GroupTableStartsAtTwoAndPairModesAreSymmetric) {
    KitWorld w;
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b) ASSERT_EQ(PhysWorld::GetGroupPairMode(w.world, a, b), 2);
    // Set in one order and read in both; the pair (3, 4) shows that a neighbouring entry keeps its
    // mode.
    PhysWorld::SetGroupPairMode(w.world, 3, 5, 0);
    EXPECT_EQ(PhysWorld::GetGroupPairMode(w.world, 3, 5), 0);
    EXPECT_EQ(PhysWorld::GetGroupPairMode(w.world, 5, 3), 0);
    EXPECT_EQ(PhysWorld::GetGroupPairMode(w.world, 3, 4), 2);
    // Out-of-range groups write nothing.
    PhysWorld::SetGroupPairMode(w.world, 16, 0, 0);
    // Both bad calls carry group 0 and mode 0, so an index clamped or wrapped into the table would
    // turn the entry (0, 0) from 2 to 0.
    PhysWorld::SetGroupPairMode(w.world, -1, 0, 0);
    EXPECT_EQ(PhysWorld::GetGroupPairMode(w.world, 0, 0), 2);
}

TEST(PhysWorldCreate, CallbackSettersAnswerWhatTheyWereGiven) {
    KitWorld w;
    EXPECT_EQ(PhysWorld::SetPairFilter(w.world, &KitCallbacks::PairFilter), &KitCallbacks::PairFilter);
    EXPECT_EQ(PhysWorld::SetContactCallback(w.world, &KitCallbacks::Contact), &KitCallbacks::Contact);
    EXPECT_EQ(PhysWorld::GetContactCallback(w.world), &KitCallbacks::Contact);
    EXPECT_EQ(PhysWorld::SetGroundCallback(w.world, &KitGround::Callback), &KitGround::Callback);
    EXPECT_EQ(w.world->groundCallback, &KitGround::Callback);
    EXPECT_EQ(PhysWorld::SetSurfaceCallback(w.world, nullptr), nullptr);

    const Vec4 centre(1, 2, 3, 0);
    // No step runs here, so the request still lies in the pool's fields, where the radius was -1
    // before.
    PhysWorld::QueueRadialImpulse(w.world, &centre, 5.0f, 7.0f);
    EXPECT_EQ(w.world->bodyPool->radialRadius, 5.0f);
    EXPECT_EQ(w.world->bodyPool->radialStrength, 7.0f);
    EXPECT_EQ(w.world->bodyPool->radialCentre.z, 3.0f);
}

TEST(PhysWorldDestroy, ClearsTheArenaHeaderAndTheGlobals) {
    auto w = std::make_unique<KitWorld>();
    PhysWorld* world = w->world;
    // Taken before the destruction, which clears what would lead to it. Reading the arena and the
    // world afterwards works because w still owns the block.
    PhysArena* arena = world->arena;
    PhysWorld::Destroy(world);
    w->world = nullptr;
    EXPECT_EQ(arena->base, 0u);
    EXPECT_EQ(arena->cursor, 0u);
    EXPECT_EQ(arena->end, 0u);
    EXPECT_EQ(arena->usableSize, 0u);
    EXPECT_EQ(g_phys.world, nullptr);
    EXPECT_EQ(g_phys.matrixCache, nullptr);
    EXPECT_EQ(g_phys.instanceCache, nullptr);
    EXPECT_EQ(world->broadphase->instanceCache, nullptr);
    EXPECT_EQ(world->broadphase->slots, nullptr);
    EXPECT_EQ(world->broadphase->candidates, nullptr);
    // Without a world the matrix-cache operations do nothing, and the instance cache answers 0.
    PhysWorld::RefreshMatrixCache();
    PhysWorld::ResetMatrixCache();
    EXPECT_EQ(PhysWorld::ResetInstanceCache(), 0);
}
