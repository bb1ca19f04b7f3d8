/*
 * Checks how the driver manager keeps its books: which vehicles and targets it admits, the order
 * in which it visits drivers, and what it does to a car when a driver comes and goes. An entry
 * wraps a vehicle and is registered in one of three groups; a driver is then attached to it,
 * either bare or with a target, whose planner joins them. Apart from the limits test, the tests
 * run on a fixture that owns the cars, entries and targets. The random run recounts the group
 * tables after each call and compares them with the manager's counters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/AiDriverManagerService.h"
#include "ai/kit/AiKit.h"
#include "core/Random.h"
#include "session/DriveTargetFactory.h"

namespace {

// Owns what the manager is given by raw pointer. Holding each car, entry and target by unique_ptr
// keeps its address fixed while the vectors grow, so pointers already registered stay valid.
struct DriverManagerFixture {
    KitTrafficWorld world;
    AiDriverManagerService manager;
    std::vector<std::unique_ptr<KitAiCar>> cars;
    std::vector<std::unique_ptr<AiVehicleEntry>> entries;
    std::vector<std::unique_ptr<AiDriveTarget>> targets;

    DriverManagerFixture() { manager.SetLimits(5, 5); }
    // Adds a car and its entry at the same index, so Car(i) belongs to entries[i]. The position is
    // worked out before the car is stored: the first stands at x = 0, the second at x = 10.
    AiVehicleEntry* Entry() {
        cars.push_back(std::make_unique<KitAiCar>(world.Add(2), Vec4(float(cars.size()) * 10.0f, 0, 0, 1), 0.0f));
        entries.push_back(std::make_unique<AiVehicleEntry>());
        entries.back()->vehicle = cars.back().get();
        return entries.back().get();
    }
    AiDriveTarget* Target() {
        targets.push_back(std::make_unique<AiDriveTarget>());
        targets.back()->kind = AiDriveTarget::kGoToPosition;
        return targets.back().get();
    }
    KitAiCar* Car(size_t i) { return cars[i].get(); }
};

TEST(AiDriverManagerTest, LimitsAndPools) {
    AiDriverManagerService m;
    EXPECT_EQ(m.DriverLimit(), 0);
    m.SetLimits(7, 9);
    // 7 and 9 are both cut to 5, yet the pool size is 2000 here and 1000 after SetLimits(5, 5).
    // The limits read the same in both cases, so the pool must be picked from the requested number
    // before it is cut.
    EXPECT_EQ(m.DriverLimit(), 5);
    EXPECT_EQ(m.PlannerLimit(), 5);
    EXPECT_EQ(m.PoolSize(), 2000u);
    m.SetLimits(5, 5);
    EXPECT_EQ(m.PoolSize(), 1000u);
    // 261 is 5 as a byte: the small pool.
    m.SetLimits(261, 2);
    EXPECT_EQ(m.PoolSize(), 1000u);
    EXPECT_EQ(m.DriverLimit(), 5);
    EXPECT_EQ(m.PlannerLimit(), 2);
}

TEST(AiDriverManagerTest, SixthVehicleAndSixthTargetAreRefused) {
    DriverManagerFixture f;
    // The groups run 0, 1, 2, 0, 1, so no group holds more than two vehicles when the sixth is
    // refused: the limit counts over the three groups together.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(f.manager.RegisterEntry(f.Entry(), i % 3));
    EXPECT_FALSE(f.manager.RegisterEntry(f.Entry(), 0));
    EXPECT_EQ(f.manager.VehicleCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(f.manager.RegisterTarget(f.Target(), 1));
    EXPECT_FALSE(f.manager.RegisterTarget(f.Target(), 1));
    EXPECT_FALSE(f.manager.RegisterTarget(f.Target(), 2));
    // Looking for the target comes before the limit check, otherwise this call would fail on a
    // full manager.
    EXPECT_TRUE(f.manager.RegisterTarget(f.targets[0].get(), 1));  // present: true
}

TEST(AiDriverManagerTest, GroupsKeepRegistrationOrderWhateverTheAddresses) {
    // A replay re-creates its entries at other addresses; the drivers must still be visited in
    // the order the recorded run registered them.
    DriverManagerFixture f;
    std::vector<AiVehicleEntry*> entries;
    for (int i = 0; i < 4; ++i) entries.push_back(f.Entry());
    const std::vector<AiVehicleEntry*> order = {entries[2], entries[0], entries[3], entries[1]};
    for (AiVehicleEntry* e : order) ASSERT_TRUE(f.manager.RegisterEntry(e, 1));
    const AiDriverGroup* g = f.manager.GetGroup(1);
    ASSERT_EQ(g->vehicles.count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g->vehicles.keys[i], order[size_t(i)]) << i;
    // Removing the entry at index 1 must close the gap without swapping the last one in, and
    // registering it again appends it: 2, 0, 3, 1 becomes 2, 3, 1 and then 2, 3, 1, 0.
    f.manager.UnregisterEntry(entries[0], 1);
    ASSERT_TRUE(f.manager.RegisterEntry(entries[0], 1));
    const std::vector<AiVehicleEntry*> after = {entries[2], entries[3], entries[1], entries[0]};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g->vehicles.keys[i], after[size_t(i)]) << i;
    EXPECT_EQ(g->vehicles.Find(entries[1]), 2);
}

TEST(AiDriverManagerTest, WorkIsSpreadOverTheTicks) {
    DriverManagerFixture f;
    AiDriveTarget* target = f.Target();
    std::vector<AiVehicleEntry*> entries;
    for (int i = 0; i < 5; ++i) entries.push_back(f.Entry());
    // One registered vehicle without a driver target sits first: it takes no index.
    for (AiVehicleEntry* e : entries) ASSERT_TRUE(f.manager.RegisterEntry(e, 2));
    // SetTarget on a vehicle without a driver makes the driver and returns the target's planner,
    // so these four need no AddDriverTo call.
    for (int i = 1; i < 5; ++i) ASSERT_NE(f.manager.SetTarget(entries[i], target, 2), nullptr);
    ASSERT_TRUE(f.manager.AddDriverTo(entries[0], 2));
    AiDriver* idle = f.manager.GetGroup(2)->FindDriver(entries[0]);
    ASSERT_NE(idle, nullptr);
    std::vector<AiDriver*> busy;
    for (int i = 0; i < f.manager.GetGroup(2)->vehicles.count; ++i) {
        AiDriver* d = f.manager.GetGroup(2)->GetDriverAt(i);
        if (d != idle) busy.push_back(d);
    }
    ASSERT_EQ(busy.size(), 4u);
    std::vector<int> steered;
    for (int tick = 0; tick < 11; ++tick) {
        std::vector<int> before;
        for (AiDriver* d : busy) before.push_back(d->steerCalls);
        f.manager.Update();
        int who = -1;
        for (size_t k = 0; k < busy.size(); ++k)
            if (busy[k]->steerCalls != before[k]) who = int(k);
        steered.push_back(who);
    }
    // Steering comes round every five ticks. The four busy drivers take places 0 to 3 and nobody
    // fills the fifth, hence the -1; had the idle driver, first in the table, taken place 0, the
    // list would start with -1.
    EXPECT_EQ(steered, (std::vector<int>{0, 1, 2, 3, -1, 0, 1, 2, 3, -1, 0}));
    EXPECT_EQ(idle->steerCalls, 0);
    // Over 55 ticks each driver gets one strategic and one tactical flag, 11 ticks apart.
    for (int tick = 11; tick < 55; ++tick) f.manager.Update();
    for (AiDriver* d : busy) {
        EXPECT_EQ(d->strategicCalls, 1);
        EXPECT_EQ(d->tacticalCalls, 1);
    }
}

TEST(AiDriverManagerTest, TakeOverAndReleaseOfTheVehicle) {
    DriverManagerFixture f;
    KitTrafficPort traffic;
    AiVehicleEntry* pursuer = f.Entry();
    AiVehicleEntry* scripted = f.Entry();
    ASSERT_TRUE(f.manager.RegisterEntry(pursuer, 0));
    ASSERT_TRUE(f.manager.RegisterEntry(scripted, 2));
    ASSERT_TRUE(f.manager.AddDriverTo(pursuer, 0));
    ASSERT_TRUE(f.manager.AddDriverTo(scripted, 2));
    // Two drivers were added but one car was withdrawn from traffic: group 0 goes that way, while
    // the car in group 2 is taken over by changing its owner and tuning in place.
    ASSERT_EQ(traffic.removed.size(), 1u);
    EXPECT_EQ(traffic.removed[0], f.Car(0));
    KitAiCar* car = f.Car(1);
    EXPECT_EQ(car->generic, (std::vector<uint8_t>{1}));
    ASSERT_EQ(car->tunings.size(), 1u);
    EXPECT_EQ(car->tunings[0].mode, 1u);
    EXPECT_EQ(car->tunings[0].record.valueA, 1.0f);
    EXPECT_EQ(car->tunings[0].record.fourth, 200.0f);
    EXPECT_EQ(car->tunings[0].record.applyA | car->tunings[0].record.applyB | car->tunings[0].record.applyMass, 0);
    EXPECT_EQ(car->ownerKind, 3);
    EXPECT_EQ(car->recycle, 3);

    f.manager.RemoveDriverOf(scripted, 2);
    EXPECT_EQ(car->ownerKind, 4);
    EXPECT_EQ(car->recycle, 4);
    EXPECT_EQ(car->scaleA, 1.0f);
    EXPECT_EQ(car->scaleB, 1.0f);
    EXPECT_EQ(car->generic.back(), 0);
    EXPECT_EQ(car->tunings.back().mode, 0u);
    EXPECT_EQ(f.manager.DriverCount(), 1);
    // A second removal finds no driver and counts nothing off.
    f.manager.RemoveDriverOf(scripted, 2);
    EXPECT_EQ(f.manager.DriverCount(), 1);
    // Unregistering an entry that still has a driver removes the driver with it.
    f.manager.UnregisterEntry(pursuer, 0);
    EXPECT_EQ(f.manager.DriverCount(), 0);
    EXPECT_EQ(f.manager.LiveDrivers(), 0);
    EXPECT_FALSE(f.manager.DriversExist());
}

// A driver stops on its own when its vehicle goes (its target cleared, its planner kept); sent to
// another target it leaves the old planner, which would otherwise steer it still, through an
// entry its owner frees.
TEST(AiDriverManagerTest, ADriverStoppedOnItsOwnLeavesItsOldPlannerForTheNext) {
    DriverManagerFixture f;
    AiVehicleEntry* unit = f.Entry();
    AiDriveTarget* first = f.Target();
    AiDriveTarget* second = f.Target();
    ASSERT_TRUE(f.manager.RegisterEntry(unit, 1));
    AiTargetPlanner* old = f.manager.SetTarget(unit, first, 1);
    ASSERT_NE(old, nullptr);
    AiDriver* driver = f.manager.GetGroup(1)->FindDriver(unit);
    ASSERT_NE(driver, nullptr);
    driver->Stop();
    AiTargetPlanner* next = f.manager.SetTarget(unit, second, 1);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next, old);
    EXPECT_EQ(driver->GetPlanner(), next);
    EXPECT_EQ(old->DriverCount(), 0);
    // A driver sits either among the unassigned or the assigned ones, so the sum catches it in
    // whichever list it was left.
    EXPECT_EQ(old->UnassignedCount() + old->AssignedCount(), 0);
    EXPECT_EQ(next->DriverCount(), 1);
    f.manager.UnregisterEntry(unit, 1);
    EXPECT_EQ(next->DriverCount(), 0);
}

TEST(AiDriverManagerTest, RandomCallSequencesKeepTheCountersTrue) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        DriverManagerFixture f;
        // Eight of each against a limit of five makes refusals a regular part of the run; a
        // refused call must leave the counters true as well.
        for (int i = 0; i < 8; ++i) f.Entry();
        for (int i = 0; i < 8; ++i) f.Target();
        LaggedFibRng rng;
        rng.Seed(seed);
        for (int step = 0; step < 400; ++step) {
            AiVehicleEntry* e = f.entries[rng.Next() % 8].get();
            AiDriveTarget* t = f.targets[rng.Next() % 8].get();
            const int32_t g = int32_t(rng.Next() % 3);
            switch (rng.Next() % 11) {
                case 0: f.manager.RegisterEntry(e, g); break;
                case 1: f.manager.UnregisterEntry(e, g); break;
                case 2: f.manager.AddDriverTo(e, g); break;
                case 3: f.manager.RemoveDriverOf(e, g); break;
                case 4: f.manager.RegisterTarget(t, g); break;
                case 5: f.manager.UnregisterTarget(t, g); break;
                case 6: f.manager.AddPlanner(t, g); break;
                case 7: f.manager.RemovePlanner(t, g); break;
                case 8: f.manager.SetTarget(e, (rng.Next() & 1) ? t : nullptr, g); break;
                // Comes up about once in 88 steps (1 in 11, then 1 in 8), so the groups have time
                // to fill between clears.
                case 9: if (rng.Next() % 8 == 0) f.manager.ClearPursuitGroups(); break;
                default: f.manager.Update(); break;
            }
            int vehicles = 0, drivers = 0, targets = 0, planners = 0;
            for (int32_t gi = 0; gi < 3; ++gi) {
                const AiDriverGroup* grp = f.manager.GetGroup(gi);
                vehicles += grp->vehicles.count;
                targets += grp->targets.count;
                int gd = 0, gp = 0;
                for (int i = 0; i < grp->vehicles.count; ++i) gd += grp->vehicles.values[i] ? 1 : 0;
                for (int i = 0; i < grp->targets.count; ++i) gp += grp->targets.values[i] ? 1 : 0;
                ASSERT_EQ(grp->driverCount, gd);
                ASSERT_EQ(grp->plannerCount, gp);
                drivers += gd;
                planners += gp;
            }
            ASSERT_EQ(f.manager.VehicleCount(), vehicles) << "seed " << seed << " step " << step;
            ASSERT_EQ(f.manager.DriverCount(), drivers) << "seed " << seed << " step " << step;
            ASSERT_EQ(f.manager.TargetCount(), targets) << "seed " << seed << " step " << step;
            ASSERT_EQ(f.manager.PlannerCount(), planners) << "seed " << seed << " step " << step;
            // Compares the objects in existence with the ones the tables still reach: a driver
            // dropped from its table but not destroyed would make the live count larger.
            ASSERT_EQ(f.manager.LiveDrivers(), drivers);
            ASSERT_EQ(f.manager.LivePlanners(), planners);
        }
    }
}

}  // namespace
