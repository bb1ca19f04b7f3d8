/*
 * Pins down the steering, throttle, braking and arrival of the path followers. PathFollower sends
 * drive commands to a car, and the kit car records them in its drives list for the tests to read.
 * VehiclePathFollower instead moves its own point along the segment, and PathVehicleObject reports
 * that point as a world object. The follower obtained through the traffic face is tested in a
 * closed loop, where each tick advances the mover first and then steps the car it drives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ai/PathFollowers.h"
#include "ai/kit/AiDriveRig.h"
#include "app/GameBootstrap.h"
#include "core/Matrix.h"
#include "traffic/TrafficAiFace.h"
#include "traffic/TrafficManagerHost.h"
#include "traffic/WaypointPath.h"
#include "traffic/kit/TrafficKit.h"

namespace {

// A 100-unit path north along +z from the origin.
struct NorthPath {
    WaypointPath path;
    PathSegment segment;
    // The path is built before the segment is set up from it. Its length of 100 keeps the numbers
    // easy: the distance left is 100 - z, and parameter 0.25 lies at z = 25.
    NorthPath() {
        const Vec4 points[2] = {Vec4(0, 0, 0, 1), Vec4(0, 0, 100, 1)};
        path.Build(points, 2);
        segment.InitWaypointPath(&path);
    }
};

TEST(PathFollowerTest, SteersAtThePointAheadWithAClampedSquareLaw) {
    KitTrafficWorld world;
    NorthPath north;
    // The path runs straight ahead of the car, so the aim's bearing is 0 and the error equals the
    // heading. The steer grows as about 7.639 times the error squared: 0.2 gives 7.639 * 0.04 =
    // 0.3056, while 0.5 would give 1.91 and is held at 1.
    struct Case {
        float heading, steer;
    } cases[] = {{0.5f, -1.0f}, {0.2f, -0.30557749f}, {-0.2f, 0.30557749f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        KitTrafficCar car(world.Add(2), Vec4(0, 0, 0, 1), c.heading);
        PathFollower f;
        PathFollower::Options o;
        o.cruise = 15.0f;
        f.Setup(north.segment, &car, o);
        f.Update(1.0f / 60.0f);
        ASSERT_EQ(car.drives.size(), 1u);
        // The error is h minus the aim's bearing; a positive error steers negative.
        EXPECT_NEAR(std::fabs(car.drives[0].values[1]), std::fabs(c.steer), 1e-3f) << c.heading;
        // A cruise of 15 gives a throttle of about 0.4, whatever the heading error.
        EXPECT_NEAR(car.drives[0].values[0], 15.0f * 0.02666677f, 1e-6f);
    }
}

TEST(PathFollowerTest, StopByDistanceBrakesAtTheSpeedsLimit) {
    KitTrafficWorld world;
    NorthPath north;
    // Each pair of rows brackets the braking distance max(5, 2.1 speed - 15). At 20 that is 27, so
    // 27.5 left drives on and 26.5 brakes; at 8 the formula gives 1.8, so the floor of 5 decides.
    struct Case {
        float speed, remaining;
        bool brakes;
    } cases[] = {{20.0f, 27.5f, false}, {20.0f, 26.5f, true}, {8.0f, 5.5f, false}, {8.0f, 4.5f, true}};
    for (const Case& c : cases) {
        KitTrafficCar car(world.Add(2), Vec4(0, 0, 100.0f - c.remaining, 1), 0.0f);
        car.speed = c.speed;
        PathFollower f;
        PathFollower::Options o;
        o.cruise = 20.0f;
        o.stopByDistance = true;
        f.Setup(north.segment, &car, o);
        f.Update(1.0f / 60.0f);
        ASSERT_EQ(car.drives.size(), 1u);
        // Flag 1 is the brake. The update that first brakes also reports arrival and sends zero
        // throttle.
        EXPECT_EQ(car.drives[0].flags, c.brakes ? 1 : 0) << c.speed << " " << c.remaining;
        EXPECT_EQ(f.Arrived(), c.brakes);
        if (c.brakes) {
            EXPECT_EQ(car.drives[0].values[0], 0.0f);
        }
    }
}

TEST(PathFollowerTest, NothingIsSentOffTheSubStepTick) {
    KitTrafficWorld world;
    NorthPath north;
    KitTrafficCar car(world.Add(2), Vec4(0, 0, 0, 1), 0.0f);
    // A non-zero phase puts the car between sub-step ticks, where Update must leave the drive list
    // empty.
    car.model.phase = 0.1f;
    PathFollower f;
    f.Setup(north.segment, &car, PathFollower::Options{});
    f.Update(0.1f);
    EXPECT_TRUE(car.drives.empty());
}

// The follower traffic asks the AI layer for (TrafficAddPathFollower) as the start-up installs
// it: a kit car with kinematic motion is driven along three points and stops at the last.
TEST(PathFollowerTest, TheStartUpsTrafficFollowerDrivesAKitCarAlongItsPoints) {
    GameBootstrap bootstrap;
    // The start-up installs the traffic face, so it must run before the face is asked for.
    bootstrap.Start();
    TrafficAiFace* face = GetTrafficAiFace();
    ASSERT_NE(face, nullptr);
    KitTrafficWorld world;
    KitAiKinematicCar car(world.Add(2), Vec4(0, 0, 0, 1), 0.0f);
    const Vec4 points[3] = {Vec4(0, 0, 0, 1), Vec4(0, 0, 60, 1), Vec4(40, 0, 100, 1)};
    TrafficFollowerArgs args;
    args.vehicle = &car;
    args.cruise = 15.0f;
    args.stopByDistance = true;
    std::unique_ptr<TrafficPathMover> mover(face->MakePathFollower(points, 3, args));
    ASSERT_NE(mover, nullptr);
    float farthestOff = 0.0f, halfway = -1.0f;
    int tick = 0;
    // The limit is 60 simulated seconds at 120 ticks each. The path is 60 + 56.6 units long, about
    // 8 seconds at cruise 15, so a follower that never arrives fails the test instead of hanging
    // it.
    for (; tick < 120 * 60 && !mover->Arrived(); ++tick) {
        mover->Advance(1.0f / 120.0f, 1.0f);
        car.Step(1.0f / 120.0f);
        // Off the path: from the first leg (x = 0) while below z 60, else from the second.
        const float off = car.position.z < 60.0f ? std::fabs(car.position.x)
                                                 : std::fabs((car.position.x - car.position.z + 60.0f) * 0.70710677f);
        // The factor 0.7071 turns the offset from the line x = z - 60 into a perpendicular
        // distance: at (20, 70) the offset is 10 and the distance 7.07.
        farthestOff = std::max(farthestOff, off);
        // Taken once, on the first tick past z 50; -1 marks it as not yet taken. That point is
        // about 0.43 of the whole length.
        if (halfway < 0.0f && car.position.z > 50.0f) halfway = mover->Parameter();
    }
    EXPECT_TRUE(mover->Arrived()) << "after " << tick << " ticks at " << car.position.x << " " << car.position.z;
    EXPECT_GT(car.position.z, 80.0f);
    EXPECT_GT(car.position.x, 20.0f);
    EXPECT_LT(farthestOff, 6.0f);
    EXPECT_GT(halfway, 0.3f);
    EXPECT_LT(halfway, 0.7f);
    mover.reset();
    bootstrap.Stop();
}

TEST(VehiclePathFollowerTest, LinearRampHalvesAtTwentyTwoAndAHalfAndStopsAtFive) {
    NorthPath north;
    struct Case {
        // The ramp rises from 0 at 5 units left to full cruise at 40, so 22.5 left gives 17.5 /
        // 35, half of 10.
        float remaining, speed;
    } cases[] = {{22.5f, 5.0f}, {4.9f, 0.0f}, {60.0f, 10.0f}, {40.0f - 1e-3f, 10.0f}};
    for (const Case& c : cases) {
        VehiclePathFollower f;
        f.Setup(north.segment, 1.0f - c.remaining / 100.0f, 10.0f, true, false);
        // A zero time step works out the speed without moving the vehicle, so the distance left
        // stays as set.
        f.Advance(0.0f);
        EXPECT_NEAR(f.Speed(), c.speed, 1e-3f) << c.remaining;
    }
    // The stop-distance ramp: max(5, 2.1 cruise - 15).
    VehiclePathFollower s;
    s.Setup(north.segment, 0.0f, 20.0f, false, true);
    EXPECT_FLOAT_EQ(s.StopDistance(), 27.0f);
    s.Setup(north.segment, 0.8f, 20.0f, false, true);  // 20 left: (20 - 5) / 22 of cruise
    s.Advance(0.0f);
    EXPECT_NEAR(s.Speed(), 20.0f * 15.0f / 22.0f, 1e-3f);
    s.Setup(north.segment, 1.0f, 20.0f, false, true);
    s.Advance(0.1f);
    EXPECT_EQ(s.Speed(), 0.0f);
}

TEST(VehiclePathFollowerTest, PlacesTheVehicleOnTheFrameAndMovesAtItsSpeed) {
    NorthPath north;
    VehiclePathFollower f;
    f.Setup(north.segment, 0.25f, 12.0f, false, false);
    f.Advance(0.5f);
    // Starts at 0.25 * 100 = 25 and moves 12 * 0.5 = 6 units.
    EXPECT_NEAR(f.Position().z, 31.0f, 1e-4f);
    Mat44 m;
    f.GetMatrix(&m);
    const RoadFrame& fr = f.Frame();
    // The matrix rows are the negated side vector, then up, forward and position, with w = 1 in
    // the last.
    EXPECT_FLOAT_EQ(m.m[0][0], -fr.side.x);
    EXPECT_FLOAT_EQ(m.m[0][2], -fr.side.z);
    EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], f.Position().z);
    EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(f.Velocity().z, 12.0f);
}

TEST(VehiclePathFollowerTest, ThePathVehicleAnswersAsAPositionedObject) {
    NorthPath north;
    VehiclePathFollower f;
    f.Setup(north.segment, 0.25f, 12.0f, false, false);
    f.Advance(0.5f);
    PathVehicleObject o(&f);
    Vec4 p, d, v;
    o.GetPosition(&p);
    o.GetDirection(&d);
    o.GetVelocity(&v);
    EXPECT_EQ(p.z, f.Position().z);
    EXPECT_EQ(d.z, f.Frame().forward.z);
    EXPECT_FLOAT_EQ(v.z, 12.0f * f.Frame().forward.z);
    EXPECT_EQ(o.GetScalarState(), f.Speed());
    EXPECT_NEAR(o.GetHeading(), 0.0f, 1e-5f);
    Mat44 m;
    o.GetMatrix(&m);
    EXPECT_EQ(m.m[3][2], f.Position().z);
    EXPECT_EQ(o.GetRange(), 37.499855f);
    for (float s : {o.GetRadius(), o.GetLength(), o.GetHeight(), o.GetWidth()}) EXPECT_EQ(s, 3.0f);
    // With no follower behind it, the object still answers: a point with w = 1 and speed 0.
    PathVehicleObject none;
    none.GetPosition(&p);
    EXPECT_EQ(p.w, 1.0f);
    EXPECT_EQ(none.GetScalarState(), 0.0f);
}

TEST(FollowHelpers, BoatThrottleAndPulsedBrake) {
    // Below the wanted speed, the throttle is the second argument times 0.0407 times the first,
    // with the first raised to at least 2 so that a standing boat still gets going. Above it the
    // result is full reverse, and at equality zero.
    EXPECT_NEAR(follow::ThrottleToward(0.0f, 10.0f), 10.0f * 0.0407f * 2.0f, 1e-6f);
    EXPECT_NEAR(follow::ThrottleToward(3.0f, 4.0f), 4.0f * 0.0407f * 3.0f, 1e-6f);
    EXPECT_NEAR(follow::ThrottleToward(30.0f, 20.0f), -1.0f, 1e-6f);
    EXPECT_EQ(follow::ThrottleToward(20.0f, 20.0f), 0.0f);
    EXPECT_EQ(follow::PulsedBrake(1.9f, 4.8f), 0.0f);
    EXPECT_EQ(follow::PulsedBrake(2.0f, 4.8f), -1.0f);
}

}  // namespace
