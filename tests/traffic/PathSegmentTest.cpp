/*
 * Checks that a path segment answers length, position, tangent, frame and nearest-point queries
 * from whichever record it was set up with, and that ranges, waypoint paths and track objects keep
 * to the same conventions. The road tests write a small network, open it as a TestRoadNet and
 * point segments at its records, keeping the network in scope while they query. A parameter runs
 * from 0 to 1 over the segment's own extent, and a nearest-point search returns that parameter and
 * writes a squared distance and a point. A PathSegmentRange wraps a segment and remaps its
 * parameter, optionally backwards. The last tests turn to objects with a position and heading,
 * reached through their base class.
 */
#include <gtest/gtest.h>

#include "core/ScalarMath.h"
#include "dynamics/LoopTrackSystem.h"
#include "dynamics/PathTrackSystem.h"
#include "traffic/PathSegmentRange.h"
#include "traffic/WaypointPath.h"
#include "traffic/kit/RoadNetWriter.h"

namespace {

// Absolute, not relative: near x = 300 neighbouring floats are already about 3e-5 apart, so a much
// smaller tolerance would fail on rounding alone.
constexpr float kTol = 1e-4f;

// Checks w as well, because it tells a position (1) from a direction (0). The checks don't stop at
// the first mismatch, so one failure shows every wrong component.
void ExpectVec(const Vec4& v, float x, float y, float z, float w, const char* what) {
    EXPECT_NEAR(v.x, x, kTol) << what;
    EXPECT_NEAR(v.y, y, kTol) << what;
    EXPECT_NEAR(v.z, z, kTol) << what;
    EXPECT_NEAR(v.w, w, kTol) << what;
}

TEST(PathSegment, EmptyAndConnectionKindsAnswerTheirFixedValues) {
    TestRoadNet road(WriteJunction());
    ASSERT_TRUE(road.IsOpen());
    PathSegment none;
    none.InitNone();
    EXPECT_EQ(none.GetLength(), 0.0f);
    ExpectVec(none.PositionAt(0.5f), 0, 0, 0, 0, "empty position");
    // No squared distance can be -1, so finding it again after the call proves that the empty
    // segment left both outputs alone.
    float d = -1.0f;
    Vec4 p(7, 7, 7, 7);
    EXPECT_EQ(none.NearestParameter(Vec4(1, 2, 3, 1), &d, &p), 0.0f);
    EXPECT_EQ(d, -1.0f);
    ExpectVec(p, 7, 7, 7, 7, "outputs kept");
    PathSegment unknown;
    unknown.kind = 9;
    EXPECT_EQ(unknown.NearestParameter(Vec4(0, 0, 0, 1), &d, &p), 0.0f);
    // Unlike the empty kind, an unknown kind does write the distance, and writes the largest
    // float, so a caller keeping the smallest distance will not prefer it.
    EXPECT_EQ(d, 3.4028235e38f);

    PathSegment c;
    c.InitConnection(road.Net(), road.Net().Connection(1));
    EXPECT_EQ(c.GetLength(), 30.0f);
    EXPECT_FLOAT_EQ(c.GetInverseLength(), 1.0f / 30.0f);
    RoadFrame f;
    ASSERT_TRUE(c.FrameAt(0.5f, &f));
    const Vec4 t = c.TangentAt(0.5f);
    // The side is the tangent turned a quarter turn in the ground plane, (-z, 0, x): a tangent
    // along +x gives a side along +z. The tangent's y plays no part.
    ExpectVec(f.side, -t.z, 0, t.x, 0, "tangent frame side");
}

// The straight road: shape 1 runs 100..200 along x, the curve and its section 0..300, lane
// path 0 the curve shifted to z = -2. Each road kind answers from its own record.
TEST(PathSegment, RoadKindsDispatchToTheirRecords) {
    TestRoadNet road(WriteStraightRoad());
    ASSERT_TRUE(road.IsOpen());
    const RoadNet& net = road.Net();
    struct Case {
        const char* what;
        PathSegment segment;
        float length, startX, endX, z;
    };
    // The segments start out empty in the table and are set up on the line after each entry. Only
    // the lane path is expected off the axis, at z = -2, so answering from its curve instead would
    // show.
    Case cases[4];
    cases[0] = {"shape", {}, 100.0f, 100.0f, 200.0f, 0.0f};
    cases[0].segment.InitShape(net, net.Shape(1));
    cases[1] = {"curve", {}, 300.0f, 0.0f, 300.0f, 0.0f};
    cases[1].segment.InitCurve(net, net.Curve(0));
    cases[2] = {"section", {}, 300.0f, 0.0f, 300.0f, 0.0f};
    cases[2].segment.InitSection(net, net.Section(0));
    cases[3] = {"lane path", {}, 300.0f, 0.0f, 300.0f, -2.0f};
    cases[3].segment.InitLanePath(net, net.GetLanePath(0));
    for (const Case& c : cases) {
        const PathSegment& s = c.segment;
        EXPECT_FLOAT_EQ(s.GetLength(), c.length) << c.what;
        EXPECT_FLOAT_EQ(s.GetInverseLength(), 1.0f / c.length) << c.what;
        // All four midpoints fall at x = 150, since the shape's 100..200 is centred in 0..300. It
        // is the end positions and the 0.75 point below that tell the shape from the longer kinds.
        const float midX = 0.5f * (c.startX + c.endX);
        ExpectVec(s.PositionAt(0.5f), midX, 0, c.z, 1, c.what);
        ExpectVec(s.TangentAt(0.25f), 1, 0, 0, 0, c.what);
        ExpectVec(s.EndPosition(0), c.startX, 0, c.z, 1, c.what);
        ExpectVec(s.EndPosition(1), c.endX, 0, c.z, 1, c.what);
        ExpectVec(s.EndDirection(1), 1, 0, 0, 0, c.what);
        RoadFrame f;
        ASSERT_TRUE(s.EndFrame(0, &f)) << c.what;
        ExpectVec(f.forward, 1, 0, 0, 0, c.what);
        ASSERT_TRUE(s.FrameAt(0.5f, &f)) << c.what;
        ExpectVec(f.forward, 1, 0, 0, 0, c.what);
        float d = -1.0f;
        Vec4 p;
        // For the shape this is 100 + 0.75 * 100 = 175, for the others 0.75 * 300 = 225. The query
        // stands 3 to the side of it, so the expected distance is 3 squared, 9.
        const float at = c.startX + 0.75f * (c.endX - c.startX);
        EXPECT_NEAR(s.NearestParameter(Vec4(at, 0, c.z + 3.0f, 1), &d, &p), 0.75f, kTol) << c.what;
        EXPECT_NEAR(d, 9.0f, 1e-3f) << c.what;
        ExpectVec(p, at, 0, c.z, 1, c.what);

        // A reversed whole range of the same segment swaps its ends.
        PathSegmentRange r;
        r.Set(s, true, 0.0f, 1.0f, 1.0f);
        ExpectVec(r.EndPosition(0), c.endX, 0, c.z, 1, c.what);
        ExpectVec(r.EndDirection(0), -1, 0, 0, 0, c.what);
    }

    // A kind beyond the eight answers nothing, and the largest distance.
    PathSegment beyond;
    // Setting up a valid curve first means that only the kind is out of range, so the empty
    // answers below come from the kind and not from a missing record.
    beyond.InitCurve(net, net.Curve(0));
    beyond.kind = 8;
    EXPECT_EQ(beyond.GetLength(), 0.0f);
    ExpectVec(beyond.PositionAt(0.5f), 0, 0, 0, 0, "kind 8 position");
    float d = 0.0f;
    Vec4 p;
    EXPECT_EQ(beyond.NearestParameter(Vec4(10, 0, 0, 1), &d, &p), 0.0f);
    EXPECT_EQ(d, 3.4028235e38f);
    RoadFrame f;
    EXPECT_FALSE(beyond.FrameAt(0.5f, &f));
}

// A reversed range reads its segment at 1 - x, so its 0.75 is the lane's 0.25 and the two frames
// compared here belong to the same point. Forward and side are both negated while up stays, which
// is a half turn about up and keeps the frame's handedness.
TEST(PathSegmentRange, ReversedAndPartialRangesMapTheirParameter) {
    TestRoadNet road(WriteStraightRoad());
    ASSERT_TRUE(road.IsOpen());
    PathSegment lane;
    lane.InitLane(road.Net(), road.Net().Lane(0));
    PathSegmentRange forward, reversed;
    forward.Set(lane, false, 0.0f, 1.0f, 1.0f);
    reversed.Set(lane, true, 0.0f, 1.0f, 1.0f);
    ExpectVec(reversed.EndPosition(0), 300, 0, -2, 1, "reversed start is the far end");
    ExpectVec(reversed.EndPosition(1), 0, 0, -2, 1, "reversed end is the near end");
    ExpectVec(reversed.EndDirection(0), -1, 0, 0, 0, "reversed start direction");
    RoadFrame a, b;
    ASSERT_TRUE(forward.FrameAt(0.25f, &a));
    ASSERT_TRUE(reversed.FrameAt(0.75f, &b));
    ExpectVec(b.forward, -a.forward.x, -a.forward.y, -a.forward.z, -a.forward.w, "forward negated");
    ExpectVec(b.side, -a.side.x, -a.side.y, -a.side.z, -a.side.w, "side negated");
    ExpectVec(b.up, a.up.x, a.up.y, a.up.z, a.up.w, "up kept");
    float d = 0.0f;
    Vec4 p;
    // x = 75 is the lane's t = 75 / 300 = 0.25, which the reversed range reports as 1 - 0.25 =
    // 0.75.
    EXPECT_NEAR(reversed.NearestParameter(Vec4(75, 0, -2, 1), &d, &p), 0.75f, kTol);

    PathSegmentRange half;
    // The numbers are the start, the span and the reciprocal of the span, which the caller has to
    // keep consistent: 2 = 1 / 0.5. x then maps to t = 0.5 + 0.5 * x, and back by (t - 0.5) * 2,
    // so the point at x = 225, t = 0.75, answers 0.5 below.
    half.Set(lane, false, 0.5f, 0.5f, 2.0f);
    ExpectVec(half.PositionAt(0.0f), 150, 0, -2, 1, "x 0 at t 0.5");
    ExpectVec(half.PositionAt(1.0f), 300, 0, -2, 1, "x 1 at t 1");
    EXPECT_FLOAT_EQ(half.GetLength(), 150.0f);
    EXPECT_NEAR(half.NearestParameter(Vec4(225, 0, -2, 1), &d, &p), 0.5f, kTol);
}

// The points are one unit apart, so n of them span a length of n - 1.
std::vector<Vec4> Line(int n) {
    std::vector<Vec4> points;
    for (int i = 0; i < n; ++i) points.push_back(Vec4(float(i), 0, 0, 1));
    return points;
}

TEST(WaypointPath, BuildsFromAtMost33PointsKeepingTheLast) {
    WaypointPath one;
    const Vec4 single(3, 4, 5, 1);
    // A single point makes no segment and has no length to divide by, so every parameter, even
    // outside 0..1, has to answer the point itself.
    one.Build(&single, 1);
    EXPECT_EQ(one.SegmentCount(), 0u);
    for (float t : {-1.0f, 0.0f, 0.5f, 2.0f}) ExpectVec(one.PositionAt(t), 3, 4, 5, 1, "one point everywhere");

    // The first 39 points end at x = 38 and the 40th lies far off at 100, so a path that simply
    // stopped at its 33rd point would end visibly elsewhere.
    std::vector<Vec4> forty = Line(39);
    forty.push_back(Vec4(100, 0, 0, 1));
    WaypointPath path;
    path.Build(forty.data(), 40);
    EXPECT_EQ(path.SegmentCount(), 32u);
    EXPECT_FLOAT_EQ(path.Length(), 32.0f);
    ExpectVec(path.EndPosition(1), 100, 0, 0, 1, "the 40th point is last");
    // Packed input has three floats per point and no w; the expected end still has w = 1, so the
    // build has to supply it.
    std::vector<float> xyz;
    for (const Vec4& v : forty) xyz.insert(xyz.end(), {v.x, v.y, v.z});
    WaypointPath packed;
    packed.BuildFromXyz(xyz.data(), 40);
    EXPECT_EQ(packed.SegmentCount(), 32u);
    ExpectVec(packed.EndPosition(1), 100, 0, 0, 1, "packed: the 40th point is last");

    std::vector<Vec4> five = Line(5);
    WaypointPath line;
    line.Build(five.data(), 5);
    // The line is 4 long, so t = 1.5 gives x = 6 and t = -0.25 gives x = -1: a waypoint path runs
    // on past its ends instead of clamping.
    ExpectVec(line.PositionAt(1.5f), 6, 0, 0, 1, "t 1.5 extrapolates half the total");
    ExpectVec(line.PositionAt(-0.25f), -1, 0, 0, 1, "before the start");
    float d = 0.0f;
    Vec4 p;
    EXPECT_NEAR(line.NearestParameter(Vec4(2.5f, 1, 0, 1), &d, &p), 0.625f, kTol);
    EXPECT_NEAR(d, 1.0f, kTol);
}

TEST(WaypointPath, ARebuildFromCoincidentPointsClearsTheReciprocal) {
    std::vector<Vec4> five = Line(5);
    WaypointPath path;
    path.Build(five.data(), 5);
    EXPECT_FLOAT_EQ(path.InverseLength(), 0.25f);
    const Vec4 same[3] = {Vec4(1, 1, 1, 1), Vec4(1, 1, 1, 1), Vec4(1, 1, 1, 1)};
    path.Build(same, 3);
    // The earlier build left a reciprocal of 1 / 4. With a length of 0 it has to become 0, neither
    // staying at 0.25 nor turning infinite, and the position must not become NaN through 0 / 0.
    EXPECT_EQ(path.Length(), 0.0f);
    EXPECT_EQ(path.InverseLength(), 0.0f);
    const Vec4 p = path.PositionAt(0.5f);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    PathSegment s;
    s.InitWaypointPath(&path);
    EXPECT_EQ(s.GetLength(), 0.0f);
    EXPECT_EQ(s.GetInverseLength(), 0.0f);
}

// Implements only one of the two defaults.
struct OnlyDirection : AiPositionedObject {
    void GetPosition(Vec4* out) override { *out = Vec4(0, 0, 0, 1); }
    void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    // Deliberately not of unit length: the heading depends only on the ratio of x to z, here 45
    // degrees.
    void GetDirection(Vec4* out) override { *out = Vec4(1, 0, 1, 0); }
};
// The mirror case, leaving the direction to the base class. Since each default is worked out from
// the other's virtual method, a type that overrides neither would have them call each other
// without end.
struct OnlyHeading : AiPositionedObject {
    void GetPosition(Vec4* out) override { *out = Vec4(0, 0, 0, 1); }
    void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    float GetHeading() override { return 0.5f; }
};

TEST(PositionedObject, HeadingAndDirectionDefaultToEachOther) {
    OnlyDirection a;
    EXPECT_FLOAT_EQ(a.GetHeading(), Atan2Approx(1.0f, 1.0f));
    OnlyHeading b;
    Vec4 d;
    b.GetDirection(&d);
    // Heading 0 faces +z and grows towards +x, so the direction is (sin, 0, cos). The expected
    // values use the same approximations as the engine code, to keep their error out of the
    // comparison.
    ExpectVec(d, SinApprox(0.5f), 0, CosApprox(0.5f), 0, "direction from heading");
    Vec4 aim;
    b.GetAimPosition(&aim, 0);
    ExpectVec(aim, 0, 0, 0, 1, "aim defaults to the position");
}

TEST(PositionedObject, TrackCarsAndShuttlesArePositionedObjects) {
    LoopTrackCar car;
    car.position = Vec4(5, 1, 7, 1);
    car.speed = 3.0f;
    PathTrackShuttle shuttle;
    shuttle.position = Vec4(1, 2, 3, 1);
    // Only the pointer's value matters: the test compares it further down and never reads a
    // vehicle through it.
    VehicleEntityBase* fakeVehicle = reinterpret_cast<VehicleEntityBase*>(&shuttle);
    shuttle.vehicle = fakeVehicle;
    // Both types are queried through base pointers, so it is their virtual overrides that answer.
    PositionedObject* objects[2] = {&car, &shuttle};
    for (PositionedObject* o : objects) {
        Mat44 m;
        o->GetMatrix(&m);
        Vec4 p;
        o->GetPosition(&p);
        // Row 3 of the matrix holds the translation and rows 0 to 2 the axes, so an object that
        // does not turn has identity rows above its position.
        ExpectVec(m.Row(3), p.x, p.y, p.z, 1, "translation is the position");
        ExpectVec(m.Row(0), 1, 0, 0, 0, "identity rotation");
        EXPECT_EQ(o->GetHeading(), 0.0f);
        Vec4 d;
        o->GetDirection(&d);
        ExpectVec(d, 0, 0, 1, 0, "direction");
        for (float v : {o->GetRange(), o->GetRadius(), o->GetLength(), o->GetHeight(), o->GetWidth()})
            EXPECT_EQ(v, 10.0f);
    }
    EXPECT_EQ(car.GetScalarState(), 3.0f);
    // A loop car has no vehicle to offer and answers null, while the shuttle hands back the one
    // stored in it.
    EXPECT_EQ(static_cast<PositionedObject&>(car).GetVehicle(), nullptr);
    EXPECT_EQ(static_cast<PositionedObject&>(shuttle).GetVehicle(), fakeVehicle);
}

}  // namespace
