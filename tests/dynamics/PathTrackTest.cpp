#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Factory.h"
#include "dynamics/PathTrackSystem.h"
#include "dynamics/kit/TrackKit.h"
#include "physics/PhysBody.h"

namespace {

constexpr float kPathTrackTick = 1.0f / 120.0f;

class PathTrackTest : public ::testing::Test {
protected:
    PathTrackTest() : network(KitPathRoads()), roads(network.writer.Build()) {
        for (int i = 0; i < 7; ++i) objects[i] = (i == 3 || i == 4) ? roads.Connection(network.lanes[i]) : roads.Lane(network.lanes[i]);
    }
    void TearDown() override { DestroyPathTrackSystem(); }
    PathTrackSystem* Create() {
        system = CreatePathTrackSystem(objects, 150.0f, 200.0f);
        return system;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) UpdatePathTrack(kPathTrackTick);
    }

    KitWorld world{KitCapacities(), Vec4(0, 0, 0, 0)};
    KitProximity proximity;
    KitPathNetwork network;
    KitTrackRoads roads;
    KitTrackVehicles vehicles{world.world};
    const void* objects[7] = {};
    PathTrackSystem* system = nullptr;
};

void ExpectPoint(const Vec4& p, float x, float y, float z, float eps = 1e-3f) {
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

}  // namespace

TEST_F(PathTrackTest, BuildingPaths) {
    ASSERT_TRUE(roads.net_.IsOpen());
    TrackRoads* r = &roads.roads;
    // A: two lanes by successor, a junction connection, a last lane.
    PathTrackPath a;
    ASSERT_TRUE(BuildPath(r, objects[0], &a));
    ASSERT_EQ(a.count, 4);
    EXPECT_EQ(a.ranges[2].kind, TrackRange::kConnection);
    EXPECT_NEAR(a.length, 100 + 100 + 30 + 90, 1e-3f);
    EXPECT_FLOAT_EQ(a.shares[2], 30.0f / a.length);
    EXPECT_FLOAT_EQ(a.scaledInverse[0], a.length / 100.0f);
    // Via: L3, second connection, L2, first connection, L (all reversed), X, then M onwards.
    PathTrackPath via;
    ASSERT_TRUE(BuildPathVia(r, objects[1], objects[3], objects[5], &via));
    ASSERT_EQ(via.count, 8);
    const int kinds[8] = {4, 5, 4, 5, 4, 5, 4, 4};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(via.ranges[i].kind, kinds[i]) << i;
        EXPECT_EQ(via.ranges[i].reversed, i < 5 ? 1 : 0) << i;
    }
    EXPECT_EQ(via.ranges[4].object, objects[1]);
    EXPECT_EQ(via.ranges[5].object, objects[3]);
    EXPECT_EQ(via.ranges[6].object, objects[5]);
    // The path starts at the far end of L3 (300, 0, 100), going back.
    ExpectPoint(via.PositionAt(r, 0.0f), 300, 0, 100);
    // A lane with no single junction connection is not accepted for a via path.
    EXPECT_FALSE(BuildPathVia(r, objects[0], objects[3], objects[5], nullptr));
    EXPECT_FALSE(BuildPathVia(r, objects[5], objects[3], objects[5], nullptr));
    // A chain coming back on itself fails (it looped for ever).
    EXPECT_FALSE(BuildPath(r, roads.Lane(network.cycleLane), nullptr));
    // 60 lanes: the path keeps its first 52.
    PathTrackPath chain;
    EXPECT_TRUE(BuildPath(r, roads.Lane(network.longChain), &chain));
    EXPECT_EQ(chain.count, 52);
    EXPECT_NEAR(chain.length, 520.0f, 1e-2f);
}

TEST_F(PathTrackTest, PositionsAlongThePathAndBeyondItsEnds) {
    PathTrackPath a;
    TrackRoads* r = &roads.roads;
    ASSERT_TRUE(BuildPath(r, objects[0], &a));
    const float L = a.length;
    ExpectPoint(a.PositionAt(r, 50.0f / L), 50, 0, 0);
    ExpectPoint(a.PositionAt(r, 150.0f / L), 150, 0, 0);
    ExpectPoint(a.PositionAt(r, 1.0f), 300, 0, 0);
    // Overshoot extrapolates along the end directions.
    ExpectPoint(a.PositionAt(r, -0.1f), -0.1f * L, 0, 0, 1e-2f);
    ExpectPoint(a.PositionAt(r, 1.1f), 300 + 0.1f * L, 0, 0, 1e-2f);
    PathTrackPath empty;
    const Vec4 none = empty.PositionAt(r, 0.5f);
    EXPECT_EQ(none.x + none.y + none.z + none.w, 0.0f);
}

TEST_F(PathTrackTest, CanBuildNeedsEveryObjectModel86AndBothPairings) {
    EXPECT_TRUE(CanBuildPathTrack(objects));
    for (int i = 0; i < 7; ++i) {
        const void* kept = objects[i];
        objects[i] = nullptr;
        EXPECT_FALSE(CanBuildPathTrack(objects)) << i;
        objects[i] = kept;
    }
    vehicles.loaded = {49};
    EXPECT_FALSE(CanBuildPathTrack(objects));
    vehicles.loaded = {86};
    // A cyclic chain after D.
    objects[5] = roads.Lane(network.cycleLane);
    EXPECT_FALSE(CanBuildPathTrack(objects));
}

TEST_F(PathTrackTest, ShuttlesStartAtTheirStops) {
    ASSERT_NE(Create(), nullptr);
    const PathTrackShuttle& s1 = system->shuttles[0];
    const PathTrackShuttle& s2 = system->shuttles[1];
    const PathTrackShuttle& s3 = system->shuttles[2];
    EXPECT_EQ(s1.stopCount, 2);
    EXPECT_FLOAT_EQ(s1.span, 10.0f / 320.0f);
    EXPECT_EQ(s1.fraction, s1.span);
    EXPECT_FLOAT_EQ(s1.stops[1].fraction, 1.0f - s1.span);
    EXPECT_EQ(s1.nextStop, 1);
    EXPECT_EQ(s2.fraction, 0.005f);
    EXPECT_EQ(s2.direction, 0);
    EXPECT_EQ(s2.nextStop, 1);
    EXPECT_EQ(s2.stops[1].fraction, 0.123f);
    EXPECT_EQ(s3.fraction, 0.997f);
    EXPECT_EQ(s3.direction, 1);
    EXPECT_EQ(s3.nextStop, 5);
    EXPECT_EQ(s3.stops[5].fraction, 0.4895f);
    EXPECT_EQ(s3.stops[6].kind, 1);
    EXPECT_EQ(s3.stops[3].kind, 0);
    EXPECT_EQ(s2.rideHeight, 0.5f);
    EXPECT_EQ(proximity.registry->EntryCount(), 3);
    // Shuttle 2 goes through C, shuttle 3 through B.
    EXPECT_EQ(s2.path.ranges[4].object, objects[2]);
    EXPECT_EQ(s3.path.ranges[4].object, objects[1]);
}

TEST_F(PathTrackTest, ArrivingAtATerminusDwellsAndReverses) {
    Create();
    PathTrackShuttle& s = system->shuttles[1];
    s.fraction = 0.9969f;
    s.nextStop = 6;
    s.speed = 10.0f;
    Ticks(1);  // moves on to 0.997 or beyond (speed falls near the stop)
    while (s.dwell <= 0.0f) Ticks(60);
    EXPECT_GE(s.fraction, 0.997f);
    EXPECT_EQ(s.speed, 0.0f);
    EXPECT_EQ(s.dwell, 10.0f);
    EXPECT_EQ(s.direction, 1);
    EXPECT_EQ(s.nextStop, 5);
    // Ten seconds later it leaves backwards.
    const float at = s.fraction;
    Ticks(20 * 60);
    EXPECT_EQ(s.fraction, at);
    Ticks(2 * 60);
    EXPECT_LT(s.fraction, at);
    // A station stops it too, and the index moves on in its direction.
    s.fraction = 0.4896f;
    s.dwell = 0.0f;
    s.speed = 1.0f;
    while (s.dwell <= 0.0f) Ticks(60);
    EXPECT_EQ(s.direction, 1);
    EXPECT_EQ(s.nextStop, 4);
}

TEST_F(PathTrackTest, SpeedRisesToTenAndFallsToOneBeforeAStop) {
    Create();
    // Shuttle 2's first station lies 0.118 x 570 = 67 units on: creeping at the floor.
    PathTrackShuttle& s2 = system->shuttles[1];
    EXPECT_NEAR(s2.path.length, 570.0f, 1e-2f);
    // Shuttle 1 has 300 units between its termini.
    PathTrackShuttle& s1 = system->shuttles[0];
    float top1 = 0.0f, top2 = 0.0f, last1 = 0.0f;
    for (int i = 0; i < 400 && s1.dwell <= 0.0f; ++i) {
        last1 = s1.speed;
        Ticks(60);
        top1 = std::fmax(top1, s1.speed);
        if (s2.nextStop == 1) top2 = std::fmax(top2, s2.speed);
    }
    EXPECT_EQ(top1, 10.0f);
    EXPECT_EQ(last1, 1.0f);
    EXPECT_EQ(top2, 1.0f);
    EXPECT_EQ(s1.direction, 1);
    EXPECT_EQ(s1.nextStop, 0);
}

TEST_F(PathTrackTest, VehiclesJoinTheCollisionRegistryAndRunBackwardsOnTheReturn) {
    Create();
    PathTrackShuttle& s = system->shuttles[2];
    Ticks(1);
    vehicles.refusals = 1;
    system->OnEnter(&s);
    EXPECT_EQ(s.vehicle, nullptr);
    system->OnEnter(&s);
    ASSERT_NE(s.vehicle, nullptr);
    EXPECT_EQ(vehicles.log, (std::vector<std::string>{"refuse 86", "create 86", "collision+"}));
    EXPECT_EQ(vehicles.inCollisionRegistry.count(s.vehicle), 1u);
    PhysBody* body = s.model->GetPhysBody();
    EXPECT_EQ(PhysBody::GetState(body), kPhysFrozen);
    s.speed = 4.0f;
    s.nextStop = 5;
    Ticks(1);
    // Shuttle 3 at 0.997 going back: the vehicle faces increasing fraction, its velocity the other way.
    Vec4 v;
    PhysBody::GetLinearVelocity(body, &v);
    const Mat44* m = PhysBody::GetMatrix(body);
    const float along = v.x * m->m[2][0] + v.y * m->m[2][1] + v.z * m->m[2][2];
    EXPECT_NEAR(along, -s.speed, 1e-3f);
    EXPECT_NEAR(PhysBody::GetPosition(body)->y, 0.5f, 1e-3f);
    EXPECT_EQ(s.model->GetScalarState(), s.speed);
    system->OnLeave(&s);
    EXPECT_EQ(s.vehicle, nullptr);
    EXPECT_EQ(vehicles.log, (std::vector<std::string>{"refuse 86", "create 86", "collision+", "collision-", "remove"}));
    EXPECT_TRUE(vehicles.inCollisionRegistry.empty());
    // Reset and destruction hand every vehicle back.
    system->OnEnter(&system->shuttles[0]);
    ResetPathTrack();
    EXPECT_TRUE(vehicles.live.empty());
    EXPECT_EQ(system->shuttles[2].fraction, 0.997f);
    system->OnEnter(&system->shuttles[1]);
    DestroyPathTrackSystem();
    EXPECT_TRUE(vehicles.live.empty());
    EXPECT_EQ(proximity.registry->EntryCount(), 0);
}
