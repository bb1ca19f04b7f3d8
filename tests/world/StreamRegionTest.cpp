/*
 * Checks how a region turns its position into a reach and a set of requests. The first tests cover
 * the per-city radius and the plain geometry helpers; the later ones register a region with a
 * configured scheduler, move it with SetTarget and call Update before reading the margin, the
 * position or the cell deadlines. The city choice is read while the tests run, so changing it
 * between steps changes the answers.
 */
#include "world/StreamRegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/world/StreamFakes.h"
#include "world/StreamScheduler.h"

namespace {

struct RadiusCase {
    int city;
    float x, z, radius;
};

TEST(StreamRegion, AdjustedRadiusPerCity) {
    // The radius depends on both city and distance: at Miami's point it is 180, 340 units away
    // 195, and 641 units away 210. The last row uses the same coordinates with city 0 and gets
    // 210, so the point counts for its own city and not for the others.
    const RadiusCase cases[] = {
        {1, 2000.0f, -1620.0f, 180.0f},         // Miami at its point
        {2, 2000.0f + 340.0f, -1620.0f, 195.0f},
        {1, 2000.0f, -1620.0f - 641.0f, 210.0f},
        {3, -1920.0f, 120.0f, 290.0f},          // Nice, the widened corner
        {4, 460.0f, -50.0f, 180.0f},
        {5, 1123.9f, 1563.9f, 180.0f},          // Istanbul
        {6, 1123.9f + 920.0f, 1563.9f, 210.0f},
        {0, 2000.0f, -1620.0f, 210.0f},
    };
    StreamWorld world;
    FakeSource source;
    StreamScheduler scheduler;
    scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
    for (const RadiusCase& c : cases) {
        world.choice.city = c.city;
        StreamRegion region;
        region.RegisterWith(&scheduler, c.x, c.z, 40.0f, true);
        EXPECT_NEAR(region.AdjustedRadius(), c.radius, 1e-3f) << "city " << c.city << " at " << c.x << ", " << c.z;
        // No Update has run, so no margin has been taken off and the two radii agree.
        EXPECT_FLOAT_EQ(region.EffectiveRadius(), region.AdjustedRadius());
        region.Unregister();
    }
}

TEST(StreamRegion, DistanceToCellAndConvexTest) {
    // Cell (3, 3) spans 3 to 4 on both axes and the distance is to its edge, zero inside. The
    // point (5, 6) is 1 past it on one axis and 2 on the other, hence the root of 5.
    EXPECT_FLOAT_EQ(StreamRegion::DistanceToCell(3.5f, 3.5f, 3, 3), 0.0f);
    EXPECT_FLOAT_EQ(StreamRegion::DistanceToCell(5.0f, 3.5f, 3, 3), 1.0f);
    EXPECT_FLOAT_EQ(StreamRegion::DistanceToCell(5.0f, 6.0f, 3, 3), std::sqrt(5.0f));
    const float quad[4][2] = {{740, 1380}, {750, 1490}, {610, 1500}, {595, 1400}};
    EXPECT_TRUE(StreamRegion::PointInConvexPolygon(670, 1440, quad, 4));
    EXPECT_FALSE(StreamRegion::PointInConvexPolygon(800, 1440, quad, 4));
    EXPECT_FALSE(StreamRegion::PointInConvexPolygon(740, 1380, quad, 4)) << "a corner is not strictly inside";
}

// Miami's 15 x 15 grid, configured (side 15: x0 = -3600, z0 = 3600).
struct MiamiGrid {
    MiamiGrid() {
        world.choice.city = 1;
        // The cell count and the map must agree and be in place before ConfigureWith opens the
        // city.
        source.cells = 225;
        source.cellMap.assign(225, 0);
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
    }
    StreamWorld world;
    FakeSource source;
    StreamScheduler scheduler;
};

TEST(StreamRegion, MiamiSpecialCellLowersTheEffectiveRadius) {
    MiamiGrid grid;
    StreamScheduler& scheduler = grid.scheduler;
    // Side 15: x0 = -3600, z0 = 3600. Cell units (10.2, 8.5): right of cell (9, 8) by 0.2 cells = 96 units.
    float x = -3600.0f + 10.2f * 480.0f, z = 3600.0f - 8.5f * 480.0f;
    StreamRegion region;
    region.RegisterWith(&scheduler, x, z, 40.0f, true);
    scheduler.Update();
    // Measured from 30 units further, 126 < 210: still in reach, no margin.
    EXPECT_FLOAT_EQ(region.Margin(), 0.0f);
    EXPECT_FLOAT_EQ(scheduler.CellRequest(9, 8).deadline, 0.0f);

    region.SetTarget(-3600.0f + 10.43f * 480.0f, z);  // 206.4 units from the cell, 236.4 moved
    scheduler.Update();
    // The adjusted radius is 210 here, so the margin is 210 - 206.4 = 3.6 and the effective radius
    // drops to 206.4. The shifted distance of 236.4 is out of reach, which is why the cell is no
    // longer needed at once.
    EXPECT_NEAR(region.Margin(), region.AdjustedRadius() - 0.43f * 480.0f, 0.05f);
    EXPECT_GT(scheduler.CellRequest(9, 8).deadline, 0.0f);
    EXPECT_NEAR(region.EffectiveRadius(), 0.43f * 480.0f, 0.05f);
    region.Unregister();
}

TEST(StreamRegion, IstanbulBridgeTargetIsMoved) {
    StreamWorld world;
    world.choice.city = 5;
    FakeSource source;
    StreamScheduler scheduler;
    scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
    StreamRegion region;
    region.RegisterWith(&scheduler, 0.0f, 0.0f, 40.0f, true);
    region.SetTarget(670.0f, 1440.0f);
    scheduler.Update();
    float x, z;
    region.Position(&x, &z);
    EXPECT_FLOAT_EQ(x, 600.0f);
    EXPECT_FLOAT_EQ(z, 1460.0f);
    // The move belongs to city 5 and leaves the target itself alone: with another city the next
    // Update gives back x = 670.
    world.choice.city = 1;
    scheduler.Update();
    region.Position(&x, &z);
    EXPECT_FLOAT_EQ(x, 670.0f);
    region.Unregister();
}

// A position beyond any whole cell number (a state block's player translation of 1e30) asks for
// the requests of the grid's edge cells, as a far position inside the numbers does.
TEST(StreamRegion, APositionBeyondAnyCellNumberTakesTheEdgeCells) {
    MiamiGrid grid;
    StreamScheduler& scheduler = grid.scheduler;
    // Returns the request pointers in collection order, so two equal results mean the same cells
    // in the same order. Each call registers and removes its own region, which keeps the two
    // positions from influencing each other.
    const auto requests = [&](float x, float z) {
        StreamRegion region;
        region.RegisterWith(&scheduler, x, z, 40.0f, true);
        scheduler.Update();
        StreamRequest* out[StreamRegion::kMaxVisits] = {};
        const int count = region.CollectRequests(scheduler, out);
        region.Unregister();
        return std::vector<StreamRequest*>(out, out + count);
    };
    // One million units is about 2083 cells and fits an int, while 1e30 does not. The 3e38 rows
    // sit close to the largest float.
    const struct {
        float x, z, farX, farZ;
    } cases[] = {{1e30f, 0.0f, 1e6f, 0.0f},    {-1e30f, 0.0f, -1e6f, 0.0f}, {0.0f, 1e30f, 0.0f, 1e6f},
                 {0.0f, -1e30f, 0.0f, -1e6f}, {3e38f, 3e38f, 1e6f, 1e6f},  {-3e38f, -3e38f, -1e6f, -1e6f}};
    for (const auto& c : cases) {
        const std::vector<StreamRequest*> far = requests(c.farX, c.farZ);
        // Without this check two empty lists would compare equal and prove nothing.
        EXPECT_FALSE(far.empty());
        EXPECT_EQ(requests(c.x, c.z), far) << c.x << ", " << c.z;
    }
}

}  // namespace
