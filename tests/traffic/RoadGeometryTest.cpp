/*
 * Pins down the geometry of the road records with small networks whose answers can be worked out
 * by hand. A curve is a run of shapes, a shape a run of straight pieces, and lane paths, lanes and
 * sections take their positions from a curve, with lane paths adding a sideways and a vertical
 * offset. Connections are cubics between two lane ends. Each test fills a RoadNetWriter or uses a
 * ready-made network, opens the result as a TestRoadNet and queries its records, passing the
 * network to each call because the records refer to one another through it.
 */
#include <gtest/gtest.h>

#include "traffic/RoadGeometry.h"
#include "traffic/kit/RoadNetWriter.h"

namespace {

// Used for coordinates and parameters; squared distances below get looser bounds, because squaring
// enlarges the rounding error.
constexpr float kGeometryTol = 1e-4f;

// w is compared too: 1 for a point, 0 for a direction or tangent, and the piece length for the
// result of DirectionAt.
void ExpectNear(const Vec4& v, float x, float y, float z, float w, const char* what) {
    EXPECT_NEAR(v.x, x, kGeometryTol) << what;
    EXPECT_NEAR(v.y, y, kGeometryTol) << what;
    EXPECT_NEAR(v.z, z, kGeometryTol) << what;
    EXPECT_NEAR(v.w, w, kGeometryTol) << what;
}

// One straight curve along +x made of shapes of the given lengths and kinds.
RoadNetWriter CurveWriter(const std::vector<float>& lengths, const std::vector<uint32_t>& kinds) {
    // Each shape starts where the previous one ended, which keeps the curve unbroken. kinds is
    // indexed alongside lengths and needs at least as many entries.
    RoadNetWriter w;
    float x = 0.0f;
    for (size_t i = 0; i < lengths.size(); ++i) {
        w.AddShape({x, 0, 0}, {{x + lengths[i], 0, 0}}, kinds[i]);
        x += lengths[i];
    }
    // Takes the shapes from index 0 on, so shapes a caller adds later stay outside this curve and
    // start at index lengths.size().
    w.AddCurve(0, uint32_t(lengths.size()));
    return w;
}

TEST(RoadGeometry, CurvePositionsClampWhileShapesExtrapolate) {
    TestRoadNet road(WriteStraightRoad());
    ASSERT_TRUE(road.IsOpen());
    const RoadNet& net = road.Net();
    const RoadCurve& curve = *net.Curve(0);
    struct Row {
        float t, x;
    } rows[] = {{-0.5f, 0}, {0, 0}, {1.0f / 6.0f, 50}, {0.5f, 150}, {0.75f, 225}, {1, 300}, {1.5f, 300}};
    // The curve is 300 long, so t = 1/6 is x = 50. Parameters of -0.5 and 1.5 stop at its ends.
    for (const Row& r : rows) ExpectNear(curve.PositionAt(net, r.t), r.x, 0, 0, 1, "curve position");
    // A shape runs on along its first or last piece: -0.1 of 100 gives x = -10, and 1.2 on the
    // last shape gives 200 + 120 = 320.
    ExpectNear(net.Shape(0)->PositionAt(net, -0.1f), -10, 0, 0, 1, "before the first piece");
    ExpectNear(net.Shape(2)->PositionAt(net, 1.2f), 320, 0, 0, 1, "past the last piece");
    ExpectNear(net.Shape(1)->PositionAt(net, 0.75f), 175, 0, 0, 1, "second piece");
    ExpectNear(curve.EndPosition(net, 1), 300, 0, 0, 1, "end");

    // t = 1 belongs to the last shape, with a local parameter of 1, and not to an index one past
    // it. In the same way PieceIndexAt stays on the last piece for a parameter of 2.
    EXPECT_EQ(curve.ShapeIndexAt(net, 1.0f), 2u);
    EXPECT_EQ(curve.ShapeIndexAt(net, 0.5f), 1u);
    EXPECT_EQ(curve.ShapeIndexAt(net, -1.0f), 0u);
    EXPECT_EQ(curve.LocalParameterAt(net, 0.0f), 0.0f);
    EXPECT_NEAR(curve.LocalParameterAt(net, 0.5f), 0.5f, kGeometryTol);
    EXPECT_EQ(curve.LocalParameterAt(net, 1.0f), 1.0f);
    EXPECT_EQ(curve.PieceIndexAt(net, 1, 0.75f), 1u);
    EXPECT_EQ(curve.PieceIndexAt(net, 1, 2.0f), 1u);
    // Shape 1 has two pieces of 50, so 0.75 of the shape lies at (0.75 - 0.5) / 0.5 = 0.5 of the
    // second.
    EXPECT_NEAR(curve.PieceLocalParameterAt(net, 1, 0.75f), 0.5f, kGeometryTol);
    EXPECT_FLOAT_EQ(curve.PieceLength(net, 1, 1), 50.0f);
    EXPECT_EQ(curve.PieceCount(net, 1), 2u);
    // The curve's shapes are 0 to 2; an index past them answers no pieces.
    EXPECT_EQ(curve.PieceCount(net, 3), 0u);
    // The piece length rides in the fourth component of a direction, not of a tangent.
    ExpectNear(curve.DirectionAt(net, 0.6f), 1, 0, 0, 50, "direction");
    // t = 0.9 is x = 270, in the last shape with its single piece of 100, while t = 0.6 above is x
    // = 180, in a piece of 50.
    ExpectNear(curve.DirectionAt(net, 0.9f), 1, 0, 0, 100, "direction of the last shape");
    ExpectNear(curve.TangentAt(net, 0.9f), 1, 0, 0, 0, "tangent");
    ExpectNear(curve.SideAt(net, 0.2f), 0, 0, 1, 0, "side");
    ExpectNear(curve.EndTangent(net, 0), 1, 0, 0, 0, "end tangent");
}

TEST(RoadGeometry, FramesOfASlopedDirection) {
    // The side is the direction's horizontal part turned a quarter turn and is not normalised, so
    // on a slope it is shorter than 1. Up is side cross forward, (-0.6 * 0.8, 0.6 * 0.6, 0) =
    // (-0.48, 0.36, 0), and shrinks with it.
    const RoadFrame f = FrameOf(Vec4(0.6f, 0.8f, 0.0f, 0.0f));
    ExpectNear(f.forward, 0.6f, 0.8f, 0, 0, "forward");
    ExpectNear(f.side, 0, 0, 0.6f, 0, "side");
    ExpectNear(f.up, -0.48f, 0.36f, 0, 0, "up");
    // Three direction components and a length: half of 4 along +z takes z from 3 to 5.
    RoadShapePiece piece{0, 0, 1, 4};
    ExpectNear(PointAlongDirection(Vec4(1, 2, 3, 1), piece, 0.5f), 1, 2, 5, 1, "point along");
}

TEST(RoadGeometry, LaneOffsetsFollowTheStepsAlongTheCurve) {
    // Two shapes of 100 give each two-step lane path one step per shape. A step holds a sideways
    // and a vertical change, which is spread evenly over its stretch and added to what came
    // before.
    RoadNetWriter w = CurveWriter({100, 100}, {0, 0});
    w.AddStep(1, 0);
    w.AddStep(1, 0);
    w.AddStep(0, 2);
    w.AddStep(0, -1);
    const uint32_t widening = w.AddLanePath(0, 2.0f, 0.0f, 0, 2);
    // Starts at height 0.5 and uses steps 2 and 3, +2 and then -1: 0.5, 2.5, 1.5 at the joins, and
    // halfway through the second step 2.5 - 0.5 = 2.0.
    const uint32_t rising = w.AddLanePath(0, -3.0f, 0.5f, 2, 2);
    const uint32_t constant = w.AddLanePath(0, 1.5f, 0.25f);
    TestRoadNet road(w.Build());
    ASSERT_TRUE(road.IsOpen());
    const RoadNet& net = road.Net();
    // The side of +x is +z, so a lane's z is its lateral offset and its y the vertical one.
    struct Row {
        float t, widenZ, riseY;
    } rows[] = {{0, 2, 0.5f}, {0.25f, 2.5f, 1.5f}, {0.5f, 3, 2.5f}, {0.75f, 3.5f, 2.0f}, {1, 4, 1.5f}};
    for (const Row& r : rows) {
        ExpectNear(net.GetLanePath(widening)->PositionAt(net, r.t), 200 * r.t, 0, r.widenZ, 1, "widening lane");
        ExpectNear(net.GetLanePath(rising)->PositionAt(net, r.t), 200 * r.t, r.riseY, -3, 1, "rising lane");
        ExpectNear(net.GetLanePath(constant)->PositionAt(net, r.t), 200 * r.t, 0.25f, 1.5f, 1, "constant lane");
    }
    ExpectNear(net.GetLanePath(widening)->EndPosition(net, 1), 200, 0, 4, 1, "lane end");
    // The length is the curve's own, 200, and leaves out the slight extra distance of drifting
    // sideways.
    EXPECT_FLOAT_EQ(net.GetLanePath(widening)->CurveLength(net), 200.0f);
    // The foot is found on the curve and then shifted by the lane's offset there: x = 50 is t =
    // 0.25 with an offset of 2.5, leaving 9 - 2.5 = 6.5. A true perpendicular to the slanting lane
    // would land near x = 50.07 instead.
    const RoadNearest n = net.GetLanePath(widening)->NearestPoint(net, Vec4(50, 0, 9, 1));
    EXPECT_NEAR(n.t, 0.25f, kGeometryTol);
    ExpectNear(n.point, 50, 0, 2.5f, 1, "nearest lane point");
    EXPECT_NEAR(n.distanceSq, 6.5f * 6.5f, 1e-3f);
}

TEST(RoadGeometry, NearestPointsOnAShape) {
    RoadNetWriter w;
    w.AddShape({0, 0, 0}, {{10, 0, 0}, {10, 0, 10}});  // bent: +x then +z
    w.AddShape({0, 0, 0}, {{100, 0, 0}});              // straight
    w.AddCurve(0, 1);
    w.AddCurve(1, 1);
    TestRoadNet road(w.Build());
    ASSERT_TRUE(road.IsOpen());
    const RoadNet& net = road.Net();
    // The bent shape is 20 long with its corner at t = 0.5. The query (5, 5) is 5 away from both
    // pieces, at (5, 0) and (10, 5), and the earlier piece wins the tie. Outside the corner
    // neither piece has a foot within its length, so the vertex answers: (12, -2) is 2 off in x
    // and in z, which makes 8.
    struct Row {
        const char* what;
        uint32_t shape;
        Vec4 q;
        float t, x, z, distanceSq;
    } rows[] = {
        {"foot on the first piece", 0, Vec4(5, 0, -3, 1), 0.25f, 5, 0, 9},
        {"foot measured in 3D", 0, Vec4(5, 4, 0, 1), 0.25f, 5, 0, 16},
        {"level with two feet: the first wins, not the vertex", 0, Vec4(5, 0, 5, 1), 0.25f, 5, 0, 25},
        {"outside the corner: the vertex", 0, Vec4(12, 0, -2, 1), 0.5f, 10, 0, 8},
        {"near the start: the start end", 0, Vec4(-3, 0, 1, 1), 0, 0, 0, 10},
        {"past the end: the end", 0, Vec4(15, 0, 15, 1), 1, 10, 10, 50},
        {"beyond a straight shape", 1, Vec4(110, 0, 1, 1), 1, 100, 0, 101},
        {"middle of a straight shape", 1, Vec4(50, 0, 3, 1), 0.5f, 50, 0, 9},
    };
    for (const Row& r : rows) {
        const RoadNearest n = net.Shape(r.shape)->NearestParameter(net, r.q);
        EXPECT_NEAR(n.t, r.t, kGeometryTol) << r.what;
        ExpectNear(n.point, r.x, 0, r.z, 1, r.what);
        EXPECT_NEAR(n.distanceSq, r.distanceSq, 1e-3f) << r.what;
    }
    TestRoadNet straight(WriteStraightRoad());
    const RoadNearest n = straight.Net().Curve(0)->NearestParameter(straight.Net(), Vec4(150, 0, 5, 1));
    EXPECT_NEAR(n.t, 0.5f, kGeometryTol);
    EXPECT_NEAR(n.distanceSq, 25.0f, 1e-3f);
}

TEST(RoadGeometry, ConnectionCubicPositionsAndNearestPoints) {
    TestRoadNet junction(WriteJunction());
    ASSERT_TRUE(junction.IsOpen());
    const RoadNet& net = junction.Net();
    // Connection 0: east inbound lane (left at t = 0) into the north outbound lane (entered at t = 0).
    const LaneConnection& c = *net.Connection(0);
    ExpectNear(c.EndPosition(net, 0), 10, 0, 2, 1, "from end");
    ExpectNear(c.EndPosition(net, 1), 2, 0, 10, 1, "to end");
    ExpectNear(c.PositionAt(net, 0), 10, 0, 2, 1, "t = 0");
    ExpectNear(c.PositionAt(net, 1), 2, 0, 10, 1, "t = 1");
    // (1/8) P0 + (3/8) P1 + (3/8) P2 + (1/8) P3 with P1 = (5, 0, 0), P2 = (0, 0, 5).
    ExpectNear(c.PositionAt(net, 0.5f), 3.375f, 0, 3.375f, 1, "t = 0.5");
    // The start tangent points from P0 (10, 0, 2) to P1 (5, 0, 0), that is (-5, 0, -2), divided by
    // its length.
    const float len = std::sqrt(29.0f);
    ExpectNear(c.TangentAt(net, 0), -5 / len, 0, -2 / len, 0, "tangent at the start");

    struct Row {
        const char* what;
        Vec4 q;
        float t, distanceSq;
    } rows[] = {
        {"on the curve at a sample", c.PositionAt(net, 0.5f), 0.5f, 0},
        {"behind the start", Vec4(20, 0, 2, 1), 0, 100},
        {"behind the end", Vec4(2, 0, 30, 1), 1, 400},
    };
    // Queries behind an end answer that end with t held at 0 or 1: (20, 0, 2) is 10 from the
    // start, so 100.
    for (const Row& r : rows) {
        const RoadNearest n = c.NearestParameter(net, r.q);
        EXPECT_NEAR(n.t, r.t, kGeometryTol) << r.what;
        EXPECT_NEAR(n.distanceSq, r.distanceSq, 1e-2f) << r.what;
    }
    // Between samples the answer lies on the chord of the two nearest samples.
    const Vec4 q = c.PositionAt(net, 0.25f);
    // The query lies exactly on the cubic, but a chord cuts across the bend, so t is only bounded
    // and the distance is small without having to be zero.
    const RoadNearest between = c.NearestParameter(net, q);
    EXPECT_GT(between.t, 0.16f);
    EXPECT_LT(between.t, 0.34f);
    EXPECT_LT(between.distanceSq, 0.05f);

    // Flags choose the lane ends: leave the from-lane at its far end, enter the to-lane at its far end.
    RoadNetWriter w = JunctionWriter();
    // Adding the flags with |= keeps those the writer has already set. Both lanes run outwards
    // from 10 to 200, so choosing their far ends moves the connection's ends to 200.
    w.Connection(0).flags |= LaneConnection::kLeaveFromLaneAtEnd | LaneConnection::kEnterToLaneAtEnd;
    TestRoadNet flagged(w.Build());
    ExpectNear(flagged.Net().Connection(0)->EndPosition(flagged.Net(), 0), 200, 0, 2, 1, "far from end");
    ExpectNear(flagged.Net().Connection(0)->EndPosition(flagged.Net(), 1), 2, 0, 200, 1, "far to end");
}

TEST(RoadGeometry, ConnectionWhoseNearestSamplesCoincideAnswersTheSample) {
    RoadNetWriter w = CurveWriter({100}, {0});
    const uint32_t section = w.AddSection(0);
    const uint32_t a = w.AddLane(w.AddLanePath(0, 0.0f), section);
    const uint32_t b = w.AddLane(w.AddLanePath(0, 0.0f), section);
    // Both lanes leave from the same point and the control points sit there too, so the whole
    // cubic collapses to the origin. The chord between two samples then has no length to divide
    // by, and the answer has to be the sample itself: t = 0 and 3 * 3 + 4 * 4 = 25.
    w.AddConnection(a, b, {0, 0, 0}, {0, 0, 0});
    TestRoadNet road(w.Build());
    ASSERT_TRUE(road.IsOpen());
    const RoadNearest n = road.Net().Connection(0)->NearestParameter(road.Net(), Vec4(3, 0, 4, 1));
    EXPECT_EQ(n.t, 0.0f);
    EXPECT_FLOAT_EQ(n.distanceSq, 25.0f);
    ExpectNear(n.point, 0, 0, 0, 1, "coincident samples");
}

TEST(RoadGeometry, SpanClassification) {
    RoadNetWriter w = CurveWriter({100, 100, 100, 100}, {0, 1, 0, 2});
    // A second curve that turns 30 degrees and then 40 more.
    const float c30 = 0.8660254f, s30 = 0.5f, c70 = 0.34202015f, s70 = 0.9396926f;
    w.AddShape({0, 0, 0}, {{100, 0, 0}});
    w.AddShape({100, 0, 0}, {{100 + 100 * c30, 0, 100 * s30}});
    w.AddShape({100 + 100 * c30, 0, 100 * s30}, {{100 + 100 * c30 + 100 * c70, 0, 100 * s30 + 100 * s70}});
    // The four shapes of the first curve come before these three, so this curve begins at shape 4.
    w.AddCurve(4, 3);
    TestRoadNet road(w.Build());
    ASSERT_TRUE(road.IsOpen());
    const RoadNet& net = road.Net();
    struct Row {
        uint32_t curve;
        float t, dt;
        int expected;
    } rows[] = {
        {0, 0.2f, 0.0f, 0},  {0, 0.1f, 0.1f, 0},  {0, 0.1f, 0.2f, 1},  {0, 0.3f, -0.2f, 1},
        {0, 0.55f, 0.1f, 0}, {0, 0.6f, 0.3f, 2},  {0, 0.9f, 0.5f, 2},  {0, -0.5f, 0.2f, 0},
        {0, 1.2f, 0.3f, 0},  {1, 0.1f, 0.4f, 0},  {1, 0.1f, 0.85f, 2}, {1, 0.7f, 0.2f, 0},
    };
    // On curve 0, 400 long, a span answers 1 or 2 once it touches the shape of that kind, forwards
    // or backwards: t 0.1 + 0.2 covers x 40..120 and enters shape 1. A span wholly outside 0..1
    // answers 0, yet one starting at 0.9 and running out past the end still answers 2. On curve 1
    // the 30-degree turn alone counts as 0, while the span taking in both turns answers 2.
    for (const Row& r : rows)
        EXPECT_EQ(net.Curve(r.curve)->ClassifySpan(net, r.t, r.dt), r.expected)
            << "curve " << r.curve << " t " << r.t << " dt " << r.dt;
    TestRoadNet junction(WriteJunction());
    EXPECT_EQ(junction.Net().GetLanePath(0)->ClassifySpan(junction.Net(), 0.1f, 0.5f), 0);
}

TEST(RoadGeometry, CircleCrossingsInPieceOrderEntryFirst) {
    TestRoadNet road(WriteStraightRoad());
    const RoadNet& net = road.Net();
    const RoadCurve& curve = *net.Curve(0);
    float t[8];
    Vec4 p[8];
    // The centre is given as x and z and the size as a squared radius, so 100 means 10 and the
    // circle around x = 50 cuts the road at 40 and 60. The returned parameters are those of the
    // whole curve, 300 long.
    ASSERT_EQ(curve.CircleCrossings(net, 50, 0, 100, t, p, 8), 2u);
    EXPECT_NEAR(t[0], 40.0f / 300.0f, kGeometryTol);
    EXPECT_NEAR(t[1], 60.0f / 300.0f, kGeometryTol);
    ExpectNear(p[0], 40, 0, 0, 1, "entry");
    ExpectNear(p[1], 60, 0, 0, 1, "exit");
    // Across the join of two pieces of the middle shape.
    ASSERT_EQ(curve.CircleCrossings(net, 150, 0, 100, t, p, 8), 2u);
    EXPECT_NEAR(t[0], 140.0f / 300.0f, kGeometryTol);
    EXPECT_NEAR(t[1], 160.0f / 300.0f, kGeometryTol);
    // A tangent circle touches once; capacity drops the rest.
    ASSERT_EQ(curve.CircleCrossings(net, 50, 10, 100, t, p, 8), 1u);
    ExpectNear(p[0], 50, 0, 0, 1, "touch");
    // With room for one result the entry is kept and the exit dropped, and the returned count is
    // what was stored.
    EXPECT_EQ(curve.CircleCrossings(net, 50, 0, 100, t, p, 1), 1u);
    EXPECT_NEAR(t[0], 40.0f / 300.0f, kGeometryTol);
    EXPECT_EQ(curve.CircleCrossings(net, 50, 50, 100, t, p, 8), 0u);
}

TEST(RoadGeometry, LanesAndSectionsPositionThroughTheirPaths) {
    TestRoadNet junction(WriteJunction());
    const RoadNet& net = junction.Net();
    // North arm (curve 1): direction +z, side (-1, 0, 0); the outbound lane (lateral -2) lies at x = 2.
    ExpectNear(net.Lane(2)->PositionAt(net, 0.5f), 2, 0, 105, 1, "north outbound lane");
    ExpectNear(net.Lane(3)->EndPosition(net, 1), -2, 0, 200, 1, "north inbound lane end");
    ExpectNear(net.Section(1)->PositionAt(net, 0.5f), 0, 0, 105, 1, "north section");
    // The inbound lane's frame still faces +z, away from the junction: frames follow the curve's
    // direction, not the way the lane is driven.
    const RoadFrame f = net.Lane(3)->FrameAt(net, 0.2f);
    ExpectNear(f.forward, 0, 0, 1, 0, "lane frame forward");
    ExpectNear(f.side, -1, 0, 0, 0, "lane frame side");
    ExpectNear(f.up, 0, 1, 0, 0, "lane frame up");
    ExpectNear(net.Curve(2)->EndFrame(net, 1).forward, -1, 0, 0, 0, "west end frame");
}

}  // namespace
