/*
 * Checks the lookups that go from a position to road sections, lanes, circle crossings and random
 * lane picks through a grid of square cells. The lookups are free functions that read one shared
 * current network, so a test builds a TestRoadNet first, or clears the current one to check the
 * answers without it. Data runs in one direction: a position selects cells, cells list sections,
 * sections give nearest hits or crossings, crossings become spans, and spans or crossings feed the
 * random lane picks. Expected values follow from the junction fixture, whose east arm runs along z
 * = 0 from x = 10 to x = 200. Random picks are checked by replaying a copy of the generator, so
 * the order and number of draws are part of the contract.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/Random.h"
#include "traffic/RoadGeometry.h"
#include "traffic/RoadGrid.h"
#include "traffic/kit/RoadNetWriter.h"

namespace {

// Absolute tolerance for positions and for curve parameters between 0 and 1. Squared distances get
// a looser 1e-3 below.
constexpr float kGridTol = 1e-4f;

// Cell k covers the half-open range from 120 + 240k up to 120 + 240(k + 1), so a lower edge
// belongs to its own cell: 120 gives cell 0, and 359.9 is still in it. Negative values must round
// down, not toward zero: (-120.1 - 120) / 240 is about -1.0004 and gives -2, where truncation
// would give -1.
TEST(RoadGrid, CellEdgesLieAt120Plus240K) {
    TestRoadNet junction(WriteJunction(), true);
    // Constructing TestRoadNet with true must have made the network current, since the calls below
    // take no network argument.
    ASSERT_NE(RoadNet_Current(), nullptr);
    struct Row {
        float v;
        int32_t cell;
    } rows[] = {{119.9f, -1}, {120.0f, 0}, {359.9f, 0}, {360.0f, 1}, {-120.0f, -1}, {-120.1f, -2}, {0.0f, -1}};
    // Each value is tried on x and on z, so a mix-up of the axes or a different rounding on one of
    // them shows.
    for (const Row& r : rows) {
        EXPECT_EQ(RoadNet_GridCell(r.v, 0.0f).x, r.cell) << r.v;
        EXPECT_EQ(RoadNet_GridCell(0.0f, r.v).z, r.cell) << r.v;
    }
    EXPECT_EQ(RoadNet_GridCell(3e38f, -3e38f).x, 1073741824);  // saturates instead of overflowing
    // The junction grid is 3 by 3 and starts at cell (-2, -2), so the index is (z + 2) * 3 + (x +
    // 2): cell (-1, -1) gives 1 * 3 + 1 = 4. A cell beyond any side gives kNoIndex and never wraps
    // into a neighbouring row.
    EXPECT_EQ(RoadNet_GridCellIndex(-2, -2), 0u);
    EXPECT_EQ(RoadNet_GridCellIndex(-1, -1), 4u);
    EXPECT_EQ(RoadNet_GridCellIndex(0, 0), 8u);
    EXPECT_EQ(RoadNet_GridCellIndex(1, 0), kNoIndex);
    EXPECT_EQ(RoadNet_GridCellIndex(0, -3), kNoIndex);
}

TEST(RoadGrid, WithoutANetworkNothingIsFound) {
    // The current network is shared by the whole process, so the test clears it instead of relying
    // on what ran earlier.
    RoadNet_SetCurrent(nullptr);
    // With a grid, 500 would fall in cell 1, because (500 - 120) / 240 is about 1.58. The 0
    // therefore shows that the missing network is handled before any cell arithmetic.
    EXPECT_EQ(RoadNet_GridCell(500.0f, 500.0f).x, 0);
    EXPECT_EQ(RoadNet_GridCell(500.0f, 500.0f).z, 0);
    EXPECT_EQ(RoadNet_GridCellIndex(0, 0), kNoIndex);
    RoadSectionHit s;
    EXPECT_FALSE(RoadNet_FindNearestSectionGrowing(Vec4(0, 0, 0, 1), &s));
    // A failed search still fills its result with a null section, so a caller that ignores the
    // return value does not see leftovers.
    EXPECT_EQ(s.section, nullptr);
    RoadLaneHit l;
    EXPECT_FALSE(RoadNet_FindNearestLane(Vec4(0, 0, 0, 1), {true, true, true}, -1, -1, 1, 1, &l));
    EXPECT_EQ(l.lane, nullptr);
    RoadCrossing crossings[4];
    EXPECT_EQ(CollectCrossingsNear(Vec4(0, 0, 0, 1), 1e6f, 1.0f, crossings, 4), 0u);
    // The span carries a null section, so the pick has to refuse without following it.
    RoadSpan spans[1] = {{nullptr, 0.0f, 0.5f}};
    RoadLanePick pick;
    LaggedFibRng rng;
    rng.Seed(1);
    EXPECT_FALSE(PickRandomSectionLane(spans, 1, 0, &pick, rng, {}));
}

// A search over a fixed rectangle of cells considers just the sections those cells list. The lane
// search also takes three flags that choose the lists to look in: the two direction lists
// together, the kind-1 list and the kind-2 list.
TEST(RoadGrid, NearestSectionAndLaneInARectangle) {
    TestRoadNet junction(WriteJunction(), true);
    const RoadNet& net = junction.Net();
    // The point is 3 units to the side of the east arm's centre line and 140 units past its start
    // at x = 10, which gives t = 140 / 190 and a squared distance of 9.
    const Vec4 p(150, 0, 3, 1);
    RoadSectionHit s;
    ASSERT_TRUE(RoadNet_FindNearestSection(p, 0, -1, 1, 1, &s));
    EXPECT_EQ(s.section, net.Section(0));
    EXPECT_NEAR(s.t, 140.0f / 190.0f, kGridTol);
    EXPECT_NEAR(s.distanceSq, 9.0f, 1e-3f);
    // An empty rectangle answers the starting values.
    EXPECT_FALSE(RoadNet_FindNearestSection(p, 0, 0, 1, 1, &s));
    EXPECT_EQ(s.section, nullptr);
    // The largest finite float is the starting distance, so the first candidate always beats it.
    // It must not be read as a measured distance when the call returned false.
    EXPECT_EQ(s.distanceSq, 3.4028235e38f);
    EXPECT_EQ(s.t, 0.5f);
    EXPECT_EQ(s.point.w, 1.0f);

    struct Row {
        const char* what;
        RoadLaneLists lists;
        bool found;
        uint32_t lane;
        int direction;
    } rows[] = {
        {"both directions", {true, false, false}, true, 1, 1},
        {"extra lists only, none listed", {false, true, true}, false, 0, 0},
    };
    // Lane 1 runs at z = 2, so from z = 3 it is 1 unit away although the centre line is 3 away.
    // The lane search measures to the lane itself, not to its section.
    for (const Row& r : rows) {
        RoadLaneHit l;
        EXPECT_EQ(RoadNet_FindNearestLane(p, r.lists, -1, -1, 2, 1, &l), r.found) << r.what;
        // For a miss only the return value is checked, so the lane and direction columns of that
        // row are placeholders.
        if (!r.found) continue;
        EXPECT_EQ(l.lane, net.Lane(r.lane)) << r.what;
        EXPECT_EQ(l.direction, r.direction) << r.what;
        EXPECT_NEAR(l.distanceSq, 1.0f, 1e-3f) << r.what;
        EXPECT_NEAR(l.point.z, 2.0f, kGridTol) << r.what;
    }
    // Kind-1 lanes count with direction index 0.
    RoadNetWriter w = JunctionWriter();
    // List 2 of the writer is what the searches call kind 1, and list 3 is kind 2. Lists 0 and 1
    // are the two directions.
    w.AddSectionLane(0, 2, 0);
    // This network becomes the current one while the first is still alive, so the expected lane
    // must be taken from extra and not from net.
    TestRoadNet extra(w.Build(), true);
    RoadLaneHit l;
    ASSERT_TRUE(RoadNet_FindNearestLane(p, {false, true, false}, 0, -1, 1, 1, &l));
    // Lane 1 is nearer, but only the kind-1 list is asked for and lane 0 is its only entry.
    EXPECT_EQ(l.lane, extra.Net().Lane(0));
    EXPECT_EQ(l.direction, 0);
}

// The train line and a section without lanes are both placed nearer to the query point than the
// real road, so a search that forgot either rule would return the wrong section. The crossing
// search is less strict: it leaves out the train line but keeps the section without lanes.
TEST(RoadGrid, TrainLineAndEmptySectionsAreNeverResults) {
    RoadNetWriter w = StraightRoadWriter();
    // The train line runs at z = 1, exactly through the query point (50, 0, 1), while the section
    // without lanes runs half a unit beside it.
    w.AddShape({0, 0, 1}, {{300, 0, 1}});
    const uint32_t train = w.AddSection(w.AddCurve(3, 1));
    w.AddSectionLane(train, 0, 0);  // content, so only the train rule keeps it out
    w.AddShape({0, 0, 0.5f}, {{300, 0, 0.5f}});
    const uint32_t empty = w.AddSection(w.AddCurve(4, 1));
    // A section is found only through the cells that list it. Cell (-1, -1) covers -120 to 120 on
    // both axes and so holds the query point.
    for (uint32_t s : {train, empty}) w.AddSectionToCell(-1, -1, s);
    w.SetTrainLine(train);
    TestRoadNet road(w.Build(), true);
    ASSERT_TRUE(road.IsOpen());
    RoadSectionHit s;
    ASSERT_TRUE(RoadNet_FindNearestSectionGrowing(Vec4(50, 0, 1, 1), &s));
    EXPECT_EQ(s.section, road.Net().Section(0));
    RoadLaneHit l;
    ASSERT_TRUE(RoadNet_FindNearestLaneGrowing(Vec4(50, 0, 1, 1), {true, true, true}, &l));
    EXPECT_EQ(l.lane, road.Net().Lane(1));
    RoadCrossing crossings[8];
    // A squared radius of 100 is a circle of 10 units, which a line along x enters near x = 40 and
    // leaves near x = 60. A train line that was let through would raise the count from 4 to 6.
    const uint32_t n = CollectCrossingsNear(Vec4(50, 0, 0, 1), 100, 0.1f, crossings, 8);
    EXPECT_EQ(n, 4u);  // the road and the empty section, twice each
    for (uint32_t i = 0; i < n; ++i) EXPECT_NE(crossings[i].section, road.Net().Section(train));
}

// The growing search clamps the point's cell to the grid and then widens ring by ring until
// something is found. Clamping lets a point far outside get an answer without walking the empty
// distance.
TEST(RoadGrid, GrowingSearchStartsAtTheNearestBorderCell) {
    TestRoadNet junction(WriteJunction(), true);
    const RoadNet& net = junction.Net();
    struct Row {
        const char* what;
        Vec4 p;
        uint32_t section;
    } rows[] = {
        // Far west: cell (-5, -1) clamps to (-2, -1), which holds only the west arm.
        {"outside, west", Vec4(-1000, 0, -100, 1), 2},
        // Cell (0, 0) is empty; the first ring finds the east and north arms.
        {"empty cell, one ring out", Vec4(1000, 0, 500, 1), 0},
        {"own cell", Vec4(0, 0, -150, 1), 3},
    };
    // The point (1000, 500) shows both steps: its cell is (3, 1), which clamps to the empty corner
    // (0, 0), and one ring further the east arm is met. Its end at (200, 0) is about 943 units
    // from the point.
    for (const Row& r : rows) {
        RoadSectionHit s;
        ASSERT_TRUE(RoadNet_FindNearestSectionGrowing(r.p, &s)) << r.what;
        EXPECT_EQ(s.section, net.Section(r.section)) << r.what;
    }
    RoadLaneHit l;
    ASSERT_TRUE(RoadNet_FindNearestLaneGrowing(Vec4(-1000, 0, -100, 1), {true, false, false}, &l));
    // The lane version has to start from the same clamped cell, so its lane must belong to the
    // west arm too.
    EXPECT_EQ(l.lane->GetSection(net), net.Section(2));

    // A grid with no candidates at all ends with nothing found.
    RoadNetWriter w = StraightRoadWriter();
    // Widening the rings over a grid that lists nothing must come to an end, even from a point far
    // beyond a corner and with sides of different length.
    w.SetGrid(-3, -3, 6, 4);
    TestRoadNet bare(w.Build(), true);
    ASSERT_TRUE(bare.IsOpen());
    RoadSectionHit s;
    EXPECT_FALSE(RoadNet_FindNearestSectionGrowing(Vec4(5000, 0, -5000, 1), &s));
}

// The squared radius decides how many cells are read: up to and including 240 * 240 = 57600 only
// the point's own cell, above that the block of nine around it. At 57600 the arms are within reach
// of the circle and still go unreported, because the point's own cell is empty.
TEST(RoadGrid, OneCellUpTo240SquaredNineCellsBeyond) {
    TestRoadNet junction(WriteJunction(), true);
    const RoadNet& net = junction.Net();
    // (150, 150) lies in the empty cell (0, 0). With 240 units the east and north arms lie wholly
    // inside the circle, and the west and south arms start inside it and leave it once.
    const Vec4 p(150, 0, 150, 1);
    struct Row {
        float radiusSq;
        uint32_t crossings, spans;
    } rows[] = {{57600.0f, 0, 0}, {57601.0f, 2, 4}};
    for (const Row& r : rows) {
        RoadCrossing crossings[8];
        RoadSpan spans[8];
        // The counts start at 99 so that a call which finds nothing must write 0 and cannot just
        // leave them alone.
        uint32_t crossingCount = 99, spanCount = 99;
        CollectRoadItemsNear(p, r.radiusSq, 1.0f, crossings, 8, &crossingCount, spans, 8, &spanCount);
        EXPECT_EQ(crossingCount, r.crossings) << r.radiusSq;
        // This must be a fatal check, because the loop below indexes spans by the returned count.
        ASSERT_EQ(spanCount, r.spans) << r.radiusSq;
        // Rows outer, columns inner, each section once in first-met order: cell (-1, -1) lists all four.
        for (uint32_t i = 0; i < spanCount; ++i) {
            EXPECT_EQ(spans[i].section, net.Section(i));
            EXPECT_EQ(spans[i].start, 0.0f);
            // The east arm's ends at (10, 0) and (200, 0) are about 205 and 158 units from the
            // point, both under 240, so its span has the full length 1 and no crossing.
            if (i < 2) {
                EXPECT_EQ(spans[i].length, 1.0f);
            } else {
                EXPECT_LT(spans[i].length, 1.0f);
            }
        }
    }
    // Outside the grid nothing is read.
    RoadCrossing crossings[8];
    RoadSpan spans[8];
    uint32_t crossingCount = 99, spanCount = 99;
    // The circle has a radius of 10000 and would cover the whole junction, but x = 5000 lies in
    // cell 20 and none of the nine cells around it is in the grid.
    CollectRoadItemsNear(Vec4(5000, 0, 0, 1), 1e8f, 1.0f, crossings, 8, &crossingCount, spans, 8, &spanCount);
    EXPECT_EQ(crossingCount + spanCount, 0u);
}

// A crossing records the offset from the circle's centre, the same offset as a unit vector, and
// the curve parameter. The spans are the stretches of the section between those crossings.
TEST(RoadGrid, CrossingRecordsAndSpans) {
    TestRoadNet junction(WriteJunction(), true);
    const RoadNet& net = junction.Net();
    RoadCrossing crossings[8];
    RoadSpan spans[8];
    uint32_t crossingCount, spanCount;
    // Radius 50 around (150, 30): the east arm enters at x = 110 and leaves at x = 190.
    CollectRoadItemsNear(Vec4(150, 0, 30, 1), 2500.0f, 0.02f, crossings, 8, &crossingCount, spans, 8, &spanCount);
    ASSERT_EQ(crossingCount, 2u);
    EXPECT_EQ(crossings[0].section, net.Section(0));
    EXPECT_NEAR(crossings[0].dx, -40.0f, kGridTol);
    EXPECT_NEAR(crossings[0].dz, -30.0f, kGridTol);
    EXPECT_NEAR(crossings[0].dirX, -0.8f, kGridTol);
    EXPECT_NEAR(crossings[0].dirZ, -0.6f, kGridTol);
    EXPECT_NEAR(crossings[0].t, 100.0f / 190.0f, kGridTol);
    EXPECT_NEAR(crossings[1].dx, 40.0f, kGridTol);
    EXPECT_NEAR(crossings[1].t, 180.0f / 190.0f, kGridTol);
    ASSERT_EQ(spanCount, 1u);
    EXPECT_NEAR(spans[0].start, 100.0f / 190.0f, kGridTol);
    EXPECT_NEAR(spans[0].length, 80.0f / 190.0f, kGridTol);
    // With room for one record the call returns the number stored, not the number found, and it
    // keeps the first crossing along the section.
    EXPECT_EQ(CollectCrossingsNear(Vec4(150, 0, 30, 1), 2500.0f, 0.02f, crossings, 1), 1u);
    EXPECT_NEAR(crossings[0].dx, -40.0f, kGridTol);

    // Radius 20 around (20, 0): the east arm starts inside and leaves once; the others never cross.
    CollectRoadItemsNear(Vec4(20, 0, 0, 1), 400.0f, 0.05f, crossings, 8, &crossingCount, spans, 8, &spanCount);
    ASSERT_EQ(crossingCount, 1u);
    ASSERT_EQ(spanCount, 1u);
    EXPECT_EQ(spans[0].section, net.Section(0));
    EXPECT_EQ(spans[0].start, 0.0f);
    EXPECT_NEAR(spans[0].length, 30.0f / 190.0f, kGridTol);
}

// Each crossing switches between inside and outside. A section that starts inside opens a span at
// 0, and a span still open after the last crossing is closed at 1. For example, starting outside
// with one crossing at 0.2 gives start 0.2 and length 0.8. When the output is full, the remaining
// spans are dropped.
TEST(RoadGrid, SpansFromCrossingsTable) {
    struct Row {
        bool inside;
        std::vector<float> c;
        uint32_t capacity;
        std::vector<std::pair<float, float>> spans;
    } rows[] = {
        {false, {}, 8, {}},
        {true, {}, 8, {{0.0f, 1.0f}}},
        {true, {0.3f}, 8, {{0.0f, 0.3f}}},
        {false, {0.2f, 0.6f}, 8, {{0.2f, 0.4f}}},
        {false, {0.2f}, 8, {{0.2f, 0.8f}}},
        {true, {0.3f, 0.5f, 0.9f}, 8, {{0.0f, 0.3f}, {0.5f, 0.4f}}},
        {true, {0.3f, 0.5f, 0.9f}, 1, {{0.0f, 0.3f}}},
    };
    for (const Row& r : rows) {
        RoadSpan out[8];
        // The section is passed as null because the table checks only the arithmetic of starts and
        // lengths.
        const uint32_t n = SpansFromCrossings(nullptr, r.inside, r.c.data(), uint32_t(r.c.size()), out, 0, r.capacity);
        ASSERT_EQ(n, r.spans.size());
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(out[i].start, r.spans[i].first, kGridTol);
            EXPECT_NEAR(out[i].length, r.spans[i].second, kGridTol);
        }
    }
}

// A pick chooses a span, then a lane, then a position within that span. The first loop checks the
// range of the results, the replay fixes the order of the draws, and the last part covers the
// refusals.
TEST(RoadGrid, RandomLaneFromSpans) {
    TestRoadNet junction(WriteJunction(), true);
    const RoadNet& net = junction.Net();
    const RoadSpan spans[] = {{net.Section(0), 0.2f, 0.5f}, {net.Section(1), 0.0f, 1.0f}};
    RoadLanePick pick;
    LaggedFibRng rng;
    rng.Seed(77);
    std::set<const RoadLane*> seen;
    // The seed is fixed, so the 200 picks are repeatable and the check that all four lanes turn up
    // cannot fail by chance.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(PickRandomSectionLane(spans, 2, 0, &pick, rng, {}));
        const uint32_t arm = net.IndexOf(pick.section);
        ASSERT_LT(arm, 2u);
        EXPECT_EQ(pick.lane, pick.section->GetLane(net, pick.direction, 0));
        const RoadSpan& span = spans[arm];
        EXPECT_GE(pick.t, span.start);
        EXPECT_LE(pick.t, span.start + span.length);
        seen.insert(pick.lane);
    }
    EXPECT_EQ(seen.size(), 4u);  // both directions of both arms

    // The draws in order: record, then the direction coin (both lists have lanes), then the lane, then t.
    LaggedFibRng replay = rng;
    ASSERT_TRUE(PickRandomSectionLane(spans, 2, 0, &pick, rng, {}));
    const RoadSpan& record = spans[replay.Next() % 2];
    const int direction = replay.NextBool() ? 0 : 1;
    // The lane draw is consumed even though the list has a single lane. Skipping it would shift
    // the value used for t.
    replay.Next();
    EXPECT_EQ(pick.section, record.section);
    EXPECT_EQ(pick.direction, direction);
    EXPECT_FLOAT_EQ(pick.t, record.start + replay.NextFloat() * record.length);
    // Equal next values show that both generators have advanced by the same number of draws.
    EXPECT_EQ(rng.Next(), replay.Next());

    struct Row {
        const char* what;
        uint32_t count;
        int kind;
        RoadPickExclusions excluded;
    } refusals[] = {
        {"no records", 0, 0, {}},
        {"excluded section", 1, 0, {nullptr, 0, net.Section(0)}},
        {"no kind-1 lanes", 1, 1, {}},
        {"no kind-2 lanes", 1, 2, {}},
    };
    // A refusal is final for the call: no other span is tried when the drawn one is excluded or
    // has no lane of the wanted kind. In these cases the lane is reset to null, even though
    // earlier picks had filled it.
    for (const Row& r : refusals) {
        EXPECT_FALSE(PickRandomSectionLane(spans, r.count, r.kind, &pick, rng, r.excluded)) << r.what;
        EXPECT_EQ(pick.lane, nullptr) << r.what;
    }
    // Lanes 0 and 1 are the two directions of section 0, so whichever one the coin selects is on
    // the excluded list.
    const RoadLane* both[] = {net.Lane(0), net.Lane(1)};
    EXPECT_FALSE(PickRandomSectionLane(spans, 1, 0, &pick, rng, {both, 2, nullptr}));
    // Unlike the refusals above, the pick keeps its lane here, so a caller must test the return
    // value and not the pointer.
    EXPECT_NE(pick.lane, nullptr);  // the lane was chosen, then refused
}

// The extra lists are not split by direction, so the lane is drawn first and the direction coin
// follows. This is the reverse of the order for kind 0.
TEST(RoadGrid, RandomExtraLaneDrawsTheLaneBeforeTheDirection) {
    RoadNetWriter w = JunctionWriter();
    // List 3 is the kind-2 list, so section 2 gets lanes 4 and 5 and the lane draw has a real
    // choice.
    w.AddSectionLane(2, 3, 4);
    w.AddSectionLane(2, 3, 5);
    TestRoadNet junction(w.Build(), true);
    const RoadNet& net = junction.Net();
    const RoadSpan spans[] = {{net.Section(2), 0.0f, 1.0f}};
    LaggedFibRng rng;
    rng.Seed(5);
    LaggedFibRng replay = rng;
    RoadLanePick pick;
    ASSERT_TRUE(PickRandomSectionLane(spans, 1, 2, &pick, rng, {}));
    // The draw for the span happens even when there is only one span.
    replay.Next();
    EXPECT_EQ(pick.lane, net.Lane(4 + replay.Next() % 2));
    EXPECT_EQ(pick.direction, replay.NextBool() ? 0 : 1);
    // The span runs from 0 with length 1, so t is the raw float that was drawn.
    EXPECT_FLOAT_EQ(pick.t, replay.NextFloat());
}

TEST(RoadGrid, WeightedCrossingLane) {
    TestRoadNet junction(WriteJunction(), true);
    const RoadNet& net = junction.Net();
    // East arm crossing pointing along +x, west arm crossing pointing against it.
    const RoadCrossing crossings[] = {{net.Section(0), 50, 0, 1, 0, 0.25f}, {net.Section(2), -50, 0, -1, 0, 0.75f}};
    struct Row {
        const char* what;
        float v;
        bool westSeen;
    } rows[] = {{"slow: every crossing keeps its weight", 0.5f, true},
                {"fast: the crossing behind has no weight", 2.0f, false}};
    for (const Row& r : rows) {
        LaggedFibRng rng;
        rng.Seed(9);
        bool west = false;
        for (int i = 0; i < 100; ++i) {
            RoadLanePick pick;
            ASSERT_TRUE(PickWeightedCrossingLane(crossings, 2, r.v, 1.0f, 0.0f, 0, &pick, rng, {})) << r.what;
            EXPECT_EQ(pick.lane, pick.section->GetLane(net, pick.direction, 0)) << r.what;
            // The position is copied from the crossing and not drawn at random, so an exact
            // comparison is right.
            EXPECT_EQ(pick.t, pick.section == net.Section(0) ? 0.25f : 0.75f) << r.what;
            west |= pick.section == net.Section(2);
        }
        EXPECT_EQ(west, r.westSeen) << r.what;
    }
    LaggedFibRng rng;
    rng.Seed(3);
    RoadLanePick pick;
    // With heading (0, 1) both crossings lie at a right angle and get no weight at this speed, so
    // nothing is left to choose from.
    EXPECT_FALSE(PickWeightedCrossingLane(crossings, 2, 2.0f, 0.0f, 1.0f, 0, &pick, rng, {}));  // all sideways
    EXPECT_FALSE(PickWeightedCrossingLane(crossings, 2, 0.5f, 1.0f, 0.0f, 1, &pick, rng, {}));  // no kind-1 lanes
    EXPECT_FALSE(PickWeightedCrossingLane(crossings, 1, 0.5f, 1.0f, 0.0f, 0, &pick, rng, {nullptr, 0, net.Section(0)}));
    // The section is still filled in after the refusal, so a non-null section does not mean that
    // the pick succeeded.
    EXPECT_EQ(pick.section, net.Section(0));
}

// Only the first count entries are looked at: with a count of 1, lane 5 in the second place is not
// found. A null list counts as empty whatever the count says.
TEST(RoadGrid, LaneListContains) {
    TestRoadNet junction(WriteJunction(), true);
    const RoadNet& net = junction.Net();
    const RoadLane* list[] = {net.Lane(3), net.Lane(5)};
    EXPECT_TRUE(LaneListContains(net.Lane(5), list, 2));
    EXPECT_FALSE(LaneListContains(net.Lane(5), list, 1));
    EXPECT_FALSE(LaneListContains(net.Lane(4), list, 2));
    EXPECT_FALSE(LaneListContains(net.Lane(3), nullptr, 2));
}

}  // namespace
