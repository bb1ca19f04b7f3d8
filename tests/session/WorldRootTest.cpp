/*
 * Takes a WorldRoot through creation, Init, ticks, drawing and destruction, and checks the order
 * in which it works its services and what it hands the traffic manager. LevelBeforeRoot fills the
 * service table with what must stand before the root. RootFixture adds a trace whose log the order
 * test clears before each phase and then compares whole, so an extra, lost or swapped call fails.
 * The remaining tests call the static traffic helpers directly, or run the root with the services'
 * registered creators. Both the table and the damage generator are shared by the process, so each
 * test takes down what it made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "input/InputRecorder.h"
#include "input/ReplayBuffer.h"
#include "physics/PhysicsWorldSetup.h"
#include "session/CollisionRegistry.h"
#include "session/EntityListSet.h"
#include "session/WorldRoot.h"
#include "session/kit/RootStandIns.h"
#include "vehicles/VehicleManager.h"
#include "world/AnimatedObjectManager.h"
#include "world/ContactListener.h"
#include "world/DebrisManager.h"
#include "world/LevelSetup.h"
#include "world/TerrainHeight.h"
#include "world/WaterSurface.h"
#include "world/WorldPartDamageRandom.h"

namespace {
using S = ServiceId;
using Lines = std::vector<std::string>;

// Copies the bytes instead of converting the value, because the traffic record carries its radii
// as raw words: 20.5f becomes 0x41A40000, not 20. Going through memcpy keeps clear of the aliasing
// rules that a pointer cast would break.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The level's services that exist before the world root: clock, level set-up with its traffic
// record, replay buffer, physics world, animated objects and the audio root; the vehicle manager as the in-game
// state makes it.
struct LevelBeforeRoot {
    // The argument ends up as word 2 of the traffic record, the count that decides whether the
    // dependent categories are emptied. The other traffic values are fixed: 7 comes back as word
    // 1, 130 and 135 as words 3 and 4.
    explicit LevelBeforeRoot(int32_t secondCount) {
        MissionSettings& s = level.Settings();
        s.trafficPresent = 1;
        s.trafficCount = 7;
        s.trafficSwitch = secondCount;
        s.trafficInner = 130.0f;
        s.trafficOuter = 135.0f;
        // The source is set before NewSeeds is called, so the seeds come from a constant and a run
        // can be repeated.
        replay.SetSeedSource([] { return 4242; });
        replay.NewSeeds();
        physics.Create(1.0f / 120.0f);
        animated.Init();
        // The table receives addresses of this object's own members, so this object has to outlive
        // any root that looks them up.
        ServiceTable::Set(S::GameClock, &clock);
        ServiceTable::Set(S::LevelSetup, &level);
        ServiceTable::Set(S::ReplayBuffer, &replay);
        ServiceTable::Set(S::PhysicsWorldSetup, &physics);
        ServiceTable::Set(S::AnimatedObjectManager, &animated);
        ServiceTable::Set(S::AudioRoot, &audio);
        ImplementationSwitch::Select(GetViewportSwitchSlot(), InputRecorder::kRecordImplementation);
    }
    // The six services above are members, which the language destroys after this body, so their
    // slots are merely cleared; destroying them through the table would end them twice. The input
    // stream is not a member and is destroyed through the table.
    ~LevelBeforeRoot() {
        for (S id : {S::GameClock, S::LevelSetup, S::ReplayBuffer, S::PhysicsWorldSetup, S::AnimatedObjectManager,
                     S::AudioRoot})
            ServiceTable::Clear(id);
        ServiceTable::Destroy(S::InputStream);
    }
    GameClock clock;
    LevelSetup level;
    ReplayBuffer replay;
    PhysicsWorldSetup physics;
    AnimatedObjectManager animated;
    class AudioRootStandIn : public RootObject {} audio;  // made by the load sequencer
};

// Members are built in the order they are declared: the level's services first, then the trace,
// then the set that takes the trace by reference. The constructor's body runs after all three, so
// its Real and CreationOnly registrations come last.
struct RootFixture : ::testing::Test {
    RootFixture() {
        trace.Real<EntityListSet, S::EntityListSet>();
        trace.Real<CollisionRegistry, S::CollisionRegistry>();
        trace.CreationOnly<S::InputRecorder>();
        trace.Real<DebrisManager, S::DebrisManager>();
        trace.Real<TerrainHeight, S::TerrainHeight>();
        trace.Real<WaterSurface, S::WorldChunkHandler84>();
        trace.Real<VehicleManager, S::VehicleManager>();
    }
    // The 3 is the second traffic count, seen again as the second entry of the counts the traffic
    // test expects.
    LevelBeforeRoot before{3};
    testkit::ServiceTrace trace;
    testkit::RootStandIns standIns{trace};
};

TEST_F(RootFixture, CreatesTicksDrawsAndDestroysInItsOrders) {
    CreateService<VehicleManager>(S::VehicleManager);
    auto* root = static_cast<WorldRoot*>(ServiceFactory::Create(S::WorldRoot));
    ASSERT_NE(root, nullptr);
    // Drops what the two creations above may have logged, so the next comparison covers Init
    // alone.
    trace.log.clear();
    EXPECT_FALSE(WorldRoot::IsRunning());
    // Creating the root does not make the world count as running; Init does, as the checks on
    // either side show.
    root->Init();
    EXPECT_TRUE(WorldRoot::IsRunning());
    EXPECT_EQ(trace.log, (Lines{"create 157", "create 158", "create 155", "create 138", "create 136", "create 134",
                                "create 130", "init 130", "create 84", "create 154", "init 154", "create 160",
                                "init 160", "create 57", "init 57", "create 59", "create 60", "create 58"}));
    // The expected value follows the table: with no list service registered the root should hold
    // null, not a stale pointer.
    EXPECT_EQ(root->Lists(), ServiceTable::Get(S::EntityListSet) ? EntityListSet::Instance() : nullptr);
    EXPECT_EQ(root->Colliders(), CollisionRegistry::Instance());
    EXPECT_EQ(ServiceTable::Get(S::TrafficManager), root->TrafficManager());
    EXPECT_NE(ServiceTable::Get(S::InputRecorder), nullptr);
    EXPECT_EQ(TerrainHeight::Installed(), ServiceTable::Get(S::TerrainHeight));
    // Debris bodies get a listener that does nothing with their contacts.
    auto* link = static_cast<OwnerLink*>(ServiceTable::Get<DebrisManager>(S::DebrisManager)->BodyListener());
    // Asserted, not merely expected, because the calls below go through this pointer.
    ASSERT_NE(link, nullptr);
    ContactListener* listener = nullptr;
    // Both getters answer through an out parameter. The variables start as null, so the listener's
    // check proves that the link wrote it. The vehicle and the contact owner stay null, so debris
    // contacts are put down to nobody.
    link->GetPointer(&listener);
    ASSERT_NE(listener, nullptr);
    VehicleEntityBase* vehicle = nullptr;
    link->GetOwner(&vehicle);
    EXPECT_EQ(vehicle, nullptr);
    EXPECT_EQ(link->GetContactOwner(), nullptr);

    trace.log.clear();
    root->Update();
    // Six services are updated in this order, which is why the clock check below expects six
    // readings. Each reading is 1: the tick had already been counted when the first of them ran.
    EXPECT_EQ(trace.log, (Lines{"update 130", "update 141", "update 60", "update 59", "update 160", "update 58"}));
    // The tick count moves first.
    EXPECT_EQ(standIns.clockAtUpdate, (std::vector<int32_t>(6, 1)));
    trace.log.clear();
    root->Draw(Mat44::Identity(), nullptr);
    // Of the services updated above, two take part in drawing, and 160 comes before 58.
    EXPECT_EQ(trace.log, (Lines{"draw 160", "draw 58"}));

    trace.log.clear();
    // The root is passed as its RootObject base. Its destruction also takes down the services, and
    // the log below shows their order.
    DestroyPooled(static_cast<RootObject*>(root));
    EXPECT_FALSE(WorldRoot::IsRunning());
    // The input recorder's own class goes between the debris and the water areas, unseen here.
    EXPECT_EQ(trace.log, (Lines{"destroy 58", "destroy 60", "destroy 59", "destroy 57", "destroy 160", "destroy 154",
                                "destroy 139", "destroy 130", "destroy 134", "destroy 136", "destroy 84", "destroy 155",
                                "destroy 158", "destroy 157"}));
    // A service asked during the shut-down sees the world stopped.
    EXPECT_EQ(standIns.runningAtDestroy, (std::vector<bool>{false, false}));
    // The list goes beyond what Init creates: the vehicle manager was made by the test before the
    // root existed, yet its slot must be empty as well once the root is gone.
    for (S id : {S::TrafficManager, S::PursuitSystem, S::AiDriverManager, S::CBehaviourManager, S::PedPopulation,
                 S::WeaponManager, S::VehicleManager, S::ControlUpdateList, S::TerrainHeight, S::DebrisManager,
                 S::InputRecorder, S::WorldChunkHandler84, S::ImpactResolver, S::CollisionRegistry, S::EntityListSet})
        EXPECT_EQ(ServiceTable::Get(id), nullptr) << int(id);
}

// Follows the settings from LevelBeforeRoot to the traffic manager. Counts 7 and 3 become the
// first two of nine entries, and radii 130 and 135 become band 0. Band 1 is 60 to 68, which the
// settings do not supply.
TEST_F(RootFixture, GivesTrafficItsRecordedSeedCountsAndBands) {
    auto* root = static_cast<WorldRoot*>(ServiceFactory::Create(S::WorldRoot));
    root->Init();
    // Exactly one set-up must have been recorded; the assertion also guards the index on the next
    // line.
    ASSERT_EQ(standIns.traffic.size(), 1u);
    const TrafficSetup& made = standIns.traffic[0];
    // Compared with the replay buffer's own answer, since a replay needs traffic to start from the
    // seed that was recorded.
    EXPECT_EQ(made.seed, before.replay.GetRandomSeed());
    EXPECT_EQ(std::vector<int32_t>(made.counts, made.counts + 9), (std::vector<int32_t>{7, 3, 4, 2, 5, 4, 4, 4, 5}));
    EXPECT_EQ(made.band0Inner, 130.0f);
    EXPECT_EQ(made.band0Outer, 135.0f);
    EXPECT_EQ(made.band1Inner, 60.0f);
    EXPECT_EQ(made.band1Outer, 68.0f);
    DestroyPooled(static_cast<RootObject*>(root));
}

// The second count acts as a switch for entries 2, 3, 5, 6 and 7. With counts 12 and 0 those five
// become 0, while entries 4 and 8 stay at 5. The last case shows that a first count of 0 has no
// such effect: with 0 and 9 the other entries keep their usual values.
TEST(WorldRootTraffic, ASecondCountOfZeroEmptiesTheDependentCategories) {
    struct Case {
        uint32_t w1, w2;
        std::vector<int32_t> counts;
    };
    const Case cases[] = {
        {7, 1, {7, 1, 4, 2, 5, 4, 4, 4, 5}},
        {12, 0, {12, 0, 0, 0, 5, 0, 0, 0, 5}},
        {0, 9, {0, 9, 4, 2, 5, 4, 4, 4, 5}},
    };
    for (const Case& c : cases) {
        // Word 0 turns up in none of the expected results; words 1 and 2 are the counts, and words
        // 3 and 4 hold the radii as float bits.
        const uint32_t record[5] = {0xFFFFFFFFu, c.w1, c.w2, FloatBits(20.5f), FloatBits(99.0f)};
        const TrafficSetup setup = WorldRoot::MakeTrafficSetup(77, record);
        EXPECT_EQ(std::vector<int32_t>(setup.counts, setup.counts + 9), c.counts) << c.w1 << " " << c.w2;
        EXPECT_EQ(setup.seed, 77u);
        EXPECT_EQ(setup.band0Inner, 20.5f);
        EXPECT_EQ(setup.band0Outer, 99.0f);
        EXPECT_EQ(setup.band1Inner, 60.0f);
        EXPECT_EQ(setup.band1Outer, 68.0f);
    }
}

// The level set-up's record as the session reads it: the band-0 radii are the last two words.
TEST(WorldRootTraffic, ReadsTheLevelSetUpsFiveWords) {
    // Starts with non-zero words, so the zeros expected next prove that the call wrote all five
    // and did not just leave the array alone.
    uint32_t record[5] = {1, 2, 3, 4, 5};
    WorldRoot::ReadTrafficRecord(record);  // no level set-up: zeros
    EXPECT_EQ(std::vector<uint32_t>(record, record + 5), std::vector<uint32_t>(5, 0u));
    // Built halfway through on purpose: the same call is made once without a level set-up and once
    // with one.
    LevelBeforeRoot before(6);
    WorldRoot::ReadTrafficRecord(record);
    EXPECT_EQ(record[1], 7u);
    EXPECT_EQ(record[2], 6u);
    EXPECT_EQ(record[3], FloatBits(130.0f));
    EXPECT_EQ(record[4], FloatBits(135.0f));
}

// Nothing above the session registered: the root runs on the world's own services.
TEST(WorldRootAlone, RunsWithoutTheServicesAboveTheSession) {
    LevelBeforeRoot before(1);
    auto* root = static_cast<WorldRoot*>(ServiceFactory::Create(S::WorldRoot));
    root->Init();
    // The application registers the traffic manager's creation: it is made with the root too.
    EXPECT_NE(root->TrafficManager(), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::TrafficManager), root->TrafficManager());
    EXPECT_NE(ServiceTable::Get(S::DebrisManager), nullptr);
    // The characters layer registers the weapon manager, the control update list and the
    // population, the AI layer the driver manager, the behaviour manager and the pursuit
    // system: all are made with the root.
    EXPECT_NE(ServiceTable::Get(S::WeaponManager), nullptr);
    EXPECT_NE(ServiceTable::Get(S::ControlUpdateList), nullptr);
    EXPECT_NE(ServiceTable::Get(S::PedPopulation), nullptr);
    EXPECT_NE(ServiceTable::Get(S::AiDriverManager), nullptr);
    EXPECT_NE(ServiceTable::Get(S::CBehaviourManager), nullptr);
    EXPECT_NE(ServiceTable::Get(S::PursuitSystem), nullptr);
    // The clock belongs to the test and the root finds it through the table. Three updates must
    // bring it to exactly 3, one tick for each.
    for (int i = 0; i < 3; ++i) root->Update();
    EXPECT_EQ(before.clock.Ticks(), 3);
    root->Draw(Mat44::Identity(), nullptr);
    DestroyPooled(static_cast<RootObject*>(root));
    EXPECT_EQ(ServiceTable::Get(S::DebrisManager), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::WeaponManager), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::ControlUpdateList), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::PedPopulation), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::AiDriverManager), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::PursuitSystem), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::TrafficManager), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::CBehaviourManager), nullptr);
}

// The damage generator restarts from 327 at every level start.
TEST(WorldRootAlone, ReseedsTheWorldPartDamageGenerator) {
    LevelBeforeRoot before(1);
    // A separate generator with the same seed supplies the expected state, so no table of numbers
    // is needed here.
    WorldPartDamageRandom expected;
    expected.Seed(327);
    for (int level = 0; level < 2; ++level) {
        // Draws a number first, so that the shared generator has moved on and Init has something
        // to put back. The second pass shows that a later root reseeds as well, not just the first
        // in the process.
        WorldPartDamageRandom::World().Next();
        auto* root = static_cast<WorldRoot*>(ServiceFactory::Create(S::WorldRoot));
        root->Init();
        EXPECT_EQ(WorldPartDamageRandom::World().Index(), expected.Index());
        // The index alone could agree while the words differ, so the whole state is compared.
        for (int k = 0; k < WorldPartDamageRandom::kWords; ++k)
            EXPECT_EQ(WorldPartDamageRandom::World().Word(k), expected.Word(k));
        DestroyPooled(static_cast<RootObject*>(root));
    }
}

}  // namespace
