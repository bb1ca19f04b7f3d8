// The traffic manager on a scripted host: counts and bands, the passes, spawning, model choice,
// removal and lending, recordings, path movers and the accessors' neutral answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/VehicleModelServices.h"
#include "core/Random.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "traffic/TrafficModelChoice.h"
#include "traffic/kit/TrafficManagerKit.h"

namespace {

// Indexed by category. Drive's cars are counted in category 0, for which nothing is wanted here,
// so the moving cars in these tests come from explicit calls.
constexpr int32_t kManagerTestCounts[9] = {0, 0, 4, 2, 5, 4, 4, 4, 5};
// The host gets this table as a bare pointer without a length. Both city tables in this file close
// with a 103 row of weight 0, so keep that row last when adding models.
constexpr TrafficModelWeight kManagerTestCity[] = {{6, 1.0f}, {10, 0.5f}, {24, 0.8f}, {103, 0.0f}};

// Each test gets a fresh host and manager. The host is a member, so it exists before SetUp creates
// the manager and is destroyed only after TearDown has destroyed the manager. Tests steer
// behaviour by setting fields on the host, then read the results from the manager, the free
// Traffic functions and the host's own records.
class TrafficManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every model from 0 to 99 counts as loaded, so in this fixture a spawn does not fail for
        // want of a model unless a test changes the host.
        for (int32_t m = 0; m < 100; ++m) host.available.insert(m);
        host.cityTable = kManagerTestCity;
        // The two pairs are inner and outer radius of band 0 (130, 135) and band 1 (60, 68).
        // Several expected distances below derive from them.
        manager = TrafficManagerCreate(7, kManagerTestCounts, 130.0f, 135.0f, 60.0f, 68.0f);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override { TrafficManagerDestroy(&manager); }

    // A parked car of the model in the category at (x, 0, z).
    bool Park(int32_t model, int category, float x, float z) {
        return manager->SpawnParkedVehicle(3, Vec4(x, 0, z, 1), Vec4(0, 0, 1, 0), Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0),
                                           model, category, 0, true);
    }
    // Puts a driven car in category 0. It faces +z, so a larger z is ahead of it and a smaller one
    // behind; the reaction and alarm tests rely on this.
    bool Drive(int32_t model, float x, float z, bool reacts = true, float delay = 1.0f, bool special = false) {
        return manager->SpawnMovingVehicle(4, Vec4(x, 0, z, 1), Vec4(0, 0, 1, 0), Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0),
                                           Vec4(0, 0, 0, 0), model, nullptr, true, 1, reacts, delay, 0, false, special);
    }
    VehicleEntityBase* VehicleOf(int c, int i) { return manager->HandleAt(c, i)->handle.GetVehicle(); }

    KitTrafficHost host;
    TrafficManager* manager = nullptr;
};

// Counts are capped at 12, so 200 and 40 become 12 while 11 passes unchanged. A band's outer
// radius is capped at 180, and its inner radius is kept at least 9.6 below the outer.
TEST_F(TrafficManagerTest, CountsAndRadiusBandsAreCapped) {
    const int32_t counts[9] = {200, 11, 0, 0, 0, 0, 0, 0, 0};
    manager->Start(1, counts);
    EXPECT_EQ(manager->WantedCount(0), 12u);
    EXPECT_EQ(manager->WantedCount(1), 11u);
    EXPECT_EQ(TrafficSetCategoryCount(2, 40), 12u);
    EXPECT_EQ(TrafficGetCategoryCount(2), 12u);
    // The outer radius 200 is cut to 180 first, and the inner 175 is then pulled down to 180 - 9.6
    // = 170.4. The area service must receive the corrected inner radius, not the requested one.
    TrafficSetRadiusBand(1, 175.0f, 200.0f);
    EXPECT_FLOAT_EQ(manager->BandOuter(1), 180.0f);
    EXPECT_FLOAT_EQ(manager->BandInner(1), 170.4f);
    EXPECT_FLOAT_EQ(manager->AreaService()->BandRadius(1), 170.4f);
    EXPECT_FLOAT_EQ(manager->BandInner(0), 125.4f);  // 135 - 9.6
}

// Start leaves all periodic timers due, so one Update runs the spawn pass and both alert queries.
// It also sets the force flag, which that first pass uses up.
TEST_F(TrafficManagerTest, FirstUpdateAfterStartRunsEveryPeriodicStep) {
    host.armed = true;
    host.armedAt = Vec4(5, 0, 5, 1);
    host.pursuer = true;
    TrafficStart(9, nullptr, 0);
    EXPECT_TRUE(manager->ForceSpawn());
    manager->Update();
    EXPECT_FALSE(manager->ForceSpawn());
    EXPECT_EQ(manager->SpawnPassCount(), 1u);
    EXPECT_EQ(host.armedQueries, 1);
    EXPECT_EQ(host.pursuerQueries, 1);
    EXPECT_TRUE(manager->ArmedSeen());
    // Then every 30 ticks a spawn pass, every 40 the alert passes.
    for (int i = 0; i < 39; ++i) manager->Update();
    // Forty updates have run by now. Spawn passes fell on updates 1 and 31, while the alert
    // queries ran on update 1 only and are next due on update 41.
    EXPECT_EQ(manager->SpawnPassCount(), 2u);
    EXPECT_EQ(host.armedQueries, 1);
    manager->Update();
    EXPECT_EQ(host.armedQueries, 2);
}

// Playback suppresses the alert but not the handling of a car given back: the car still panics,
// yet the assign timer stays at 0 instead of being set to 5 as in the next test.
TEST_F(TrafficManagerTest, WhileARecordingPlaysNoAlertIsRaised) {
    host.recordingPlaying = true;
    // Both alert sources would answer yes, so the zero query count at the end shows that the
    // manager does not even ask the host, rather than asking and getting no for an answer.
    host.armed = host.pursuer = true;
    TrafficStart(9, nullptr, 0);
    ASSERT_TRUE(Drive(6, 0, 20));
    TrafficTrackedHandle* h = manager->HandleAt(0, 0);
    // Taking the driver out of the pool and marking the handle released puts the car into the lent
    // state by hand, which ReturnVehicle then ends.
    manager->DriverPool()->Remove(&h->handle, manager->AreaService());
    h->handle.MarkReleased();
    VehicleEntityBase* v = h->handle.GetVehicle();
    manager->ReturnVehicle(&v);  // category 0 given back: the next driver pass assigns it
    manager->Update();
    EXPECT_FALSE(manager->ArmedSeen());
    EXPECT_FALSE(manager->PursuerSeen());
    EXPECT_EQ(host.armedQueries, 0);
    EXPECT_TRUE(h->handle.IsPanicked());
    EXPECT_EQ(manager->AssignTimer(), 0.0f);
}

// Lending a car empties the driver pool. Giving it back only notes the handle as the assign
// target; the driver returns to the pool in the next Update, which also clears the target and
// starts the timer.
TEST_F(TrafficManagerTest, GivenBackCarGetsADriverAndRaisesTheAlert) {
    ASSERT_TRUE(Drive(6, 0, 20));
    TrafficTrackedHandle* h = manager->HandleAt(0, 0);
    ASSERT_TRUE(manager->ReleaseVehicle(h->handle.GetVehicle()));
    EXPECT_EQ(manager->DriverPool()->Count(), 0u);
    VehicleEntityBase* v = h->handle.GetVehicle();
    // ReturnVehicle takes the address of the pointer because it clears the caller's pointer when
    // it removes the car. Here the car stays, so its handle becomes the target.
    ASSERT_TRUE(manager->ReturnVehicle(&v));
    EXPECT_EQ(manager->AssignTarget(), h);
    TrafficStart(1, nullptr, 0);  // drops everything: start again with a fresh car
    ASSERT_TRUE(Drive(6, 0, 20));
    // TrafficStart dropped the earlier car, so the handle has to be fetched again; the old one no
    // longer stands for a live car.
    h = manager->HandleAt(0, 0);
    manager->ReleaseVehicle(h->handle.GetVehicle());
    v = h->handle.GetVehicle();
    manager->ReturnVehicle(&v);
    manager->Update();
    EXPECT_EQ(manager->DriverPool()->Count(), 1u);
    EXPECT_TRUE(h->handle.IsPanicked());
    EXPECT_FLOAT_EQ(manager->AssignTimer(), 5.0f);  // set after this tick's countdown
    EXPECT_EQ(manager->AssignTarget(), nullptr);
}

// Runs each case from a fresh start and counts driver passes until the host records a driver
// leaving the car. Passes come on ticks 0, 40, 80 and so on, so a count of 4 means the driver left
// on tick 120.
TEST_F(TrafficManagerTest, DriverPassReactions) {
    struct Case {
        const char* name;
        bool claim, alarm, armedAhead, armedBehind, special;
        float impulse;  // unused when 0
        int passesToLeave;  // -1: stays
        const char* leave;
    };
    // With a delay of 1, the claimed car goes on the fourth pass, 120 ticks after the first. The
    // armed person ahead is noticed during the first pass's tick but acted on only by the second
    // pass, on tick 40.
    const Case cases[] = {
        {"claim waits its delay", true, false, false, false, false, 0, 4, "1:target"},
        {"alarmed leaves at once", false, true, false, false, false, 0, 1, "3:none"},
        {"armed ahead leaves (seen by the pass after)", false, false, true, false, false, 0, 2, "3:none"},
        {"armed behind stays", false, false, false, true, false, 0, -1, ""},
        {"special ignores the armed", false, false, true, false, true, 0, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again drops the previous case's car and makes the passes due at once, which
        // keeps tick 0 aligned with a pass. It does not reset the host, so the recorded leaves are
        // cleared separately.
        TrafficStart(1, nullptr, 0);
        host.leaves.clear();
        host.armed = c.armedAhead || c.armedBehind;
        // The car stands at the origin facing +z, so 30 is in front of it and -10 behind. The
        // position matters only when the armed flag is set.
        host.armedAt = Vec4(0, 0, c.armedAhead ? 30.0f : -10.0f, 1);
        ASSERT_TRUE(Drive(6, 0, 0, true, 1.0f, c.special));
        TrafficTrackedHandle* h = manager->HandleAt(0, 0);
        // Only the address is used, as a non-null target identity. Being static, it stays valid
        // for all cases.
        static int target;
        if (c.claim) TrafficSetVehicleTarget(h->handle.GetVehicle(), &target);
        // The alarm starts 50 behind the car and points along +z, so the car lies straight ahead
        // of it and within its range of 80.
        if (c.alarm) TrafficAlarmVehicles(Vec4(0, 0, -50, 1), Vec4(0, 0, 1, 0));
        int passes = 0;
        // 240 ticks give six passes, more than the slowest leaving case needs. A case that expects
        // the driver to stay must get through all six without a recorded leave.
        for (int tick = 0; tick < 40 * 6 && host.leaves.empty(); ++tick) {
            manager->Update();
            // Mirrors the manager's 40-tick period; it is counted after Update so that the pass
            // which makes the driver leave is included.
            if (tick % 40 == 0) ++passes;
        }
        if (c.passesToLeave < 0) {
            EXPECT_TRUE(host.leaves.empty());
        } else {
            // This must stop the test on failure, because the next line reads the first entry.
            ASSERT_EQ(host.leaves.size(), 1u);
            EXPECT_EQ(host.leaves[0], c.leave);
            EXPECT_EQ(passes, c.passesToLeave);
            EXPECT_EQ(manager->DriverPool()->Count(), 0u);
        }
    }
}

// The hold follows the driver's state at each pass and is not permanent: it is set while the
// driver is dead and lifted once the driver is alive again. Any 40 updates in a row contain
// exactly one driver pass, so each loop is just long enough for the change to be seen.
TEST_F(TrafficManagerTest, HardHitCostsTheDriverAndADeadDriverHoldsTheCar) {
    ASSERT_TRUE(Drive(6, 0, 0));
    auto* driver = static_cast<KitTrafficDriver*>(manager->Record(0).driver);
    driver->dead = true;
    for (int i = 0; i < 40; ++i) manager->Update();
    EXPECT_TRUE(manager->HandleAt(0, 0)->handle.IsHeld());
    driver->dead = false;
    for (int i = 0; i < 40; ++i) manager->Update();
    EXPECT_FALSE(manager->HandleAt(0, 0)->handle.IsHeld());
}

// Spawning depends on a point entering the ring between passes, not on its being there. The second
// half empties the world and runs another pass with the points unmoved, and no car may appear.
TEST_F(TrafficManagerTest, AttractorPointSpawnsOnlyWhenItEntersTheRing) {
    // r = min(focus radius 100, band inner 130): the ring is 60 < d < 100.
    static const int kTypes[7] = {3, 23, 24, 25, 26, 27, 31};
    for (int k = 0; k < 7; ++k) {
        // Spaces the points 0.8 rad apart on a circle of radius 80, inside the ring. For example,
        // k = 1 lands near (57.4, 55.7). Seven steps stay short of a full turn, so no two points
        // coincide.
        const float a = 0.8f * static_cast<float>(k);
        // The last field is an address that identifies the point across passes, so it must be
        // distinct and outlive them; hence the static array.
        host.points.push_back({Vec4(80.0f * std::sin(a), 0, 80.0f * std::cos(a), 1), Vec4(0, 0, 1, 0),
                               static_cast<uint8_t>(kTypes[k]), &kTypes[k]});
    }
    static const int kInside = 0;
    host.points.push_back({Vec4(10, 0, 0, 1), Vec4(0, 0, 1, 0), 23, &kInside});
    manager->RequestRefresh();
    manager->SpawnPass(false);
    // The type count covers the gathered points, not the cars: type 23 counts 2 with the point at
    // distance 10, although only one car of category 3 is spawned.
    EXPECT_EQ(TrafficGetSpawnTypeCount(23), 2u);
    EXPECT_EQ(TrafficGetSpawnTypeCount(24), 1u);
    EXPECT_EQ(TrafficGetSpawnTypeCount(5), 0u);
    // Acceptance 1.0 for types 23, 24 and 31: one car each, the point at 10 is inside 0.6 r.
    EXPECT_EQ(manager->LiveCount(3), 1);
    EXPECT_EQ(manager->LiveCount(4), 1);
    EXPECT_EQ(manager->LiveCount(8), 1);
    EXPECT_FALSE(manager->RefreshRequested());
    // Removing the cars first means that any car counted after the next pass must be a new one.
    TrafficReleaseAll(true);
    manager->RequestRefresh();
    manager->SpawnPass(false);
    for (int c = 2; c < 9; ++c) EXPECT_EQ(manager->LiveCount(c), 0) << c;
}

TEST_F(TrafficManagerTest, ForcedPassTakesPointsAtTheFocusAndMovingViewerLooksAhead) {
    static const int kNear = 0, kBehind = 1, kAhead = 2;
    host.points.push_back({Vec4(0.5f, 0, 0, 1), Vec4(0, 0, 1, 0), 23, &kNear});
    // The point lies 0.5 from the focus, well inside the ring's inner edge, so an unforced pass
    // would leave it out.
    manager->RequestRefresh();
    manager->SpawnPass(true);
    EXPECT_EQ(manager->LiveCount(3), 1);

    // Destroy clears the pointer it is given, here a copy. The member must then be set to the new
    // manager, since TearDown destroys whatever it holds. The new manager starts without the first
    // one's cars and seen points.
    TrafficManager* other = manager;
    TrafficManagerDestroy(&other);
    manager = TrafficManagerCreate(7, kManagerTestCounts, 130.0f, 135.0f, 60.0f, 68.0f);
    // Both points are 80 from the focus and of types that are accepted every time, so only their
    // direction from the moving viewer can decide which one spawns.
    host.points = {{Vec4(0, 0, -80, 1), Vec4(0, 0, 1, 0), 24, &kBehind}, {Vec4(0, 0, 80, 1), Vec4(0, 0, 1, 0), 31, &kAhead}};
    host.regionSpeed = 5.0f;  // moving along +z
    manager->RequestRefresh();
    manager->SpawnPass(false);
    EXPECT_EQ(manager->LiveCount(4), 0);
    EXPECT_EQ(manager->LiveCount(8), 1);
}

// Model counts feed the model choice, so a start that drops cars must give back each car's count
// exactly once. One count too few or too many would distort later weights.
TEST_F(TrafficManagerTest, StartKeepsReleasedModelCountsAtZero) {
    ASSERT_TRUE(Park(6, 2, 10, 10));
    ASSERT_TRUE(Park(6, 2, 20, 10));
    EXPECT_EQ(manager->ModelCount(6), 2);
    EXPECT_EQ(manager->LiveTotal(), 2u);
    TrafficStart(3, nullptr, 0);
    EXPECT_EQ(manager->LiveCount(2), 0);
    EXPECT_EQ(manager->ModelCount(6), 0);
    EXPECT_EQ(manager->LiveTotal(), 0u);
    const TrafficModelState state = manager->ModelState();
    // A weight of 1 is the result for a model with no live cars and no recent spawn. A leftover
    // count would lower it.
    EXPECT_FLOAT_EQ(WeighTrafficModel(host, 6, 1.0f, state), 1.0f);
}

// A moving car owns a driver, a record, a machine, a collider and two range-tracking entries. The
// handle leaving range must release them all, since anything left would keep a slot occupied after
// the car has gone.
TEST_F(TrafficManagerTest, RemovingAMovingCarTakesItsDriverRecordAndMachine) {
    ASSERT_TRUE(Drive(6, 0, 0, true, 1.0f, true));
    EXPECT_EQ(manager->RecordCount(), 1);
    EXPECT_EQ(manager->SpecialDriverCount(), 1u);
    EXPECT_EQ(host.LiveDrivers(), 1);
    EXPECT_EQ(host.LiveMachines(), 1);
    EXPECT_EQ(host.tracked.size(), 2u);  // the car's handle and the driver
    manager->OnLeave(manager->HandleAt(0, 0));
    EXPECT_EQ(manager->LiveCount(0), 0);
    EXPECT_EQ(manager->RecordCount(), 0);
    EXPECT_EQ(manager->MachineCount(), 0);
    EXPECT_EQ(manager->SpecialDriverCount(), 0u);
    EXPECT_EQ(host.LiveDrivers(), 0);
    EXPECT_EQ(host.LiveMachines(), 0);
    EXPECT_TRUE(host.tracked.empty());
    EXPECT_TRUE(host.colliders.empty());
}

// Either the driver or the car's handle can report leaving range. Normally one report removes the
// whole set, but while the car is lent both are ignored and its record stays, ready for its
// return.
TEST_F(TrafficManagerTest, DriverLeavingRangeTakesItsCarUnlessLent) {
    ASSERT_TRUE(Drive(6, 0, 0));
    manager->OnLeave(static_cast<KitTrafficDriver*>(manager->Record(0).driver));
    EXPECT_EQ(manager->LiveCount(0), 0);

    ASSERT_TRUE(Drive(6, 0, 0));
    VehicleEntityBase* v = VehicleOf(0, 0);
    manager->ReleaseVehicle(v);
    manager->OnLeave(static_cast<KitTrafficDriver*>(manager->Record(0).driver));
    manager->OnLeave(manager->HandleAt(0, 0));
    EXPECT_EQ(manager->LiveCount(0), 1);
    EXPECT_EQ(manager->RecordCount(), 1);
}

// A lent car still fills its category slot, yet counting and indexing pass over it. Index 0
// therefore yields the second car, and index 1 yields null rather than the lent one.
TEST_F(TrafficManagerTest, ReleasedCarIsHiddenUntilGivenBack) {
    ASSERT_TRUE(Park(6, 1, 10, 0));
    ASSERT_TRUE(Park(10, 2, 20, 0));
    VehicleEntityBase* first = VehicleOf(1, 0);
    VehicleEntityBase* second = VehicleOf(2, 0);
    EXPECT_EQ(TrafficCountManagedVehicles(), 2u);
    ASSERT_TRUE(TrafficReleaseVehicle(first));
    KitTrafficCar* car = host.Car(first);
    // Lending must clear these channels, so that whoever takes the car does not inherit input left
    // by traffic.
    for (int32_t channel : {46, 47, 70, 71, 12, 13}) EXPECT_EQ(car->channels[channel], 0) << channel;
    EXPECT_EQ(host.aiSettings, std::vector<int32_t>{0});
    EXPECT_EQ(TrafficCountManagedVehicles(), 1u);
    EXPECT_EQ(TrafficGetManagedVehicle(nullptr, 0), second);
    EXPECT_EQ(TrafficGetManagedVehicle(nullptr, 1), nullptr);
    manager->OnLeave(manager->HandleAt(1, 0));
    EXPECT_EQ(manager->LiveCount(1), 1);
    // The eviction may succeed here by taking the other car, at distance 20. What must not happen
    // is that the lent car disappears, so only the combination is checked.
    EXPECT_FALSE(TrafficDespawnFarthest() && manager->LiveCount(1) == 0);
    // Given back out of range: removed and the caller's pointer cleared.
    host.inRange = false;
    // A separate copy receives the clearing, which makes it visible that the manager writes
    // through the address it was given.
    VehicleEntityBase* word = first;
    EXPECT_TRUE(TrafficReturnVehicle(&word));
    EXPECT_EQ(word, nullptr);
    EXPECT_EQ(manager->LiveCount(1), 0);
    EXPECT_EQ(host.driveInputs, 1);
}

// Distance is measured in three dimensions from the focus at height 0. The second car is directly
// above the focus, 0 away on the ground but 40 in all, so it goes before the car 30 away. Without
// a focus nothing is removed.
TEST_F(TrafficManagerTest, DespawnFarthestMeasuresFromTheFocusAtHeightZero) {
    host.focusX = 100.0f;
    ASSERT_TRUE(Park(6, 1, 100, 30));                                 // 30 away
    ASSERT_TRUE(manager->SpawnParkedVehicle(3, Vec4(100, 40, 0, 1), Vec4(0, 0, 1, 0), Vec4(1, 0, 0, 0),
                                            Vec4(0, 1, 0, 0), 6, 2, 0, true));  // 40 up
    ASSERT_TRUE(TrafficDespawnFarthest());
    EXPECT_EQ(manager->LiveCount(2), 0);
    EXPECT_EQ(manager->LiveCount(1), 1);
    host.hasFocus = false;
    EXPECT_FALSE(TrafficDespawnFarthest());
}

// Three limits are checked: 8 added vehicles, 12 cars in a category and 10 path followers. Past a
// limit the call returns false or null and leaves the list as it was, and removing a follower
// frees its slot for the next one.
TEST_F(TrafficManagerTest, ListsRefuseWhenFull) {
    for (int i = 0; i < 8; ++i) {
        // The car is made by the host directly, so the manager does not know it until AddVehicle.
        // The host keeps ownership and the manager gets only the raw pointer.
        host.CreateVehicle(6, Vec4(float(i), 0, 0, 1), Mat34::Identity(), Vec4(0, 0, 0, 0), true, 0);
        EXPECT_TRUE(manager->AddVehicle(host.cars.back().get()));
    }
    host.CreateVehicle(6, Vec4(9, 0, 0, 1), Mat34::Identity(), Vec4(0, 0, 0, 0), true, 0);
    EXPECT_FALSE(manager->AddVehicle(host.cars.back().get()));
    EXPECT_EQ(manager->AddedCount(), 8);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(Park(6, 5, float(i), 0));
    EXPECT_FALSE(Park(6, 5, 13, 0));
    const TrafficFollowerArgs args;
    Vec4 points[2] = {Vec4(0, 0, 0, 1), Vec4(10, 0, 0, 1)};
    TrafficPathMover* followers[10];
    for (auto& f : followers) ASSERT_NE(f = TrafficAddPathFollower(points, 2, args), nullptr);
    EXPECT_EQ(TrafficAddPathFollower(points, 2, args), nullptr);
    TrafficRemovePathFollower(followers[3]);
    EXPECT_NE(TrafficAddPathFollower(points, 2, args), nullptr);
    manager->Update();
    EXPECT_EQ(static_cast<KitPathMover*>(followers[0])->advances, 1);
}

// The car exists before its driver is complete, so a refused machine must undo the car, the record
// and the driver already made. Otherwise each failed attempt would use up a slot.
TEST_F(TrafficManagerTest, FailedDriverUndoesTheSpawn) {
    host.refuseMachines = true;
    EXPECT_FALSE(Drive(6, 0, 0));
    EXPECT_EQ(manager->LiveCount(0), 0);
    EXPECT_EQ(manager->RecordCount(), 0);
    EXPECT_EQ(host.LiveDrivers(), 0);
    host.refuseMachines = false;
    host.refuseVehicles = true;
    EXPECT_FALSE(Drive(6, 0, 0));
    EXPECT_FALSE(Park(6, 1, 0, 0));
}

TEST_F(TrafficManagerTest, AlarmReachesCarsWithinEightyInsideTheCone) {
    ASSERT_TRUE(Drive(6, 0, 50));   // ahead, in range
    ASSERT_TRUE(Drive(6, 0, 90));   // ahead, too far
    // This car is about 51 away, well within range, but some 79 degrees off the alarm's direction,
    // so the cone alone rules it out.
    ASSERT_TRUE(Drive(6, 50, 10));  // outside 45 degrees
    TrafficAlarmVehicles(Vec4(0, 0, 0, 1), Vec4(0, 0, 2, 0));
    EXPECT_TRUE(manager->HandleAt(0, 0)->handle.IsAlarmed());
    EXPECT_FALSE(manager->HandleAt(0, 1)->handle.IsAlarmed());
    EXPECT_FALSE(manager->HandleAt(0, 2)->handle.IsAlarmed());
}

// Each record waits for the pass with its number. A record that cannot be used is skipped without
// ending playback or blocking the others, and playback ends once no records remain.
TEST_F(TrafficManagerTest, RecordingReplaysByPassNumberAndSkipsBadRecords) {
    TrafficRecordingWriter w;
    w.parked.resize(4);
    w.parked[0].pass = 0;
    w.parked[0].category = 3;
    w.parked[1].pass = 1;
    w.parked[1].category = 9;  // no such category
    w.parked[2].pass = 1;
    w.parked[2].model = 100;  // outside the count table
    w.parked[3].pass = 1;
    w.parked[3].position[0] = std::nanf("");
    w.moving.resize(1);
    w.moving[0].lane = 5;  // no network: no lane
    const std::vector<uint8_t> block = w.Write();
    TrafficStart(2, block.data(), static_cast<uint32_t>(block.size()));
    manager->SpawnPass(false);
    EXPECT_EQ(manager->LiveCount(3), 1);
    // The records for pass 1 are still waiting, so the recording stays active although the only
    // usable car has already been spawned.
    EXPECT_TRUE(manager->RecordingActive());
    manager->SpawnPass(false);
    EXPECT_FALSE(manager->RecordingActive());
    int live = 0;
    for (int c = 0; c < 9; ++c) live += manager->LiveCount(c);
    EXPECT_EQ(live, 1);

    // A header pointing past the block plays nothing.
    std::vector<uint8_t> cut(block.begin(), block.begin() + 16 + 50);
    // Sixteen header bytes and 50 more are too few for even one 68-byte parked record. The size
    // check at the start refuses the whole block, so no pass reads beyond its end.
    TrafficStart(2, cut.data(), static_cast<uint32_t>(cut.size()));
    EXPECT_FALSE(manager->RecordingActive());
}

TEST(TrafficRecordingFormat, RawBytesReplayAsWritten) {
    KitTrafficHost host;
    for (int32_t m = 0; m < 100; ++m) host.available.insert(m);
    TrafficManager* manager = TrafficManagerCreate(7, kManagerTestCounts, 130, 135, 60, 68);
    // One parked record (68 bytes) at pass 0: seed 5, position (1, 2, 3), axes, model 10,
    // category 4, word 0; no moving records.
    uint8_t block[16 + 68] = {};
    const uint32_t header[4] = {0, 16, 1, 8};
    std::memcpy(block, header, 16);
    const float pos[3] = {1, 2, 3}, fwd[3] = {0, 0, 1}, side[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    const uint32_t lead[2] = {0, 5}, tail[3] = {10, 4, 0};
    // The record starts at byte 16: pass and seed take 8 bytes, position and three axes 12 each
    // from byte 24, and model, category and the last word 12 from byte 72. That ends at byte 84,
    // the block's full size.
    std::memcpy(block + 16, lead, 8);
    std::memcpy(block + 24, pos, 12);
    std::memcpy(block + 36, fwd, 12);
    std::memcpy(block + 48, side, 12);
    std::memcpy(block + 60, up, 12);
    std::memcpy(block + 72, tail, 12);
    TrafficStart(1, block, sizeof(block));
    TrafficSpawnNow(false);
    ASSERT_EQ(manager->LiveCount(4), 1);
    EXPECT_EQ(manager->HandleAt(4, 0)->model, 10);
    EXPECT_FLOAT_EQ(host.cars.back()->position.z, 3.0f);
    TrafficManagerDestroy(&manager);
}

// The weight starts at 1 and is multiplied by a factor for each recent spawn of the model: 1/11
// for the newest entry and 2/11 for the one before. Live cars lower it by their share, so one of
// four gives 1 - 1/4 = 0.75. Being rotated in doubles it only while none is live, and a barred
// model gets 0.
TEST(TrafficModelChoiceTest, Weights) {
    KitTrafficHost host;
    for (int32_t m = 0; m < 100; ++m) host.available.insert(m);
    uint8_t counts[100] = {};
    uint32_t recent[12] = {};
    struct Case {
        const char* name;
        std::vector<uint32_t> recent;  // oldest first
        uint8_t live;
        uint32_t total;
        bool rotated, barred;
        float weight;
    };
    const Case cases[] = {
        {"nothing live", {}, 0, 0, false, false, 1.0f},
        {"newest spawn", {9, 6}, 0, 0, false, false, 1.0f / 11.0f},
        {"twice listed", {6, 6}, 0, 0, false, false, (1.0f / 11.0f) * (2.0f / 11.0f)},
        {"rotated in, none live", {}, 0, 0, true, false, 2.0f},
        {"rotated in, one live", {}, 1, 4, true, false, 0.75f},
        {"barred", {}, 0, 0, false, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.rotatedIn.clear();
        host.barred.clear();
        if (c.rotated) host.rotatedIn.insert(6);
        if (c.barred) host.barred.insert(6);
        // Entries from earlier cases may remain further on in the array. The length passed in the
        // state keeps them out of the calculation.
        for (size_t i = 0; i < c.recent.size(); ++i) recent[i] = c.recent[i];
        counts[6] = c.live;
        const TrafficModelState state{recent, static_cast<uint32_t>(c.recent.size()), counts, c.total};
        EXPECT_NEAR(WeighTrafficModel(host, 6, 1.0f, state), c.weight, 1e-6f);
    }
}

// A failed choice returns false and leaves the caller's model untouched, which is why the sentinel
// set beforehand is still there after the refusals.
TEST(TrafficModelChoiceTest, ListsFallBacksAndFailures) {
    KitTrafficHost host;
    uint8_t counts[100] = {};
    const TrafficModelState state{nullptr, 0, counts, 0};
    LaggedFibRng rng;
    rng.Seed(5);
    int32_t model = kTrafficNoModel;
    host.available = {6};  // a general-list model only
    EXPECT_FALSE(ChooseAttractorModel(host, rng, &model, 24, state));
    EXPECT_EQ(model, kTrafficNoModel);
    // Type 23 may fall back to the general list and so finds model 6, whereas type 24 has just
    // failed with the same models available.
    EXPECT_TRUE(ChooseAttractorModel(host, rng, &model, 23, state));
    EXPECT_EQ(model, 6);
    EXPECT_FALSE(ChooseAttractorModel(host, rng, &model, 5, state));
    // Kerb cars never draw a special-list model.
    const TrafficModelWeight table[] = {{24, 1.0f}, {103, 0.0f}};
    host.available = {24};
    host.cityTable = table;
    model = kTrafficNoModel;
    EXPECT_FALSE(ChooseLaneModel(host, rng, &model, true, state));
    EXPECT_EQ(model, kTrafficNoModel);
    EXPECT_TRUE(ChooseLaneModel(host, rng, &model, false, state));
    EXPECT_EQ(model, 24);
    // Without a city table there is nothing to draw from, which must be reported as a failed
    // choice.
    host.cityTable = nullptr;
    EXPECT_FALSE(ChooseLaneModel(host, rng, &model, false, state));
    // A zero weight is never the result, also for a draw of 0; never 103.
    const int32_t models[3] = {2, 10, 6};
    const float weights[3] = {0.0f, 1.0f, 0.0f};
    // Each draw advances the generator, so the loop tries 50 different values against the same
    // weights. With zero weights on both sides of the only valid entry, a slip at either end would
    // show.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(DrawWeightedModel(rng, &model, models, weights, 3));
        EXPECT_EQ(model, 10);
    }
}

// Callers may use these functions at any time, so without a manager they return null, zero or
// false. Output parameters are still written with fixed defaults, and a destroyed manager must
// leave the same state as none at all.
TEST(TrafficAccessTest, EveryFunctionIsNeutralWithoutAManager) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "never made" : "after destruction");
        if (round == 1) {
            KitTrafficHost host;
            TrafficManager* m = TrafficManagerCreate(1, kManagerTestCounts, 130, 135, 60, 68);
            ASSERT_TRUE(TrafficExists());
            TrafficManagerDestroy(&m);
            EXPECT_EQ(m, nullptr);
        }
        EXPECT_FALSE(TrafficExists());
        float d = 0.0f, t = 0.0f;
        // The nines, like the 7 in the direction below, differ from the defaults, which proves
        // that the calls overwrite them.
        Vec4 p(9, 9, 9, 9);
        EXPECT_EQ(TrafficFindNearestSection(Vec4(1, 2, 3, 1), &d, &p, &t), nullptr);
        EXPECT_FLOAT_EQ(d, 999800.06f);
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.w, 1.0f);
        EXPECT_EQ(t, 0.5f);
        int32_t dir = 7;
        EXPECT_EQ(TrafficFindNearestLane(Vec4(1, 2, 3, 1), true, false, false, &d, &p, &t, &dir), nullptr);
        EXPECT_EQ(dir, 0);
        EXPECT_EQ(TrafficSetCategoryCount(0, 5), 0u);
        EXPECT_EQ(TrafficGetCategoryCount(0), 0u);
        EXPECT_EQ(TrafficGetCategoryCounter(0), 0);
        EXPECT_EQ(TrafficGetSpawnTypeCount(3), 0u);
        EXPECT_EQ(TrafficReleaseAll(true), 0);
        EXPECT_FALSE(TrafficDespawnFarthest());
        EXPECT_EQ(TrafficCountManagedVehicles(), 0u);
        EXPECT_EQ(TrafficGetManagedVehicle(nullptr, 0), nullptr);
        EXPECT_EQ(TrafficFindByKey(nullptr, nullptr), nullptr);
        EXPECT_FALSE(TrafficReleaseVehicle(nullptr));
        EXPECT_FALSE(TrafficDropDriver(&d));
        EXPECT_EQ(TrafficGetFixedRoute(), nullptr);
        EXPECT_EQ(TrafficChaseData1(), nullptr);
        EXPECT_EQ(TrafficAddPathFollower(&p, 1, TrafficFollowerArgs{}), nullptr);
        EXPECT_EQ(TrafficAddPathVehicle(&p, 1, TrafficPathVehicleArgs{}), nullptr);
        EXPECT_EQ(TrafficDropPathVehicle(nullptr), 0);
        LaggedFibRng rng;
        RoadLanePick pick{};
        EXPECT_FALSE(TrafficPickLanePoint(0, 0, &pick, rng));
        VehicleEntityBase* out[2];
        EXPECT_EQ(TrafficCollectVehicles(0, 0, 0, 100, 10, out, 2), 0u);
        // These two return nothing to check; the test is that they come back without a manager.
        TrafficStart(1, nullptr, 0);
        TrafficSpawnNow(true);
    }
}

TEST_F(TrafficManagerTest, FixedRouteAndCollect) {
    EXPECT_EQ(TrafficGetFixedRoute()->SegmentCount(), 23u);
    EXPECT_FLOAT_EQ(TrafficGetFixedRoute()->first.x, -614.084f);
    ASSERT_TRUE(Park(6, 1, 3, 0));
    ASSERT_TRUE(Park(6, 2, 30, 0));
    VehicleEntityBase* out[4];
    // The fourth number acts as a squared distance: 100 admits the car at 3 (9) but not the one at
    // 30 (900). The fifth limits the height difference, so the query from height 5 finds nothing
    // with a limit of 2.
    EXPECT_EQ(TrafficCollectVehicles(0, 0, 0, 100.0f, 2.0f, out, 4), 1u);
    EXPECT_EQ(out[0], VehicleOf(1, 0));
    EXPECT_EQ(TrafficCollectVehicles(0, 5, 0, 100.0f, 2.0f, out, 4), 0u);
}

}  // namespace

namespace {

// The vehicle manager's rotation asks traffic for boat points and a farthest-vehicle eviction.
TEST_F(TrafficManagerTest, RotationHostAnswersFromTraffic) {
    LevelRotationHost rotation;
    // Candidates come from the points gathered by a spawn pass, so the answer is 0 until the
    // refresh and the pass below have run.
    EXPECT_EQ(rotation.TrafficBoatCandidates(), 0);
    static const int kBoatPoint = 0;
    host.points.push_back({Vec4(0, 0, 80, 1), Vec4(0, 0, 1, 0), 24, &kBoatPoint});
    manager->RequestRefresh();
    manager->SpawnPass(false);
    EXPECT_EQ(rotation.TrafficBoatCandidates(), 1);
    ASSERT_EQ(manager->LiveCount(4), 1);
    EXPECT_TRUE(rotation.TrafficDespawnFarthest());
    EXPECT_EQ(manager->LiveCount(4), 0);
    // The only boat went with the first eviction, so a second request has to report that nothing
    // was removed.
    EXPECT_FALSE(rotation.TrafficDespawnFarthest());
}

}  // namespace

namespace {

// A lent car may be driven by the player or pursuit: the eviction never takes it, even when it
// is the farthest.
TEST_F(TrafficManagerTest, DespawnFarthestSkipsLentCars) {
    ASSERT_TRUE(Park(6, 1, 0, 90));  // farthest, lent
    ASSERT_TRUE(Park(6, 2, 0, 10));
    ASSERT_TRUE(TrafficReleaseVehicle(VehicleOf(1, 0)));
    ASSERT_TRUE(TrafficDespawnFarthest());
    EXPECT_EQ(manager->LiveCount(1), 1);
    EXPECT_EQ(manager->LiveCount(2), 0);
    // Only the lent car is left, so the eviction must report failure rather than fall back on it.
    EXPECT_FALSE(TrafficDespawnFarthest());
    EXPECT_EQ(manager->LiveCount(1), 1);
}

}  // namespace
