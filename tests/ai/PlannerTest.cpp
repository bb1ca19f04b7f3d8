/*
 * Checks how AiTargetPlanner turns the motion of one target into orders for at most five drivers:
 * a two-step plan for an assigned driver, or a plain order to hold or to approach. PlannerRig owns
 * the target, the cars and the drivers. A test sets up the target, calls Start, adds drivers,
 * marks them as arrived by hand and then calls Update, reading the result from the planner's
 * counts and the driver's Order. The last test covers the position lookups for targets and
 * controlled vehicles.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/AiDriverVehicleRef.h"
#include "ai/AiTargetPlanner.h"
#include "ai/kit/AiDriveRig.h"
#include "session/AiDriverManager.h"
#include "session/AiEntity.h"
#include "session/DriveTargetFactory.h"

namespace {

// An entity the test moves by hand, driving the given vehicle (or on foot).
class PlannerKitEntity : public AiEntity {
public:
    void GetPosition(Vec4* out) override { *out = position; }
    // Heading 0 faces +z, the same convention as the kit cars, so a driver at a smaller z is
    // behind the target.
    void GetDirection(Vec4* out) override { *out = Vec4(SinApprox(heading), 0.0f, CosApprox(heading), 0.0f); }
    float GetSpeed() override { return speed; }
    void GetVehicle(VehicleEntityBase** out) override { *out = vehicle; }
    Character* GetCharacter() override { return nullptr; }
    uint32_t GetKey() override { return 7; }
    // The vehicle doubles as the positioned object, so both are null for an entity on foot.
    void GetPositionedObject(PositionedObject** out) override { *out = vehicle; }

    Vec4 position{1000.0f, 0.0f, 1000.0f, 1.0f};
    float heading = 0.0f;
    float speed = 0.0f;
    VehicleEntityBase* vehicle = nullptr;
};

// The target's car: never wrecked.
class PlannerKitCar : public KitAiCar {
public:
    using KitAiCar::KitAiCar;
    bool IsWrecked() override { return wrecked; }
    bool wrecked = false;
};

// Member order matters here. The world comes before the car built from it, and the planner comes
// last, so it is destroyed first, while the drivers and the target it was given still exist.
struct PlannerRig {
    AiDriveRig rig{4};
    KitTrafficWorld world;
    PlannerKitCar targetCar{world.Add(3), Vec4(1000.0f, 0.0f, 1000.0f, 1.0f), 0.0f};
    PlannerKitEntity entity;
    AiDriveTarget target;
    // Held by pointer so that addresses stay valid when the vectors grow; entries, drivers and the
    // planner are handed raw pointers to these objects.
    std::vector<std::unique_ptr<KitAiCar>> cars;
    std::vector<std::unique_ptr<AiVehicleEntry>> entries;
    std::vector<std::unique_ptr<AiDriver>> drivers;
    AiTargetPlanner planner;

    // An entity target moving at speed with the flags.
    PlannerRig(float speed, uint8_t flags) {
        entity.vehicle = &targetCar;
        entity.speed = speed;
        target.kind = AiDriveTarget::kFollowEntity;
        target.entity = &entity;
        target.flags = flags;
        target.speed = 50.0f;
    }
    // Kept apart from the constructor so that a test can still change the target before the
    // planner is initialised with it.
    void Start() { planner.Init(&rig.grids[0], &rig.cache, &rig.nodes, &target); }
    // Builds the chain from the bottom up: the entry needs its car, and the driver must be
    // initialised with the entry before it joins the planner. The rig keeps ownership of the
    // driver it returns.
    AiDriver* AddDriver(float x, float z, float speed = 0.0f) {
        cars.push_back(std::make_unique<KitAiCar>(world.Add(2), Vec4(x, 0.0f, z, 1.0f), 0.0f));
        cars.back()->speed = speed;
        entries.push_back(std::make_unique<AiVehicleEntry>());
        entries.back()->vehicle = cars.back().get();
        drivers.push_back(std::make_unique<AiDriver>());
        rig.InitDriver(*drivers.back(), entries.back().get());
        planner.AddDriver(drivers.back().get());
        return drivers.back().get();
    }
};

TEST(PlannerTest, AtMostFiveDrivers) {
    PlannerRig r(0.0f, 0x20);
    r.Start();
    for (int i = 0; i < 5; ++i) r.AddDriver(900.0f + float(i) * 10.0f, 900.0f);
    EXPECT_EQ(r.planner.DriverCount(), 5);
    KitAiCar car(r.world.Add(2), Vec4(0, 0, 0, 1), 0.0f);
    AiVehicleEntry entry;
    entry.vehicle = &car;
    AiDriver sixth;
    r.rig.InitDriver(sixth, &entry);
    EXPECT_FALSE(r.planner.AddDriver(&sixth));
    EXPECT_FALSE(r.planner.AddDriver(nullptr));
    // A refused driver is left untouched, with no planner set.
    EXPECT_EQ(sixth.GetPlanner(), nullptr);
    // Removing a driver clears its target and frees a place, which the sixth driver can then take.
    EXPECT_TRUE(r.planner.RemoveDriver(r.drivers[2].get()));
    EXPECT_EQ(r.drivers[2]->GetTarget(), nullptr);
    EXPECT_TRUE(r.planner.AddDriver(&sixth));
    // The sixth driver is a local declared after the rig and so is destroyed before it; releasing
    // all drivers first takes it out of the planner in time.
    r.planner.ReleaseAll();
    EXPECT_EQ(r.planner.DriverCount(), 0);
    EXPECT_EQ(sixth.GetTarget(), nullptr);
}

TEST(PlannerTest, TacticChanceFollowsTheHeat) {
    struct Case {
        float heat;
        bool tactic;
    };
    // q1 = q2 = 1 give the no-tactic row weight 0, so a drawn tactic always assigns.
    const Case cases[] = {{0.0f, false}, {0.2f, false}, {1.0f, true}};
    for (const Case& c : cases) {
        PlannerRig r(20.0f, 0x20);  // faster than 10 without bit 4: neither slow, moving nor fast
        r.Start();
        r.planner.SetTactics(c.heat, 1.0f, 1.0f, 0.5f, 1.0f);
        AiDriver* d = r.AddDriver(1000.0f, 985.0f);
        d->SetArrivalForTest(AiDriver::kArrived);
        // At heat 1 the first update must already assign. The low heats run for 300 updates, so
        // that even a small chance per update would very likely show.
        for (int tick = 0; tick < (c.tactic ? 1 : 300); ++tick) r.planner.Update();
        EXPECT_EQ(r.planner.LastMotion(), AiTargetPlanner::kNeither);
        EXPECT_EQ(r.planner.AssignedCount(), c.tactic ? 1 : 0) << c.heat;
    }
}

TEST(PlannerTest, PointTargetWithBitZeroHoldsNearby) {
    struct Case {
        float distance, speed;
        bool holds;
    };
    // The speed rule is not a simple threshold: 20 units out, a car doing 2 or 20 holds while one
    // doing 10 drives on. At 5 units it holds even at 30, and at 40 it drives on even when
    // standing still.
    const Case cases[] = {
        {5.0f, 0.0f, true},   {5.0f, 30.0f, true},  {9.5f, 3.0f, true},  {20.0f, 2.0f, true},
        {20.0f, 10.0f, false}, {20.0f, 20.0f, true}, {29.0f, 0.0f, true}, {40.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        PlannerRig r(0.0f, 0x21);
        // Replaces the rig's entity target with a fixed point; the flag value 0x21 has bit 0 set,
        // which the holding depends on.
        r.target.kind = AiDriveTarget::kGoToPosition;
        r.target.position = Vec4(500.0f, 0.0f, 500.0f, 1.0f);
        r.planner.SetTactics(1.0f, 1.0f, 1.0f, 0.5f, 1.0f);
        r.Start();
        AiDriver* d = r.AddDriver(500.0f + c.distance, 500.0f, c.speed);
        d->SetArrivalForTest(AiDriver::kArrived);
        // The cars are not stepped, so the distance and speed stay as given and the order must
        // still be the same after 20 updates.
        for (int tick = 0; tick < 20; ++tick) r.planner.Update();
        EXPECT_EQ(r.planner.LastMotion(), AiTargetPlanner::kSlow);
        EXPECT_EQ(r.planner.AssignedCount(), 0) << "a slow target never gets a tactic";
        const DriveOrder& o = d->Order();
        if (c.holds) {
            // Holding is an order to the car's own place with approach speed 0; a car that does
            // not hold is sent to the target itself at half throttle.
            EXPECT_FLOAT_EQ(o.destination.x, 500.0f + c.distance) << c.distance << " at " << c.speed;
            EXPECT_EQ(o.approachSpeed, 0.0f);
            EXPECT_EQ(o.throttleScale, 1.0f);
        } else {
            EXPECT_FLOAT_EQ(o.destination.x, 500.0f) << c.distance << " at " << c.speed;
            EXPECT_EQ(o.throttleScale, 0.5f);
        }
    }
}

TEST(PlannerTest, FastTargetGivesRowOnesPlanWithoutTactics) {
    PlannerRig r(20.0f, 0x10);  // bit 4 set, bit 5 clear
    r.Start();
    AiDriver* d = r.AddDriver(1000.0f, 985.0f);
    d->SetArrivalForTest(AiDriver::kArrived);
    r.planner.Update();
    EXPECT_EQ(r.planner.LastMotion(), AiTargetPlanner::kFast);
    ASSERT_EQ(r.planner.AssignedCount(), 1);
    ASSERT_EQ(r.planner.AssignedPlanLength(0), 2);
    const PlanStep a = r.planner.AssignedPlanStep(0, 0), b = r.planner.AssignedPlanStep(0, 1);
    EXPECT_EQ(a.slot, 1);
    EXPECT_EQ(a.throttleScale, 1.5f);
    EXPECT_EQ(a.steeringScale, 1.0f);
    // So large a tick limit means in practice that the first step waits until the slot is reached.
    // The second step gives up after 240 ticks.
    EXPECT_EQ(a.reachTicks, 999999999);
    EXPECT_EQ(a.holdTicks, 10);
    EXPECT_EQ(b.slot, 10);
    EXPECT_EQ(b.throttleScale, 2.0f);
    EXPECT_EQ(b.steeringScale, 1.0f);
    EXPECT_EQ(b.reachTicks, 240);
    EXPECT_EQ(b.holdTicks, 0);
    // Its order: slot 1, 10 behind the target, led by half the target's speed.
    const DriveOrder& o = d->Order();
    // The reference is the slot without the lead, 1000 - 10 = 990. The destination adds half of
    // speed 20, which is 10, and so lands level with the target's own z.
    EXPECT_NEAR(o.reference.z, 1000.0f - 10.0f, 1e-3f);
    EXPECT_NEAR(o.destination.z, 1000.0f - 10.0f + 10.0f, 1e-3f);
    EXPECT_EQ(o.newOrder, 1);
}

TEST(PlannerTest, PlansFromTemplateSteps) {
    struct Case {
        TacticStep step;
        int32_t first, last;
        float throttle, steering;
        int32_t reach, hold;
    };
    // The first row yields the same second step as the fast-target plan above. The next two mirror
    // each other, going from slot 3 to 5 and from 5 to 3. The last row ends in a hold with
    // practically no limit and allows 600 ticks to get there instead of 240.
    const Case cases[] = {
        {{1, 1, 1, 0, 3, 0}, 1, 10, 2.0f, 1.0f, 240, 0},
        {{2, 0, 1, 0, 0, 0}, 3, 5, 1.0f, 1.5f, 240, 0},
        {{2, 2, 1, 0, 1, 0}, 5, 3, 1.0f, 1.5f, 240, 0},
        {{2, 0, 0, 1, 0, 1}, 3, 4, 1.0f, 1.5f, 600, 999999999},
    };
    for (const Case& c : cases) {
        PlanStep plan[AiTargetPlanner::kPlanCapacity];
        ASSERT_EQ(AiTargetPlanner::BuildPlan(c.step, plan), 2);
        EXPECT_EQ(plan[0].slot, c.first);
        EXPECT_EQ(plan[0].holdTicks, 10);
        EXPECT_EQ(plan[1].slot, c.last);
        EXPECT_EQ(plan[1].throttleScale, c.throttle);
        EXPECT_EQ(plan[1].steeringScale, c.steering);
        EXPECT_EQ(plan[1].reachTicks, c.reach);
        EXPECT_EQ(plan[1].holdTicks, c.hold);
    }
    float x = 0, z = 0;
    // Slot 10 lies 4 units to the side and level with the target.
    AiTargetPlanner::SlotOffsets(10, &x, &z);
    EXPECT_EQ(x, 4.0f);
    EXPECT_EQ(z, 0.0f);
}

TEST(PlannerTest, CloseQuartersSendsEveryDriverToTheTarget) {
    PlannerRig r(20.0f, 0x10);
    r.Start();
    AiDriver* a = r.AddDriver(1000.0f, 985.0f);
    AiDriver* b = r.AddDriver(1010.0f, 960.0f);
    a->SetArrivalForTest(AiDriver::kArrived);
    r.planner.Update();
    ASSERT_EQ(r.planner.AssignedCount(), 1);
    // This switch is shared state outside the rig, so it is set for one update only and cleared
    // before any check can end the test early. Left on, it would change the tests that follow.
    aidrive::CloseQuarters() = true;
    r.planner.Update();
    aidrive::CloseQuarters() = false;
    EXPECT_EQ(r.planner.LastMotion(), AiTargetPlanner::kMoving);
    // The plan given out by the first update is dropped, and its driver returns to the unassigned
    // ones.
    EXPECT_EQ(r.planner.AssignedCount(), 0);
    EXPECT_EQ(r.planner.UnassignedCount(), 2);
    // Both drivers get the target's exact position, with no slot offset or lead. Driver a is 15
    // units away, so the farther approach heading applies to it below.
    for (AiDriver* d : {a, b}) {
        EXPECT_EQ(d->Order().destination.x, 1000.0f);
        EXPECT_EQ(d->Order().destination.z, 1000.0f);
    }
    // Within 10 units the approach heading is 3.0, else 6.0.
    EXPECT_EQ(a->Order().approachHeading, 6.0f);
}

TEST(PlannerTest, SameSeedSameChoices) {
    // Each run builds its own rig, so equal logs also show that no random state carries over from
    // the first run to the second.
    auto run = [](std::vector<int32_t>* log) {
        PlannerRig r(20.0f, 0x20);
        r.Start();
        r.planner.SetTactics(0.9f, 0.3f, 0.6f, 0.5f, 0.9f);
        for (int i = 0; i < 3; ++i) r.AddDriver(1000.0f + float(i) * 5.0f, 980.0f);
        for (int tick = 0; tick < 400; ++tick) {
            // Each driver counts as arrived for 14 ticks out of every 21, shifted by 7 ticks from
            // its neighbour, so plans start, advance and break off at different times.
            for (size_t i = 0; i < r.drivers.size(); ++i)
                r.drivers[i]->SetArrivalForTest((tick / 7 + int(i)) % 3 == 2 ? 0 : 1);
            r.planner.Update();
            log->push_back(r.planner.AssignedCount());
            // Logging the current slot as well as the count catches runs that assign equally often
            // but choose different plans.
            for (int32_t i = 0; i < r.planner.AssignedCount(); ++i)
                log->push_back(r.planner.AssignedPlanStep(i, r.planner.AssignedCurrent(i)).slot);
        }
    };
    std::vector<int32_t> first, second;
    run(&first);
    run(&second);
    EXPECT_EQ(first, second);
    int32_t assigned = 0;
    // Guards against comparing two logs of zeros. Slots are logged only while something is
    // assigned, so any positive value means a tactic was drawn.
    for (size_t i = 0; i < first.size(); ++i) assigned += first[i] > 0 ? 1 : 0;
    EXPECT_GT(assigned, 0) << "some tactic was drawn";
}

}  // namespace

namespace {

TEST(PlannerTest, DriveTargetAndVehicleReferencePositions) {
    KitTrafficWorld world;
    KitAiCar car(world.Add(2), Vec4(3.0f, 4.0f, 5.0f, 1.0f), 0.5f);
    PlannerKitEntity entity;
    entity.position = Vec4(7.0f, 0.0f, 8.0f, 1.0f);
    entity.speed = 12.0f;
    struct Case {
        int32_t kind;
        bool withEntity, withObject;
        Vec4 position;
        float speed;
    };
    // A followed entity supplies both position and speed, while an object or a fixed point gives
    // speed 0. A missing entity and the kinds 3 and 9 fall back to the origin with w = 1, even
    // when an entity and an object are set.
    const Case cases[] = {
        {AiDriveTarget::kFollowEntity, true, false, Vec4(7.0f, 0.0f, 8.0f, 1.0f), 12.0f},
        {AiDriveTarget::kFollowEntity, false, false, Vec4(0.0f, 0.0f, 0.0f, 1.0f), 0.0f},
        {AiDriveTarget::kFollowObject, false, true, Vec4(3.0f, 4.0f, 5.0f, 1.0f), 0.0f},
        {AiDriveTarget::kGoToPosition, false, false, Vec4(1.0f, 2.0f, 3.0f, 1.0f), 0.0f},
        {3, true, true, Vec4(0.0f, 0.0f, 0.0f, 1.0f), 0.0f},
        {9, true, true, Vec4(0.0f, 0.0f, 0.0f, 1.0f), 0.0f},
    };
    for (const Case& c : cases) {
        AiDriveTarget t;
        t.kind = c.kind;
        t.entity = c.withEntity ? &entity : nullptr;
        t.target = c.withObject ? static_cast<AiPositionedObject*>(&car) : nullptr;
        // Set for every kind, so a lookup that wrongly used the fixed position would return 1, 2,
        // 3 and fail.
        t.position = Vec4(1.0f, 2.0f, 3.0f, 1.0f);
        const AiTargetView v = aidrive::ViewTarget(&t);
        EXPECT_EQ(v.position.x, c.position.x) << c.kind;
        EXPECT_EQ(v.position.y, c.position.y) << c.kind;
        EXPECT_EQ(v.position.z, c.position.z) << c.kind;
        EXPECT_EQ(v.position.w, 1.0f) << c.kind;
        EXPECT_EQ(v.speed, c.speed) << c.kind;
    }
    ControlledVehicleRef ref;
    Vec4 p;
    ref.GetPosition(&p);
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_EQ(p.x + p.y + p.z, 0.0f);
    ref.kind = ControlledVehicleRef::kVehicle;
    ref.vehicle = &car;
    ref.GetPosition(&p);
    EXPECT_EQ(p.z, 5.0f);
    // The vehicle pointer is still set here, so a z of 0 instead of 5 shows that the kind alone
    // decides which source is read.
    ref.kind = ControlledVehicleRef::kStateMachine;  // no machine held
    ref.GetPosition(&p);
    EXPECT_EQ(p.z, 0.0f);
}

}  // namespace
