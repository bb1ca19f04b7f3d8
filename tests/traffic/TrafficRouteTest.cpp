#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "core/ScalarMath.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriver.h"
#include "traffic/RoadGeometry.h"
#include "traffic/TrafficRoute.h"
#include "traffic/kit/TrafficKit.h"

namespace {

constexpr float kRouteTol = 1e-5f;

// A 70-unit lane (lane 0) with one connection from it into itself.
std::vector<uint8_t> SeventyRoad() {
    RoadNetWriter w;
    w.AddShape({0, 0, 0}, {{70, 0, 0}});
    const uint32_t curve = w.AddCurve(0, 1);
    const uint32_t section = w.AddSection(curve);
    const uint32_t lane = w.AddLane(w.AddLanePath(curve, -2.0f), section);
    w.AddSectionLane(section, 0, lane);
    w.SetLaneConnections(lane, {uint16_t(w.AddConnection(lane, lane, {75, 0, -2}, {-5, 0, -2}, 0x02))});
    w.SetGrid(-1, -1, 1, 1);
    w.AddSectionToCell(-1, -1, section);
    return w.Build();
}

TEST(TrafficRoute, AppendsRescaleTheMarksAndPopsMapThemBack) {
    TestRoadNet road(SeventyRoad(), true);
    ASSERT_TRUE(road.IsOpen());
    const RoadNet& net = road.Net();
    TrafficRoute route;
    EXPECT_FLOAT_EQ(route.AppendConnection(net, net.Connection(0)), 0.0f);
    EXPECT_FLOAT_EQ(route.Length(), 30.0f);
    EXPECT_NEAR(route.AppendLane(net, net.Lane(0), false), 0.3f, kRouteTol);
    EXPECT_NEAR(route.ConnectionMark(0).end, 0.3f, kRouteTol);
    EXPECT_NEAR(route.LaneMark(0).start, 0.3f, kRouteTol);
    EXPECT_EQ(route.LaneMark(0).end, 1.0f);
    EXPECT_FLOAT_EQ(route.Length(), 100.0f);
    EXPECT_NEAR(route.MapPop(0.5f), 20.0f / 70.0f, kRouteTol);
    route.PopFront();
    EXPECT_EQ(route.Count(), 1u);
    EXPECT_EQ(route.ConnectionCount(), 0u);
    EXPECT_NEAR(route.LaneMark(0).start, 0.0f, kRouteTol);
    EXPECT_NEAR(route.LaneMark(0).end, 1.0f, kRouteTol);
    EXPECT_FLOAT_EQ(route.Length(), 70.0f);
}

TEST(TrafficRoute, TheFullSimulationLaneCountFollowsTheMarksThroughAppendsPopsAndClear) {
    // Lane 0 on a plain curve, lane 1 on a full-simulation one, joined by connection 0.
    RoadNetWriter w;
    w.AddShape({0, 0, 0}, {{70, 0, 0}});
    w.AddShape({100, 0, 0}, {{170, 0, 0}});
    const uint32_t plain = w.AddCurve(0, 1);
    const uint32_t full = w.AddCurve(1, 1, RoadCurve::kFullSimulation);
    const uint32_t plainSection = w.AddSection(plain), fullSection = w.AddSection(full);
    const uint32_t lane0 = w.AddLane(w.AddLanePath(plain, -2.0f), plainSection);
    const uint32_t lane1 = w.AddLane(w.AddLanePath(full, -2.0f), fullSection);
    w.AddSectionLane(plainSection, 0, lane0);
    w.AddSectionLane(fullSection, 0, lane1);
    w.SetLaneConnections(lane0, {uint16_t(w.AddConnection(lane0, lane1, {80, 0, -2}, {90, 0, -2}, 0x02))});
    w.SetGrid(-1, -1, 2, 1);
    w.AddSectionToCell(-1, -1, plainSection);
    w.AddSectionToCell(0, -1, fullSection);
    TestRoadNet road(w.Build(), true);
    ASSERT_TRUE(road.IsOpen());
    const RoadNet& net = road.Net();
    TrafficRoute route;
    auto expectCounted = [&](const char* step) {
        uint32_t marked = 0;
        for (uint32_t i = 0; i < route.LaneCount(); ++i) marked += route.LaneMark(i).fullSimulation;
        EXPECT_EQ(route.FullSimulationLaneCount(), marked) << step;
    };
    route.AppendLane(net, net.Lane(1), false);
    route.AppendLane(net, net.Lane(0), false);
    route.AppendConnection(net, net.Connection(0));
    route.AppendLane(net, net.Lane(1), true);
    expectCounted("appended");
    EXPECT_EQ(route.FullSimulationLaneCount(), 2u);
    while (route.Count() > 0) {
        route.PopFront();
        expectCounted("popped");
    }
    route.AppendLane(net, net.Lane(1), false);
    route.AppendLane(net, net.Lane(0), false);
    route.Clear();
    expectCounted("cleared");
    route.AppendLane(net, net.Lane(1), false);
    EXPECT_EQ(route.FullSimulationLaneCount(), 1u);
}

TEST(TrafficRoute, EmptyAndFullRoutesAnswerNeutrally) {
    TestRoadNet road(SeventyRoad(), true);
    const RoadNet& net = road.Net();
    TrafficRoute route;
    const Vec4 p = route.PositionAt(0.3f);
    EXPECT_EQ(p.x + p.y + p.z + p.w, 0.0f);
    float d = 5.0f;
    Vec4 n;
    EXPECT_EQ(route.NearestParameter(Vec4(1, 0, 0, 1), &d, &n), 0.5f);
    EXPECT_EQ(route.LocalParameterAt(0.3f), 0.5f);
    for (uint32_t i = 0; i < TrafficRoute::kMaxElements; ++i) route.AppendLane(net, net.Lane(0), false);
    const float total = route.Length();
    EXPECT_EQ(route.AppendConnection(net, net.Connection(0)), 1.0f);
    EXPECT_EQ(route.AppendLane(net, net.Lane(0), true), 1.0f);
    EXPECT_EQ(route.Count(), TrafficRoute::kMaxElements);
    EXPECT_EQ(route.LaneCount(), TrafficRoute::kMaxElements);
    EXPECT_EQ(route.ConnectionCount(), 0u);
    EXPECT_EQ(route.Length(), total);
}

struct JunctionCar {
    JunctionCar(KitTrafficWorld& world, int32_t model, const Vec4& at, float heading)
        : car(world.Add(model), at, heading) {
        handle.Attach(&car, false, false, false);
    }
    KitTrafficCar car;
    AiVehicleHandle handle;
};

// The inbound lane of the east arm (lane 1) is driven towards the junction along -x at z = 2.
constexpr float kRouteWest = -kPi / 2;

TEST(TrafficRoute, ASpecialModelStopsBeforeTwoLaneExitsAndTakesTheFourLaneOne) {
    KitTrafficWorld world;
    TestRoadNet road(WriteTrafficJunction(), true);
    ASSERT_TRUE(road.IsOpen());
    JunctionCar east(world, 49, Vec4(30, 0, 2, 1), kRouteWest);
    TrafficDriver fromEast(&east.handle, road.Net().Lane(1), false, true, false);
    fromEast.ChooseRoute(nullptr, nullptr, 0);
    EXPECT_EQ(fromEast.Route().Count(), 1u);
    // From the north arm (lane 3 runs along -z at x = -2) only the east arm has four lanes.
    for (uint32_t seed = 1; seed < 6; ++seed) {
        KitTrafficCar car(world.Add(49), Vec4(-2, 0, 30, 1), kPi);
        AiVehicleHandle handle(seed);
        handle.Attach(&car, false, false, false);
        TrafficDriver fromNorth(&handle, road.Net().Lane(3), false, true, false);
        fromNorth.ChooseRoute(nullptr, nullptr, 0);
        ASSERT_GE(fromNorth.Route().ConnectionCount(), 1u);
        EXPECT_EQ(fromNorth.Route().ConnectionAt(0), road.Net().Connection(5)) << seed;
    }
}

TEST(TrafficRoute, AReservedExitLeavesTheOthersEquallyLikely) {
    KitTrafficWorld world;
    TestRoadNet road(WriteTrafficJunction(), true);
    TrafficAreaService service;
    service.ReserveLane(road.Net().Lane(2));  // the north arm's outbound lane
    std::map<const LaneConnection*, int> chosen;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        KitTrafficCar car(world.Add(2), Vec4(30, 0, 2, 1), kRouteWest);
        AiVehicleHandle handle(seed);
        handle.Attach(&car, false, false, false);
        TrafficDriver driver(&handle, road.Net().Lane(1), false, true, false);
        driver.ChooseRoute(&service, nullptr, 0);
        ASSERT_GE(driver.Route().ConnectionCount(), 1u);
        ++chosen[driver.Route().ConnectionAt(0)];
    }
    EXPECT_EQ(chosen.count(road.Net().Connection(0)), 0u);
    ASSERT_EQ(chosen.size(), 2u);
    const int a = chosen[road.Net().Connection(1)], b = chosen[road.Net().Connection(2)];
    EXPECT_GT(a, 150);
    EXPECT_GT(b, 150);
}

TEST(TrafficRoute, ExcludedLanesStopTheExtensionAndPassedElementsArePopped) {
    KitTrafficWorld world;
    TestRoadNet road(WriteTrafficJunction(), true);
    JunctionCar east(world, 2, Vec4(30, 0, 2, 1), kRouteWest);
    TrafficDriver driver(&east.handle, road.Net().Lane(1), false, true, false);
    const RoadLane* all[3] = {road.Net().Lane(2), road.Net().Lane(4), road.Net().Lane(6)};
    driver.ChooseRoute(nullptr, all, 3);
    EXPECT_EQ(driver.Route().Count(), 1u);
    driver.ChooseRoute(nullptr, nullptr, 0);
    ASSERT_EQ(driver.Route().Count(), 3u);
    const float before = driver.RouteT();
    EXPECT_LT(before, driver.Route().SpanAt(0));
    // Past the first lane the next extension drops it and maps the car's parameter.
    driver.SetRouteT(driver.Route().SpanAt(0) + 0.01f);
    driver.ChooseRoute(nullptr, nullptr, 0);
    EXPECT_EQ(driver.Route().KindAt(0), TrafficRoute::kConnection);
    EXPECT_GE(driver.RouteT(), 0.0f);
}

}  // namespace

namespace {

// Every segment asked, in order, strictly nearer replacing: what the route answers.
float TrafficRouteFullNearest(const TrafficRoute& route, const Vec4& q, float* best, Vec4* at) {
    *best = 3.4028235e38f;
    float u = 0.5f, cumulative = 0.0f;
    for (uint32_t k = 0; k < route.Count(); ++k) {
        float d = 3.4028235e38f;
        Vec4 p(0, 0, 0, 0);
        const float x = route.SegmentAt(k).NearestParameter(q, &d, &p);
        if (d < *best) {
            *best = d;
            u = cumulative + route.SpanAt(k) * x;
            *at = p;
        }
        cumulative += route.SpanAt(k);
    }
    return u;
}

}  // namespace

// The route keeps each connection's end points and skips connections that cannot come nearer:
// the same answers as asking the network and every segment, on routes through each connection.
TEST(TrafficRoute, KeptConnectionEndsAndSkippedSegmentsAnswerAsTheFullWalk) {
    TestRoadNet road(WriteTrafficJunction(), true);
    const RoadNet& net = road.Net();
    int checked = 0;
    for (const LaneConnection& c : net.Connections()) {
        PathSegment s;
        s.InitConnection(net, &c);
        for (float t : {0.0f, 0.3f, 1.0f}) {
            const Vec4 a = s.PositionAt(t), b = c.PositionAt(net, t);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.z, b.z);
            EXPECT_EQ(s.TangentAt(t).x, c.TangentAt(net, t).x);
        }
        EXPECT_EQ(s.EndPosition(1).x, c.EndPosition(net, 1).x);
        TrafficRoute route;
        route.AppendLane(net, c.GetFromLane(net), (c.flags & LaneConnection::kLeaveFromLaneAtEnd) == 0);
        route.AppendConnection(net, &c);
        route.AppendLane(net, c.GetToLane(net), (c.flags & LaneConnection::kEnterToLaneAtEnd) != 0);
        for (float x = -120.0f; x <= 120.0f; x += 7.5f)
            for (float z = -120.0f; z <= 120.0f; z += 7.5f) {
                const Vec4 q(x, 0.5f, z, 1.0f);
                float d = 0.0f, e = 0.0f;
                Vec4 p, r;
                const float u = route.NearestParameter(q, &d, &p);
                const float v = TrafficRouteFullNearest(route, q, &e, &r);
                ASSERT_EQ(u, v) << x << ", " << z;
                ASSERT_EQ(d, e);
                ASSERT_EQ(p.x, r.x);
                ++checked;
            }
    }
    EXPECT_GT(checked, 1000);
}

namespace {

// A winding road of five curves (two bent, climbing shapes each), one lane on each, offset to
// alternating sides with side and vertical steps; lane 0 joins lane 1 by a connection. Lane 4's
// first shape says it is half as long again as its pieces.
std::vector<uint8_t> TrafficRouteWindingRoad() {
    RoadNetWriter w;
    const uint32_t first = w.AddStep(1.5f, 0.4f);
    w.AddStep(-2.0f, -0.25f);
    w.SetGrid(-1, -1, 1, 1);
    for (uint32_t k = 0; k < 5; ++k) {
        const float x = 60.0f * float(k);
        w.AddShape({x, 0, 0}, {{x + 10, 1, 8}, {x + 25, 2, 5}, {x + 30, 1.5f, -3}});
        w.AddShape({x + 30, 1.5f, -3}, {{x + 45, 0, -10}, {x + 60, 0, 0}});
        const uint32_t curve = w.AddCurve(2 * k, 2);
        const uint32_t section = w.AddSection(curve);
        const float side = k % 2 == 0 ? -3.0f : 2.5f;
        const uint32_t lane = w.AddLane(w.AddLanePath(curve, side, 0.3f * float(k), first, 2), section);
        w.AddSectionLane(section, 0, lane);
        w.AddSectionToCell(-1, -1, section);
    }
    w.SetLaneConnections(0, {uint16_t(w.AddConnection(0, 1, {65, 0, 4}, {55, 0, -4},
                                                      LaneConnection::kLeaveFromLaneAtEnd))});
    w.Shape(8).length *= 1.5f;
    return w.Build();
}

}  // namespace

// Lane segments keep a capsule round their polyline and offsets, and the walk skips lanes that
// cannot come nearer: every position lies in the capsule, no lane answers nearer than its bound,
// and the route answers as the full walk, skipping lanes on the way.
TEST(TrafficRoute, BoundedLanesAndSkippedSegmentsAnswerAsTheFullWalk) {
    TestRoadNet road(TrafficRouteWindingRoad(), true);
    ASSERT_TRUE(road.IsOpen());
    const RoadNet& net = road.Net();
    TrafficRoute route;
    route.AppendLane(net, net.Lane(0), false);
    route.AppendConnection(net, net.Connection(0));
    for (uint32_t k = 1; k < 5; ++k) route.AppendLane(net, net.Lane(k), k == 2);
    ASSERT_EQ(route.Count(), 6u);
    for (uint32_t k = 0; k < route.Count(); ++k) {
        const PathSegment& s = route.SegmentAt(k).segment;
        // The inconsistent lengths leave lane 4 without a capsule, so it is always asked.
        EXPECT_EQ(s.boundRadius < 0.0f, k == 5) << k;
        if (s.boundRadius < 0.0f) continue;
        // A lane clamps its parameter to its curve; a connection's bound holds its [0, 1].
        const bool lane = route.KindAt(k) == TrafficRoute::kLane;
        for (float t = lane ? -0.5f : 0.0f; t <= (lane ? 1.5f : 1.0f); t += 0.03125f) {
            ASSERT_LE(SegmentDistance(s.PositionAt(t), s.boundFrom, s.boundAxis), s.boundRadius) << k << " at " << t;
        }
    }
    int skipped = 0, checked = 0;
    for (float y : {0.5f, 9.0f})
        for (float x = -40.0f; x <= 340.0f; x += 9.0f)
            for (float z = -60.0f; z <= 60.0f; z += 9.0f) {
                const Vec4 q(x, y, z, 1.0f);
                float d = 0.0f, e = 0.0f;
                Vec4 p, r;
                const float u = route.NearestParameter(q, &d, &p);
                const float v = TrafficRouteFullNearest(route, q, &e, &r);
                ASSERT_EQ(u, v) << x << ", " << y << ", " << z;
                ASSERT_EQ(d, e);
                ASSERT_EQ(p.x, r.x);
                ASSERT_EQ(p.y, r.y);
                ASSERT_EQ(p.z, r.z);
                // The frame kept with the answer is the frame there, also after another point.
                RoadFrame kept{}, there{};
                bool framed = false;
                ASSERT_EQ(route.NearestWithFrame(q, &d, &p, &kept, &framed), v);
                ASSERT_TRUE(framed);
                ASSERT_TRUE(route.FrameAt(v, &there));
                ASSERT_EQ(std::memcmp(&kept, &there, sizeof(RoadFrame)), 0) << x << ", " << y << ", " << z;
                for (uint32_t k = 0; k < route.Count(); ++k) {
                    float own = 0.0f;
                    Vec4 at;
                    route.SegmentAt(k).NearestParameter(q, &own, &at);
                    const float bound = route.SegmentAt(k).segment.NearestLowerBoundSq(q);
                    ASSERT_LE(bound, own) << k << " from " << x << ", " << y << ", " << z;
                    // Above the final best, above the best so far: a lane the walk did not ask.
                    skipped += route.KindAt(k) == TrafficRoute::kLane && bound > e;
                }
                ++checked;
            }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(skipped, 2 * checked);
    // The kept answer serves the same point only while the route is unchanged: each change
    // (a pop, an append, a reversed append) answers as the full walk of the new route.
    const Vec4 q(100.0f, 0.5f, 3.0f, 1.0f);
    float d = -1.0f, e = -1.0f;
    Vec4 p, r;
    route.NearestParameter(q, &d, &p);
    const float again = route.NearestParameter(q, &e, &r);
    EXPECT_EQ(again, TrafficRouteFullNearest(route, q, &d, &p));
    EXPECT_EQ(e, d);
    for (int change = 0; change < 3; ++change) {
        if (change == 0) route.PopFront();
        if (change == 1) route.AppendLane(net, net.Lane(0), false);
        if (change == 2) route.AppendLane(net, net.Lane(1), true);
        const float u = route.NearestParameter(q, &d, &p);
        EXPECT_EQ(u, TrafficRouteFullNearest(route, q, &e, &r)) << change;
        EXPECT_EQ(d, e) << change;
        EXPECT_EQ(p.x, r.x) << change;
        RoadFrame kept{}, there{};
        bool framed = false;
        EXPECT_EQ(route.NearestWithFrame(q, &d, &p, &kept, &framed), u) << change;
        ASSERT_TRUE(framed && route.FrameAt(u, &there)) << change;
        EXPECT_EQ(std::memcmp(&kept, &there, sizeof(RoadFrame)), 0) << change;
    }
    // An empty route answers 0.5 and leaves the outputs untouched, kept or not.
    route.Clear();
    d = 7.0f;
    EXPECT_EQ(route.NearestParameter(q, &d, &p), 0.5f);
    EXPECT_EQ(route.NearestParameter(q, &d, &p), 0.5f);
    EXPECT_EQ(d, 7.0f);
    RoadFrame untouched{};
    untouched.up.y = 7.0f;
    bool framed = true;
    EXPECT_EQ(route.NearestWithFrame(q, &d, &p, &untouched, &framed), 0.5f);
    EXPECT_FALSE(framed);
    EXPECT_EQ(untouched.up.y, 7.0f);
}
