/*
 * Checks the cars that run round a closed road loop: when the system can be built, where its stops
 * and cars start, how speed and dwell follow the stops, and when a car holds a real vehicle. The
 * fixture owns the world, proximity registry, roads and vehicle source; a test creates the system
 * on top of them and drives it in ticks of 1/120 s. Vehicles come and go through direct calls of
 * OnEnter and OnLeave. The last tests need no system: they walk the lane cursor on the loop, then
 * on a road whose curves have no length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Factory.h"
#include "dynamics/LoopTrackCursor.h"
#include "dynamics/LoopTrackSystem.h"
#include "dynamics/kit/TrackKit.h"
#include "physics/PhysBody.h"

namespace {

constexpr float kTick = 1.0f / 120.0f;
constexpr float kRangeA = 150.0f, kRangeB = 200.0f;

// TearDown runs before the members are destroyed, so the system goes while the registry, roads and
// vehicles it uses still exist. Some tests destroy the system themselves or never create one, so
// destroying must also work when there is none.
class LoopTrackTest : public ::testing::Test {
protected:
    // The pointer is kept for the test body only. Destroying the system does not clear it, so it
    // must not be followed after that.
    LoopTrackSystem* Create() {
        system = CreateLoopTrackSystem(roads.Section(0), kRangeA, kRangeB);
        return system;
    }
    void TearDown() override { DestroyLoopTrackSystem(); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) UpdateLoopTrack(kTick);
    }

    KitWorld world{KitCapacities(), Vec4(0, 0, 0, 0)};
    KitProximity proximity;
    KitTrackRoads roads{KitLoopRoad().Build()};
    // Declared after world because it is built from world.world; members are constructed in the
    // order of their declaration.
    KitTrackVehicles vehicles{world.world};
    LoopTrackSystem* system = nullptr;
};

float Distance(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Every case opens a network of its own, and one vehicle source serves them all with its set of
// loaded models changed for each case.
TEST(LoopTrackBuild, NeedsOneSelfConnectedLanePerDirectionAndModel49) {
    KitWorld world;
    KitTrackVehicles vehicles{world.world};
    struct Case {
        const char* name;
        RoadNetWriter writer;
        bool loaded;
        bool expected;
    };
    const Case cases[] = {
        {"square loop", KitLoopRoad(), true, true},
        {"two lanes one way", KitLoopRoadTwoLanes(), true, false},
        {"two-lane cycle", KitLoopRoadTwoLaneCycle(), true, false},
        {"model 49 not loaded", KitLoopRoad(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitTrackRoads roads(c.writer.Build());
        // A network that failed to open could also answer false, so this keeps the negative cases
        // about the lanes and the model.
        ASSERT_TRUE(roads.net_.IsOpen());
        // The other set is not empty: it holds 86, so the case shows that 49 itself is needed and
        // not just some loaded model.
        vehicles.loaded = c.loaded ? std::set<int32_t>{49} : std::set<int32_t>{86};
        EXPECT_EQ(CanBuildLoopTrack(roads.Section(0)), c.expected);
    }
    KitTrackRoads roads(KitLoopRoad().Build());
    EXPECT_FALSE(CanBuildLoopTrack(nullptr));
    // Not a section of the network.
    int stray = 0;
    EXPECT_FALSE(CanBuildLoopTrack(&stray));
}

TEST_F(LoopTrackTest, LinesStopsAndCarsAtCreation) {
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LoopTrackSystem), system);
    const float length = roads.roads.RangeLength(system->lines[0].range);
    EXPECT_NEAR(length, 4 * kKitLoopSide, 1e-2f);
    // Exact comparison: the line has to store the very length the roads report, and the inverse
    // has to come from that same float.
    EXPECT_EQ(system->lines[0].length, length);
    EXPECT_EQ(system->lines[0].invLength, 1.0f / length);
    EXPECT_EQ(system->lines[1].range.reversed, 1);
    ASSERT_EQ(system->lines[0].stopCount, 7);
    ASSERT_EQ(system->lines[1].stopCount, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(system->lines[0].stops[i], LoopTrackSystem::kLine0Stops[i]);
        EXPECT_EQ(system->lines[1].stops[i], 1.0f - LoopTrackSystem::kLine0Stops[6 - i]);
    }
    for (int k = 0; k < 8; ++k) {
        const LoopTrackCar& car = system->cars[k];
        // Four cars per direction, a quarter of the loop apart: car 6 has fraction 0.5 (6 % 4 = 2)
        // and direction 1 (6 / 4).
        EXPECT_EQ(car.fraction, 0.25f * static_cast<float>(k % 4)) << k;
        EXPECT_EQ(car.direction, k / 4);
        EXPECT_EQ(car.speed, 0.0f);
        // The counter starts at a full 60 ticks, so a car without a vehicle is due in the very
        // first tick instead of half a second later.
        EXPECT_EQ(car.ticks, 60);
        EXPECT_EQ(car.vehicle, nullptr);
        EXPECT_EQ(car.rideHeight, 0.5f);
    }
    EXPECT_EQ(system->cars[0].nextStop, 0);
    // Car 3 starts at 0.75, and the first stop beyond that is the last in the list, at 0.951.
    EXPECT_EQ(system->cars[3].nextStop, 6);
    // Registered with range B near, A away, starting inside.
    int entries = 0;
    // The checks run once for each entry, so the count below is what proves that there were any
    // entries and that each of the eight cars has one.
    proximity.registry->ForEachEntry([&](ProximityRegistry::Entry& e) {
        EXPECT_EQ(e.listener, static_cast<ProximityListener*>(system));
        EXPECT_EQ(e.leaveRange, kRangeB);
        EXPECT_EQ(e.enterRange, kRangeA);
        EXPECT_TRUE(e.inside);
        EXPECT_EQ(e.object->ExtraRadius(), 10.0f);
        ++entries;
    });
    EXPECT_EQ(entries, 8);
    // Destroying must take back both registrations, the proximity entries and the service slot, or
    // they would point at a dead system.
    DestroyLoopTrackSystem();
    EXPECT_EQ(proximity.registry->EntryCount(), 0);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LoopTrackSystem), nullptr);
}

TEST_F(LoopTrackTest, FirstCarCreepsPastItsFirstStopThenDwells) {
    Create();
    LoopTrackCar& car = system->cars[0];
    // The first update comes in the first tick: the stop lies 5 units ahead, so the floor of 1.
    Ticks(1);
    EXPECT_EQ(car.speed, 1.0f);
    EXPECT_EQ(car.nextStop, 0);
    const float after = car.fraction;
    // Without a vehicle nothing moves for 59 ticks, then 0.5 s at once.
    Ticks(59);
    EXPECT_EQ(car.fraction, after);
    Ticks(1);
    // One update at the floor speed covers 60 ticks: 1 unit/s x 0.5 s = 0.5 units, turned into a
    // fraction by the line's length.
    EXPECT_NEAR((car.fraction - after) * system->lines[0].length, 0.5f, 1e-3f);
    // Creeping at 1 unit/s until it passes 0.0032; that update starts a dwell of 4 s.
    int updates = 0;
    // About 5 units in steps of 0.5 take some ten updates. The limit of 40 turns a car that never
    // arrives into a failed check instead of an endless loop.
    while (car.nextStop == 0 && updates < 40) {
        // Checked before the ticks, since the update that passes the stop already sets the speed
        // to 0.
        EXPECT_EQ(car.speed, 1.0f);
        Ticks(60);
        ++updates;
    }
    EXPECT_EQ(car.nextStop, 1);
    EXPECT_EQ(car.speed, 0.0f);
    EXPECT_EQ(car.dwell, 4.0f);
    const float stopped = car.fraction;
    // 4 s of half-second updates (the ticks' sum falls just short of 0.5, so one more may run).
    int dwelling = 0;
    while (car.dwell > 0.0f && dwelling < 20) {
        Ticks(60);
        ++dwelling;
        EXPECT_EQ(car.fraction, stopped);
    }
    // Eight updates of 0.5 s make 4 s; a rounding remainder in dwell costs a ninth.
    EXPECT_GE(dwelling, 8);
    EXPECT_LE(dwelling, 9);
    Ticks(60);
    EXPECT_GT(car.fraction, stopped);
    // Speed grows by 0.5 units/s each second, so the first half second after the dwell gives 0.25.
    // The next stop is far enough away for the floor of 1 not to apply.
    EXPECT_NEAR(car.speed, 0.25f, 1e-5f);
}

TEST_F(LoopTrackTest, SpeedRisesToTenAndFallsToOneNearAStop) {
    Create();
    LoopTrackCar& car = system->cars[3];  // 0.75, next stop 0.951 more than 170 units away
    Ticks(1);
    // The first update covers a single tick, not 60, so it adds only 0.5 / 120.
    EXPECT_FLOAT_EQ(car.speed, 0.5f * kTick);
    Ticks(60);
    EXPECT_FLOAT_EQ(car.speed, 0.5f * kTick + 0.25f);
    // lowest starts above the top speed of 10, so the first recorded value replaces it.
    float top = 0.0f, lowest = 100.0f;
    bool decelerating = false;
    while (car.nextStop == 6) {
        const float before = car.speed;
        Ticks(60);
        top = std::fmax(top, car.speed);
        float distance;
        system->lines[0].NextStop(car.fraction, &distance);
        if (car.speed < before) decelerating = true;
        // Only speeds after the braking began and before the stop was passed count. Otherwise the
        // slow start or the zero on arrival would be taken as the lowest.
        if (decelerating && car.nextStop == 6) lowest = std::fmin(lowest, car.speed);
    }
    EXPECT_EQ(top, 10.0f);
    EXPECT_EQ(lowest, 1.0f);
    // Past the last stop the next is the first one, around the loop's end.
    float distance;
    EXPECT_EQ(system->lines[0].NextStop(0.96f, &distance), 0);
    // The distance is a fraction of the loop, not units: 0.04 to the end plus 0.0032 to the first
    // stop gives 0.0432.
    EXPECT_FLOAT_EQ(distance, 1.0f - 0.96f + 0.0032f);
}

TEST_F(LoopTrackTest, EnteringRangeMakesAFrozenVehicleThatTheSystemPlaces) {
    Create();
    LoopTrackCar& car = system->cars[3];
    Ticks(1);
    // A refusal keeps the car virtual.
    vehicles.refusals = 1;
    // The call stands in for the registry's notice. The single refusal is used up here, so the
    // same call succeeds the second time.
    system->OnEnter(&car);
    EXPECT_EQ(car.vehicle, nullptr);
    system->OnEnter(&car);
    ASSERT_NE(car.vehicle, nullptr);
    EXPECT_EQ(vehicles.log, (std::vector<std::string>{"refuse 49", "create 49"}));
    PhysBody* body = car.model->GetPhysBody();
    EXPECT_EQ(PhysBody::GetState(body), kPhysFrozen);
    // Entering again changes nothing.
    system->OnEnter(&car);
    EXPECT_EQ(vehicles.live.size(), 1u);
    // With a vehicle the car updates every tick and poses the body on the lane, ride height up.
    const float before = car.fraction;
    Ticks(1);
    // One tick is enough to move it now; without a vehicle the car would wait for its 60th tick.
    EXPECT_GT(car.fraction, before);
    const Vec4* p = PhysBody::GetPosition(body);
    EXPECT_NEAR(p->y, car.position.y + 0.5f, 1e-3f);
    // The car's own y is put into both points, so only the horizontal distance counts and the ride
    // height is left out.
    EXPECT_LT(Distance(Vec4(p->x, car.position.y, p->z, 1), car.position), 0.05f);
    EXPECT_EQ(car.model->GetScalarState(), car.speed);
    EXPECT_TRUE(car.pose.hasPrevious);
    // Line 0 at 0.75 runs along the fourth side, from (0, 0, S) to the origin: forward is -z.
    const Mat44* m = PhysBody::GetMatrix(body);
    // Row 2 of the matrix is the body's forward axis and row 1 its up axis.
    EXPECT_NEAR(m->m[2][2], -1.0f, 1e-4f);
    EXPECT_NEAR(m->m[1][1], 1.0f, 1e-4f);
    Vec4 v;
    PhysBody::GetLinearVelocity(body, &v);
    EXPECT_NEAR(v.z, -car.speed, 0.05f);
    // Leaving hands it back.
    system->OnLeave(&car);
    EXPECT_EQ(car.vehicle, nullptr);
    // The model pointer goes together with the vehicle, so body, which was taken from it, must not
    // be used from here on.
    EXPECT_EQ(car.model, nullptr);
    // A later vehicle must not be joined to the pose of the one just given back.
    EXPECT_FALSE(car.pose.hasPrevious);
    EXPECT_EQ(vehicles.log.back(), "remove");
    EXPECT_TRUE(vehicles.live.empty());
}

TEST_F(LoopTrackTest, ResetAndDestructionReleaseVehicles) {
    Create();
    // Five seconds move the cars off their starting fractions, so the checks after the reset would
    // notice a reset that left them alone.
    Ticks(600);
    system->OnEnter(&system->cars[1]);
    // Cars 1 and 6 run in opposite directions, so the reset has to release vehicles on both lines.
    system->OnEnter(&system->cars[6]);
    ASSERT_EQ(vehicles.live.size(), 2u);
    ResetLoopTrack();
    EXPECT_TRUE(vehicles.live.empty());
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(system->cars[k].fraction, 0.25f * static_cast<float>(k % 4));
        EXPECT_EQ(system->cars[k].speed, 0.0f);
        EXPECT_EQ(system->cars[k].dwell, 0.0f);
    }
    // A car can take a vehicle again after a reset, and destruction has to hand that one back too.
    system->OnEnter(&system->cars[2]);
    DestroyLoopTrackSystem();
    EXPECT_TRUE(vehicles.live.empty());
    EXPECT_EQ(proximity.registry->EntryCount(), 0);
}

TEST_F(LoopTrackTest, CursorLapsBackToItsStartBothWays) {
    const void* lane = roads.Net().Lane(0);
    LoopTrackCursor c;
    c.Setup(&roads.roads, lane, 0.1f);
    const Vec4 start = c.LanePoint();
    // The centre point leaves out the lane offset and so matches the bare curve, while the lane
    // point includes it.
    EXPECT_LT(Distance(c.CentrePoint(), roads.Net().Curve(0)->PositionAt(roads.Net(), 0.1f)), 1e-3f);
    const float length = roads.roads.RangeLength(TrackRange{lane, TrackRange::kLane, 0});
    // Sixteen steps of a sixteenth add up to one lap; mode 0 walks forwards and mode 1 backwards.
    // The tolerance of 0.05 leaves room for rounding over the steps.
    for (int i = 0; i < 16; ++i) c.Walk(length / 16.0f, 0);
    EXPECT_LT(Distance(c.LanePoint(), start), 0.05f);
    // Offsets changed over shapes 1 and 3 and came back.
    EXPECT_NEAR(c.lateral, -2.0f, 1e-4f);
    for (int i = 0; i < 16; ++i) c.Walk(length / 16.0f, 1);
    EXPECT_LT(Distance(c.LanePoint(), start), 0.05f);
    // Walking back over a shape boundary takes its pair off again.
    c.Setup(&roads.roads, lane, 0.3f);
    const Vec4 mid = c.LanePoint();
    c.Walk(300.0f, 0);
    c.Walk(300.0f, 1);
    EXPECT_LT(Distance(c.LanePoint(), mid), 0.05f);
}

namespace {

// A lane of two shapes whose pieces all have zero length.
class FlatRoads : public TrackRoads {
public:
    uint32_t LaneCount(const void*, int32_t) override { return 1; }
    // The object serves as its own lane handle: a non-null address that nothing here looks into.
    const void* GetLane(const void*, int32_t, uint32_t) override { return this; }
    bool IsConnected(const void*, int32_t) override { return true; }
    const void* ListedLane(const void*, int32_t, uint32_t, bool* backwards) override {
        *backwards = false;
        return this;
    }
    uint32_t LaneFlags(const void*) override { return 0; }
    const void* FirstConnection(const void*) override { return nullptr; }
    const void* ConnectionTarget(const void*) override { return nullptr; }
    float RangeLength(const TrackRange&) override { return 0.0f; }
    // The inverse of a zero length is given as 0 and not infinity, so a distance multiplied by it
    // stays finite.
    float RangeScaledInverseLength(const TrackRange&) override { return 0.0f; }
    Vec4 RangePositionAt(const TrackRange&, float) override { return Vec4(5, 0, 5, 1); }
    Vec4 RangeEndPosition(const TrackRange&, int32_t) override { return Vec4(5, 0, 5, 1); }
    Vec4 RangeEndDirection(const TrackRange&, int32_t) override { return Vec4(0, 0, 0, 0); }
    uint32_t ShapeCount(const void*) override { return 2; }
    TrackShape Shape(const void*, uint32_t k) override { return TrackShape{Vec4(5, 0, 5, 1), 0.0f, 0.0f, k + 1}; }
    TrackPiece Piece(const void*, uint32_t, uint32_t) override { return TrackPiece{Vec4(1, 0, 0, 0), 0.0f}; }
    // Starts the cursor half way along the second of the two shapes.
    uint32_t ShapeAt(const void*, float, float* u) override {
        *u = 0.5f;
        return 1;
    }
    void LaneOffsets(const void*, float* lateral, float* vertical) override { *lateral = *vertical = 1.0f; }
    void OffsetStep(const void*, uint32_t, float* lateral, float* vertical) override { *lateral = *vertical = 0.5f; }
};

}  // namespace

// No piece can use up any of the 100 units, so a walk that ended only when its distance was spent
// would run for ever. The walk has to end by itself in both directions.
TEST(LoopTrackCursorWalk, EndsOnACurveWithoutLength) {
    FlatRoads roads;
    LoopTrackCursor c;
    c.Setup(&roads, &roads, 0.5f);
    for (int mode = 0; mode < 2; ++mode) {
        c.Walk(100.0f, mode);
        const Vec4 p = c.LanePoint();
        // A NaN or infinity in one coordinate carries into the sum, so a single check covers all
        // three.
        EXPECT_TRUE(std::isfinite(p.x + p.y + p.z));
    }
    // A line over it has no length: its cars never change fraction.
    SetTrackRoads(&roads);
    LoopTrackLine line;
    // Refusing the line is accepted and so is building it; only a built line with a non-zero
    // inverse length fails.
    EXPECT_FALSE(BuildLoopTrackLine(&roads, &roads, 0, &line) && line.invLength != 0.0f);
    EXPECT_EQ(line.invLength, 0.0f);
    // The roads object is local to this test, so the global pointer must be cleared before it goes
    // out of scope.
    SetTrackRoads(nullptr);
}
