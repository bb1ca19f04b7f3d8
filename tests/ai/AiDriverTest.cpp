/*
 * Works a single driver by hand against kit cars that record the controls they receive, and checks
 * the numbers it sends and the places it reaches. Some tests set a lead point directly and call
 * the steering step alone, with the car not moving by itself; others run the whole update with its
 * flags and move the car in between. Two tests give the driver an object without a vehicle, which
 * it moves itself, and the last runs a hook-up on a real manager, passing from such an object to a
 * car.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/AiDriver.h"
#include "ai/AiDriverManagerService.h"
#include "ai/kit/AiDriveRig.h"
#include "kit/city/MiniCity.h"
#include "session/AiDriverHook.h"
#include "session/AiDriverManager.h"
#include "session/AiEntity.h"
#include "session/DriveTargetFactory.h"
#include "world/StreamFakes.h"

namespace {

// One driver on an open tile with its car at (240, 0, 240) facing +z.
struct DriverTestRig {
    AiDriveRig rig;
    KitTrafficWorld world;
    KitAiKinematicCar car;
    AiVehicleEntry entry;
    AiDriveTarget target;
    AiDriver driver;

    // The entry is given its vehicle before InitDriver, and the order comes after the target.
    // world is declared before car because members are built in that order and the car's
    // initialiser calls world.Add.
    DriverTestRig() : car(world.Add(2), Vec4(240.0f, 0.0f, 240.0f, 1.0f), 0.0f) {
        entry.vehicle = &car;
        target.kind = AiDriveTarget::kGoToPosition;
        target.speed = 50.0f;
        target.position = Vec4(240.0f, 0.0f, 400.0f, 1.0f);
        rig.InitDriver(driver, &entry);
        driver.SetTarget(&target);
        Order(240.0f, 400.0f);
    }
    void Order(float x, float z) {
        DriveOrder o;
        o.destination = o.reference = Vec4(x, 0.0f, z, 1.0f);
        o.destinationKind = 2;
        o.newOrder = 1;
        driver.ApplyOrder(o);
    }
    // Needs at least one steering call first: back() on an empty list is undefined.
    const DriveControls& Last() const { return car.drives.back(); }
};

TEST(AiDriverTest, BrakingDemandIsPulsedOverTenCalls) {
    struct Case {
        float throttle;
        const char* pattern;  // B brake, C coast
    };
    // A demand of -0.35 brakes while the call number k is at most 10 x 0.35 = 3.5, that is for k =
    // 0 to 3, coasts for 4 to 9 and then starts again. At -1.5 the bound is 15, which k does not
    // reach, so the brake stays on.
    const Case cases[] = {
        {-0.35f, "BBBBCCCCCCBBBB"},
        {-0.05f, "BCCCCCCCCCB"},  // k <= 0.5: brake at k = 0 only
        {-1.5f, "BBBBBBBBBBB"},
    };
    for (const Case& c : cases) {
        int32_t counter = 0;
        std::string got;
        for (size_t i = 0; i < std::string(c.pattern).size(); ++i) {
            const float t = aidrive::ShapeThrottle(c.throttle, 0.0f, 5.0f, &counter);
            got += t == -1.0f ? 'B' : (t == 0.0f ? 'C' : '?');
        }
        EXPECT_EQ(got, c.pattern) << c.throttle;
    }
    // Drifting fast: no braking at all; a positive demand resets the pulse count.
    int32_t counter = 7;
    EXPECT_EQ(aidrive::ShapeThrottle(-0.8f, 0.5f, 25.0f, &counter), 0.0f);
    // Throttle is capped at 1.1, and the count that started at 7 is back at 0, so the next braking
    // demand opens with a brake pulse.
    EXPECT_EQ(aidrive::ShapeThrottle(2.0f, 0.5f, 25.0f, &counter), 1.1f);
    EXPECT_EQ(counter, 0);
}

TEST(AiDriverTest, SteeringMovesAQuarterPerCallAndStaysWithinLimits) {
    // Leads to the sides and behind at steering distances (inside the probing radius).
    const float leads[][2] = {{5.0f, 0.0f}, {-5.0f, 0.0f}, {3.0f, -4.0f}, {-1.0f, 5.5f}, {0.0f, -5.0f}};
    for (const auto& l : leads) {
        DriverTestRig t;
        t.car.speed = 12.0f;
        t.driver.SetLeadForTest(240.0f + l[0], 240.0f + l[1], 20.0f);
        float previous = 0.0f;
        // At 0.25 a call the limit of 1.1 can be reached on the fifth call, so twelve calls cover
        // both the ramp and the limit. The car is not stepped; the change from call to call comes
        // from the driver's own memory.
        for (int i = 0; i < 12; ++i) {
            t.driver.SteerForTest();
            const float s = t.Last().values[1];
            ASSERT_TRUE(std::isfinite(s));
            EXPECT_LE(std::fabs(s - previous), 0.25f + 1e-6f) << l[0] << "," << l[1] << " call " << i;
            EXPECT_LE(std::fabs(s), 1.1f);
            previous = s;
        }
    }
}

TEST(AiDriverTest, AtRestWithTheLeadOnItselfTheControllerStaysFinite) {
    DriverTestRig t;
    // Distance and direction to the lead are both zero here, so dividing by the distance unguarded
    // would give NaN. The order still lies 160 ahead, which keeps the arrival hold out of this
    // test.
    t.driver.SetLeadForTest(240.0f, 240.0f, 0.0f);
    t.driver.SteerForTest();
    const DriveControls& c = t.Last();
    EXPECT_TRUE(std::isfinite(c.values[0]));
    EXPECT_EQ(c.values[1], 0.0f);
    // Slower than 10 with the lead dead ahead: the start-up throttle.
    EXPECT_EQ(c.values[0], 1.25f);
}

TEST(AiDriverTest, ControlsOffSendAHeldZeroRecord) {
    DriverTestRig t;
    t.car.speed = 10.0f;
    t.driver.SetLeadForTest(245.0f, 243.0f, 20.0f);
    t.driver.DisableControls();
    for (int i = 0; i < 3; ++i) {
        t.driver.SteerForTest();
        const DriveControls& c = t.Last();
        for (float v : c.values) EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(c.flags, 1);
    }
    t.driver.EnableControls();
    t.driver.SteerForTest();
    EXPECT_NE(t.Last().values[0], 0.0f);
}

TEST(AiDriverTest, ArrivalHoldsAndMarksAStandstill) {
    struct Case {
        float speed;
        uint8_t arrivedStopped;
    };
    // Standstill is judged on the size of the speed, whatever its sign: 0.04 and -0.04 count as
    // stopped, 0.05 does not. The zero record is expected in each case, since the hold looks at
    // distance, not speed.
    const Case cases[] = {{0.0f, 1}, {0.04f, 1}, {-0.04f, 1}, {0.05f, 0}, {0.3f, 0}, {-0.45f, 0}};
    for (const Case& c : cases) {
        DriverTestRig t;
        t.Order(240.2f, 240.3f);  // dP² < 1
        t.car.speed = c.speed;
        t.driver.SetLeadForTest(240.2f, 240.3f, 0.0f);
        t.driver.SteerForTest();
        const DriveControls& r = t.Last();
        for (float v : r.values) EXPECT_EQ(v, 0.0f) << c.speed;
        EXPECT_EQ(r.flags, 1) << c.speed;
        EXPECT_EQ(t.entry.arrivedStopped, c.arrivedStopped) << c.speed;
    }
    // The next steering call clears the mark again before it looks.
    DriverTestRig t;
    t.entry.arrivedStopped = 1;
    t.driver.SetLeadForTest(250.0f, 250.0f, 10.0f);
    t.driver.SteerForTest();
    EXPECT_EQ(t.entry.arrivedStopped, 0);
}

TEST(AiDriverTest, ArrivalStateAgainstTheReferencePoint) {
    DriverTestRig t;
    // D is the squared distance to the reference point at z = 250. Arrival begins inside 2.4
    // (5.76) and is kept up to 3.2 (10.24), so a car at distance 3 keeps a state it could not have
    // entered there; this stops it flickering at the edge.
    t.Order(240.0f, 250.0f);
    t.driver.SetLeadForTest(240.0f, 244.0f, 10.0f);
    t.driver.SteerForTest();
    EXPECT_EQ(t.driver.GetArrivalState(), AiDriver::kApproaching);
    t.car.position.z = 248.0f;  // D = 4 < 5.76
    t.driver.SteerForTest();
    EXPECT_EQ(t.driver.GetArrivalState(), AiDriver::kArrived);
    t.car.position.z = 247.0f;  // D = 9 < 10.24 keeps it
    t.driver.SteerForTest();
    EXPECT_EQ(t.driver.GetArrivalState(), AiDriver::kArrived);
    t.car.position.z = 230.0f;  // D = 400: far beyond the best of 4 + 5
    t.driver.SteerForTest();
    EXPECT_EQ(t.driver.GetArrivalState(), AiDriver::kMovingAway);
}

TEST(AiDriverTest, GridRouteOutputPicksNodesAboutEightApart) {
    struct Case {
        int32_t n;
        std::vector<int32_t> nodes;
    };
    std::vector<int32_t> every8;
    for (int32_t i = 7; i < 120; i += 8) every8.push_back(i);
    // The spacing shrinks on short routes so that the last index falls on the goal: 4 for eight
    // nodes, 6 for seventeen, 8 for 120.
    const Case cases[] = {
        {0, {}}, {1, {0}}, {2, {1}}, {8, {3, 7}}, {17, {4, 10, 16}}, {120, every8},
    };
    for (const Case& c : cases) {
        int32_t out[64];
        const int32_t k = aidrive::RouteOutputNodes(c.n, out, 64);
        EXPECT_EQ(std::vector<int32_t>(out, out + k), c.nodes) << c.n;
        if (k > 0) {
            EXPECT_EQ(out[k - 1], c.n - 1) << "the goal is always written";
        }
    }
}

TEST(AiDriverTest, GridRouteOfSeventeenNodesWritesNodesFourTenSixteen) {
    DriverTestRig t;
    GridSearch search;
    search.Init(&t.rig.grids[0], &t.rig.nodes);
    uint8_t hint = 9;
    // Straight north along one column: 16 steps of 2.4.
    const GridLocation a = t.rig.grids[0].Locate(100.0f, 100.0f, 2, 0.0f, &hint, 0);
    const GridLocation b = t.rig.grids[0].Locate(100.0f, 100.0f + 16 * 2.4f, 2, 0.0f, &hint, 0);
    search.Begin(a, a, b, b);
    ASSERT_EQ(search.Run(200), SearchState::Found);
    ASSERT_EQ(search.RouteLength(), 17);
    GridLocation all[17];
    ASSERT_EQ(search.CopyRoute(all, 17), 17);
    t.driver.WriteGridRouteForTest(search);
    ASSERT_EQ(t.driver.StrategicCount(), 3);
    EXPECT_EQ(t.driver.StrategicPoint(0).row, all[4].row);
    EXPECT_EQ(t.driver.StrategicPoint(1).row, all[10].row);
    EXPECT_EQ(t.driver.StrategicPoint(2).row, all[16].row);
    // The search holds its nodes until Reset; a free count equal to the pool size shows that each
    // one came back.
    search.Reset();
    EXPECT_EQ(t.rig.nodes.FreeCount(), t.rig.nodes.Size());
}

TEST(AiDriverTest, DrivesToAPoint) {
    DriverTestRig t;
    t.Order(300.0f, 330.0f);
    int32_t reachedAt = -1;
    for (int tick = 0; tick < 120 * 30 && reachedAt < 0; ++tick) {
        // The first two flags come up once in 55 ticks, 11 ticks apart, and the third every fifth
        // tick, the same rhythm the manager gives one driver. On the ticks between, the car runs
        // on under its last controls.
        t.driver.Update(tick % 55 == 0, tick % 55 == 11, tick % 5 == 0);
        t.car.Step(1.0f / 120.0f);
        ASSERT_TRUE(std::isfinite(t.car.position.x) && std::isfinite(t.car.heading));
        const float dx = t.car.position.x - 300.0f, dz = t.car.position.z - 330.0f;
        if (dx * dx + dz * dz < 4.0f) reachedAt = tick;
    }
    EXPECT_GE(reachedAt, 0) << "ended at " << t.car.position.x << "," << t.car.position.z;
    EXPECT_GT(t.driver.StrategicCount(), 0);
    t.driver.Stop();
    EXPECT_EQ(t.driver.TacticalCount(), 0);
    EXPECT_EQ(t.rig.nodes.FreeCount(), t.rig.nodes.Size());
}

// A plain object placed by the driver: where it is put is where it is.
class DriverKitMovedObject : public PositionedObject, public AiPlaceable {
public:
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    float GetHeading() override { return heading; }
    // Speed over the ground; the y part is left out.
    float GetScalarState() override { return SqrtF(velocity.x * velocity.x + velocity.z * velocity.z); }
    void GetVelocity(Vec4* out) override { *out = velocity; }
    float GetLength() override { return 4.0f; }
    float GetHeight() override { return 1.5f; }
    float GetWidth() override { return 2.0f; }
    void SetPosition(const Vec4& p) override { position = p; }
    void SetVelocity(const Vec4& v) override { velocity = v; }
    void SetHeading(float h) override { heading = h; }

    Vec4 position{100.0f, 0.0f, 100.0f, 1.0f};
    Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
    float heading = 0.0f;
};

TEST(AiDriverTest, AnObjectWithoutVehicleIsMovedStraightToThePoint) {
    AiDriveRig rig;
    DriverKitMovedObject object;
    AiVehicleEntry entry;
    entry.object = &object;
    // One object serves both as the thing read and the thing placed, and the vehicle is left
    // unset, which is what sends the driver down this path.
    entry.placeable = &object;
    AiDriveTarget target;
    target.kind = AiDriveTarget::kGoToPosition;
    target.speed = 24.0f;
    AiDriver driver;
    rig.InitDriver(driver, &entry);
    driver.SetTarget(&target);
    DriveOrder o;
    o.destination = o.reference = Vec4(100.0f, 0.0f, 160.0f, 1.0f);
    driver.ApplyOrder(o);
    // No planning flag is raised, so the movement comes from Update itself: 24 / 120 = 0.2 a tick,
    // 24 units in 120 ticks, from z = 100 to 124.
    for (int tick = 0; tick < 120; ++tick) driver.Update(false, false, false);
    // 24 units a second along +z, turning at most 0.0131 rad a tick towards it.
    EXPECT_NEAR(object.position.z, 124.0f, 0.01f);
    EXPECT_NEAR(object.position.x, 100.0f, 0.01f);
    EXPECT_NEAR(object.velocity.z, 24.0f, 0.01f);
    EXPECT_NEAR(driver.LeadZ(), 124.0f + 12.0f, 0.01f);
    for (int tick = 0; tick < 240; ++tick) driver.Update(false, false, false);
    // 36 units remain and 240 ticks could cover 48, so the object must stop on the point. The
    // exact comparison shows that the final step lands there and does not run past.
    EXPECT_EQ(object.position.z, 160.0f);
    EXPECT_EQ(object.velocity.z, 0.0f);
}

TEST(AiDriverTest, AnObjectLandsOnItsRoadNearTheStreamedNeighbourhoodElseOnThePoint) {
    for (const bool streamed : {false, true}) {
        StreamedOrigin origin;
        if (streamed) ServiceTable::Set(ServiceId::StreamScheduler, &origin.scheduler);
        AiDriveRig rig;
        rig.UseRoads(WriteStraightRoad());
        DriverKitMovedObject object;
        object.position = Vec4(100.0f, 0.0f, 0.0f, 1.0f);
        AiVehicleEntry entry;
        entry.object = &object;
        entry.placeable = &object;
        AiDriveTarget target;
        target.kind = AiDriveTarget::kGoToPosition;
        target.speed = 24.0f;
        AiDriver driver;
        rig.InitDriver(driver, &entry);
        driver.SetTarget(&target);
        DriveOrder o;
        o.destination = o.reference = Vec4(160.0f, 0.0f, 10.0f, 1.0f);
        driver.ApplyOrder(o);
        for (int tick = 0; tick < 6000; ++tick) driver.Update(false, false, false);
        // The road's point nearest the destination is (160, 0, 0), 160 from the region.
        EXPECT_NEAR(object.position.x, 160.0f, 0.01f) << streamed;
        EXPECT_NEAR(object.position.z, streamed ? 0.0f : 10.0f, 0.01f) << streamed;
        EXPECT_EQ(object.velocity.x, 0.0f) << streamed;
        // origin dies at the end of this pass, so the table must let go of it first.
        if (streamed) ServiceTable::Set(ServiceId::StreamScheduler, nullptr);
    }
}

// The hook-up on the real driver manager over MiniCity's tile: an object without a vehicle (a
// group's saved place out of play) is carried toward the point through its placeable; given a
// car, the same driver takes the car over and drives it while the object stays where it got to.
TEST(AiDriverTest, AHookUpCarriesItsObjectThenDrivesTheCarItIsGiven) {
    const citykit::Bytes tile = MiniCity::NavTile();
    std::vector<uint8_t> tileBlock(tile.begin(), tile.end());
    // Made with new and given up through ServiceTable::Destroy at the end, unlike the factory and
    // the manager, which are locals and are just taken out of the table.
    auto* provider = new GebrProvider();
    provider->AddSection(tileBlock.data(), uint32_t(tileBlock.size()));
    ServiceTable::Set(ServiceId::WorldChunkHandler72, provider);
    DriveTargetFactory targets;
    ServiceTable::Set(ServiceId::DriveTargetFactory, &targets);
    KitTrafficWorld world;
    KitAiKinematicCar car(world.Add(2), Vec4(20.0f, 0.0f, -60.0f, 1.0f), 0.0f);
    {
        AiDriverManagerService manager;
        manager.SetLimits(5, 5);
        ServiceTable::Set(ServiceId::AiDriverManager, &manager);
        DriverKitMovedObject place;
        place.position = Vec4(20.0f, 0.0f, -60.0f, 1.0f);
        // Held by pointer so that the test can end the hook-up while the manager still lives and
        // then look at the car and the counts.
        auto hookUp = std::make_unique<AiDriverHook>();
        AiDriverHook& hook = *hookUp;
        AiDriveDescription d;
        d.point = Vec4(20.0f, 0.0f, 60.0f, 1.0f);
        d.speed = 24.0f;
        hook.InitWithObject(d, &place, &place);
        ASSERT_NE(hook.Entry(), nullptr);
        EXPECT_EQ(hook.Entry()->placeable, static_cast<AiPlaceable*>(&place));
        EXPECT_EQ(hook.Entry()->vehicle, nullptr);
        ASSERT_NE(manager.GetDriverTarget(hook.Entry(), 2), nullptr) << "a driver with its planner in group 2";
        // Two seconds at 24 a second carry the place up to 48 units, so asking for more than 30
        // leaves room for a detour.
        for (int tick = 0; tick < 240; ++tick) manager.Update();
        EXPECT_GT(place.position.z, -60.0f + 30.0f) << "carried toward the point";
        EXPECT_TRUE(car.drives.empty());

        // Back in play: the car stands where the place got to and the hook-up is given it.
        car.position = place.position;
        const Vec4 left = place.position;
        hook.SetVehicle(&car);
        EXPECT_EQ(hook.Entry()->vehicle, static_cast<VehicleEntityBase*>(&car));
        EXPECT_EQ(car.ownerKind, 3) << "taken over as a new driver's car is";
        for (int tick = 0; tick < 240; ++tick) {
            manager.Update();
            car.Step(1.0f / 120.0f);
        }
        EXPECT_FALSE(car.drives.empty());
        EXPECT_GT(car.position.z, left.z + 5.0f) << "the car drives on toward the point";
        // Compared exactly: a single further step by the driver toward the point would change it.
        EXPECT_EQ(place.position.z, left.z) << "the place is no longer moved";
        hookUp.reset();
        EXPECT_EQ(car.ownerKind, 4) << "handed back with the driver";
        EXPECT_EQ(manager.LiveDrivers(), 0);
        EXPECT_EQ(manager.TargetCount(), 0);
        ServiceTable::Set(ServiceId::AiDriverManager, nullptr);
    }
    ServiceTable::Set(ServiceId::DriveTargetFactory, nullptr);
    ServiceTable::Destroy(ServiceId::WorldChunkHandler72);
}

}  // namespace
