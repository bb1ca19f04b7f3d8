/*
 * Checks how the physics service builds, steps and tears down its world, and what it answers for
 * collision groups and surface ids. The fixture makes the service through its id before each test
 * and removes it afterwards, so a test starts with no world and calls Create itself. The world
 * pointer in g_phys, the service table and the captured logs are global state shared by the tests.
 * A test therefore clears the debug log before the call whose messages it wants to read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Factory.h"
#include "physics/PhysArena.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysWorld.h"
#include "physics/PhysicsWorldSetup.h"
#include "platform/Debug.h"
#include "platform/Memory.h"

namespace {

// 1/120 as a float.
constexpr float kSetupStep = 0.008333334f;

// The service as the load sequencer makes it: through its factory id into its slot.
class PhysWorldSetupTest : public testing::Test {
protected:
    PhysWorldSetupTest() : setup(CreateService<PhysicsWorldSetup>(ServiceId::PhysicsWorldSetup)) {}
    // Destruction goes through the service table, not through the pointer, so a test that destroys
    // the service itself has to put a new one in place before it ends.
    ~PhysWorldSetupTest() override { ServiceTable::Destroy(ServiceId::PhysicsWorldSetup); }
    PhysicsWorldSetup* setup;
};

}  // namespace

TEST_F(PhysWorldSetupTest, CreateBuildsTheGamesWorldAndPrintsItsSize) {
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->GetWorld(), nullptr);
    // The same capacities are checked one by one below: 80 bodies, 9 instance lists, 20 chains of
    // 10 links, 8 children per link.
    const int32_t size = PhysWorld::ComputeArenaSize(80, 9, 20, 10, 8, 0);
    platform::headless::ClearDebugLog();
    setup->Create(kSetupStep);
    EXPECT_EQ(platform::headless::ConsoleLog(), "physics size: " + std::to_string(size) + "\n");
    // The size goes to the console log alone; a successful Create must leave the debug log empty.
    EXPECT_EQ(platform::headless::DebugLog(), "");
    PhysWorld* world = setup->GetWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(g_phys.world, world);
    EXPECT_EQ(world->bodyPool->capacity, 80);
    EXPECT_EQ(world->broadphase->slotCount, 9);
    EXPECT_EQ(world->chainPool->chainCount, 20);
    EXPECT_EQ(world->chainPool->linksPerChain, 10);
    EXPECT_EQ(world->chainPool->childrenPerLink, 8);
    // One list serves the links of all chains: 20 chains * 10 links = 200.
    EXPECT_EQ(world->chainPool->linkList.capacity, 200);
    EXPECT_EQ(world->gravity.x, 0.0f);
    EXPECT_EQ(world->gravity.y, -10.0f);
    EXPECT_EQ(world->gravity.z, 0.0f);
    EXPECT_EQ(world->stepSize, kSetupStep);
    EXPECT_EQ(world->surfaceCallback, &PhysicsWorldSetup::SurfaceResponse);
    EXPECT_EQ(world->contactCallback, nullptr);
    EXPECT_EQ(world->groundCallback, nullptr);
    EXPECT_EQ(world->pairFilter, nullptr);
    // The arena starts 16 bytes into its block and holds exactly the computed size.
    EXPECT_EQ(world->arena->end, static_cast<uint32_t>(size));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(world->arena) % 16, 0u);

    // A second Create is refused and keeps the world.
    platform::headless::ClearDebugLog();
    setup->Create(kSetupStep);
    EXPECT_EQ(setup->GetWorld(), world);
    EXPECT_NE(platform::headless::DebugLog().find("twice"), std::string::npos);

    // Destroying the service destroys the world.
    ServiceTable::Destroy(ServiceId::PhysicsWorldSetup);
    EXPECT_EQ(g_phys.world, nullptr);
    // Refills the slot so that the fixture's destructor has a service to destroy.
    setup = CreateService<PhysicsWorldSetup>(ServiceId::PhysicsWorldSetup);
}

TEST_F(PhysWorldSetupTest, GroupPairModesFollowTheGamesTable) {
    setup->Create(kSetupStep);
    const PhysWorld* world = setup->GetWorld();
    // The table is symmetric, so the order of the two groups does not matter. Groups from 7 up
    // have no row here and are expected to answer 2.
    const int32_t expected[7][7] = {
        {0, 2, 2, 2, 0, 2, 2}, {2, 2, 2, 2, 2, 2, 2}, {2, 2, 0, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 0, 0},
        {0, 2, 0, 0, 0, 2, 0}, {2, 2, 0, 0, 2, 2, 0}, {2, 2, 0, 0, 0, 0, 2},
    };
    for (int a = 0; a < kPhysGroups; ++a)
        for (int b = 0; b < kPhysGroups; ++b)
            EXPECT_EQ(PhysWorld::GetGroupPairMode(world, a, b), a < 7 && b < 7 ? expected[a][b] : 2)
                << "groups " << a << ", " << b;
    EXPECT_EQ(PhysWorld::GetGroupPairMode(world, 7, 3), 2);
}

TEST(PhysSurfaceResponse, AnswersTheTableAndTheDefaultOutsideIt) {
    struct Case {
        int32_t id;
        float friction, restitution, tangential;
    };
    // The table holds ids 0 to 57, so -1, 58 and 1000 must get the default. Ids 2 and 31 lie 29
    // apart and share one answer, and 57 is the last entry.
    const Case cases[] = {
        {-1, 0.77f, 0.5f, 1.0f}, {58, 0.77f, 0.5f, 1.0f}, {1000, 0.77f, 0.5f, 1.0f}, {2, 0.9f, 0.01f, 1.0f},
        {31, 0.9f, 0.01f, 1.0f}, {19, 0.0f, 0.0f, 0.0f},  {21, 0.3f, 0.95f, 0.1f},   {57, 0.35f, 0.01f, 1.0f},
    };
    for (const Case& c : cases) {
        // No expected value is -1, so an output the function fails to write shows up as a
        // mismatch.
        float out[3] = {-1, -1, -1};
        PhysicsWorldSetup::SurfaceResponse(c.id, out);
        EXPECT_EQ(out[0], c.friction) << "id " << c.id;
        EXPECT_EQ(out[1], c.restitution) << "id " << c.id;
        EXPECT_EQ(out[2], c.tangential) << "id " << c.id;
    }
    // The second half repeats the first, colours and car factors included.
    for (int i = 0; i < 29; ++i) {
        const PhysSurfaceEntry& a = kPhysSurfaceTable[i];
        const PhysSurfaceEntry& b = kPhysSurfaceTable[i + 29];
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << "entry " << i;
    }
    EXPECT_EQ(kPhysSurfaceTable[2].carFactor, 0.5f);
    const uint8_t colour[4] = {0x60, 0x70, 0xC8, 0xC8};
    EXPECT_EQ(0, std::memcmp(kPhysSurfaceTable[2].colour, colour, 4));
    EXPECT_EQ(kPhysSurfaceTable[4].carFactor, 0.1f);
}

TEST_F(PhysWorldSetupTest, EachStepAdvancesTheWorldByOneStepSize) {
    setup->Step();  // no world yet: nothing
    setup->Create(kSetupStep);
    PhysWorld* world = setup->GetWorld();
    float expected = 0.0f;
    for (int i = 0; i < 5; ++i) {
        setup->Step();
        // Adding step by step repeats the world's own rounding, which lets the test compare
        // exactly; 5 * kSetupStep could round differently.
        expected += kSetupStep;
        EXPECT_EQ(world->time, expected);
    }
}

TEST_F(PhysWorldSetupTest, AFailedAllocationLeavesNoWorldAndSaysSo) {
    platform::headless::ClearDebugLog();
    // Only one allocation is made to fail, so the second Create below can succeed.
    platform::headless::FailAlignedAllocs(1);
    setup->Create(kSetupStep);
    EXPECT_EQ(setup->GetWorld(), nullptr);
    EXPECT_NE(platform::headless::DebugLog().find("no memory for the world"), std::string::npos);
    // Stepping after the failed Create must be harmless, just as it is before the first one.
    setup->Step();
    // The service may try again.
    setup->Create(kSetupStep);
    EXPECT_NE(setup->GetWorld(), nullptr);
}
