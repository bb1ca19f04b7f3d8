/*
 * Builds navigation tiles in memory and checks the layers that drive over them: looking up a cell
 * from a point, pricing it, expanding it into successors, and planning a whole route. The grid
 * reads tile bytes through a provider, so a test adds its tiles first and then refreshes the grid,
 * which also has to refuse malformed tiles. Search nodes come from a shared pool and must all be
 * back in it when a test ends. Cells are 2.4 wide, 200 by 200 to a tile, and odd columns sit half
 * a cell further along z. A small cache of finished routes is tested on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "ai/RoutePlanner.h"
#include "ai/kit/NavTileWriter.h"
#include "core/ChunkFile.h"
#include "kit/ChunkWriter.h"
#include "kit/city/MiniCity.h"
#include "platform/Debug.h"
#include "world/GebrChunkHandler.h"

namespace {

// Tiles held as exact-size heap blocks, so a read past a tile's last byte is caught.
class NavGridTest : public ::testing::Test {
protected:
    // The provider gets a bare pointer, so blocks_ owns the bytes for the rest of the test.
    // Growing the vector moves the owning pointers, not the blocks, and earlier tile addresses
    // stay valid.
    const uint8_t* AddTile(const NavTileWriter& w) {
        const std::vector<uint8_t>& b = w.Bytes();
        blocks_.push_back(std::make_unique<uint8_t[]>(b.size()));
        std::copy(b.begin(), b.end(), blocks_.back().get());
        provider_.AddSection(blocks_.back().get(), uint32_t(b.size()));
        return blocks_.back().get();
    }
    // Call it after the tiles are added, because the grid takes up sections in Refresh. It can be
    // called again, as the planner test does for each mode.
    void Ready(int32_t mode = 0) {
        grid_.Init(&provider_, mode, 144);
        grid_.Refresh();
        pool_.Build(100);
        search_.Init(&grid_, &pool_);
    }
    // The hint starts afresh on each call, so no lookup depends on the one before it.
    GridLocation At(float x, float z, uint8_t kind = 7, float heading = 0.0f, int8_t turn = 0) {
        uint8_t hint = 9;
        return grid_.Locate(x, z, kind, heading, &hint, turn);
    }
    // Expands a node at l with cost g; the successors stay in the search's buffer.
    void ExpandAt(const GridLocation& l, float g = 0.0f) {
        // Hands back the nodes of the previous expansion, so the successor count and indexes a
        // test reads belong to this call alone.
        search_.ReleaseSuccessors();
        SearchNode<GridLocation> node;
        node.location = l;
        node.g = g;
        ASSERT_TRUE(grid_.Expand(search_, node));
    }
    void TearDown() override {
        // The last expansion still holds its nodes here. Once they are released, a full pool shows
        // that none leaked. This also runs after tests that never call Ready, so both lines must
        // work on a search and pool that were not set up.
        search_.ReleaseSuccessors();
        EXPECT_EQ(pool_.FreeCount(), pool_.Size());
    }

    // Members are destroyed in reverse order: the search goes before the pool and grid it was
    // given, and the grid before the tile bytes and the provider.
    GebrProvider provider_;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    NavGrid grid_;
    GridNodePool pool_;
    GridSearch search_;
};

TEST_F(NavGridTest, CellCentresAndTileCrossingAgreeWithLocate) {
    AddTile(NavTileWriter(5, 0.0f, 0.0f, 2));
    // The second tile starts at 480, which is 200 columns of 2.4, so the two tiles touch without a
    // gap.
    AddTile(NavTileWriter(6, 480.0f, 0.0f, 2));
    Ready();
    // The centre of column 1, row 0 is at z 2.4, while that of column 0, row 0 is at 1.2: this is
    // the half-cell shift of odd columns.
    const GridLocation a = At(3.6f, 2.4f);
    EXPECT_EQ(a.column, 1);
    EXPECT_EQ(a.row, 0);
    EXPECT_FLOAT_EQ(a.x, 3.6f);
    EXPECT_FLOAT_EQ(a.z, 2.4f);
    // Locate returns the centre of the cell, not the point asked for: (1.0, 0.3) becomes (1.2,
    // 1.2).
    const GridLocation b = At(1.0f, 0.3f);
    EXPECT_EQ(b.column, 0);
    EXPECT_FLOAT_EQ(b.x, 1.2f);
    EXPECT_FLOAT_EQ(b.z, 1.2f);
    EXPECT_EQ(b.tileId, 5);

    // Column 199 moving in direction 4 (straight on) enters column 0 of tile 6.
    GridLocation edge = At(199.5f * 2.4f, 25.0f, 7, 1.0f);
    ASSERT_EQ(edge.column, 199);
    ASSERT_EQ(edge.direction, 4);
    ExpandAt(edge);
    const GridLocation* straight = nullptr;
    for (int i = 0; i < search_.SuccessorCount(); ++i)
        if (search_.Successor(i)->location.turn == 0) straight = &search_.Successor(i)->location;
    ASSERT_NE(straight, nullptr);
    EXPECT_EQ(straight->tileId, 6);
    EXPECT_EQ(straight->column, 0);
    // Leaving a shifted column raises the row number: z 25 lies in row 9 of column 199, centred at
    // 24.0, and half a cell further along is row 10 of the even column, centred at 25.2.
    EXPECT_EQ(straight->row, edge.row + 1);
    const GridLocation again = At(straight->x, straight->z);
    EXPECT_EQ(again.tileId, 6);
    EXPECT_EQ(again.column, 0);
    EXPECT_EQ(again.row, straight->row);
    EXPECT_NEAR(again.z, straight->z, 1e-3f);
}

TEST_F(NavGridTest, CodesAndKindsDecidePassability) {
    NavTileWriter w(1, 0.0f, 0.0f);
    // Puts code n in column 2n of row 10. Even columns are not shifted, so the centres are at z
    // 25.2 and code 3, for example, is found at x 15.6.
    for (uint8_t code = 0; code < 8; ++code) w.Cell(2 * code, 10, code);
    AddTile(w);
    Ready();
    struct Case {
        uint8_t code, kind;
        bool passable;
    };
    // Passability is not a plain bit test: code 3 with kind 4 and code 5 with kind 2 share no bit,
    // yet both pass.
    const Case cases[] = {{3, 1, true}, {3, 2, true}, {3, 4, true}, {3, 7, true}, {4, 1, false},
                          {4, 4, true}, {1, 1, true}, {1, 4, false}, {5, 2, true}, {0, 7, false}};
    for (const Case& c : cases) {
        GridLocation l = At(float(2 * c.code) * 2.4f + 1.2f, 10.0f * 2.4f + 1.2f);
        ASSERT_EQ(l.column, 2 * c.code);
        const float cost = grid_.CellCost(&l, c.kind, 0.0f);
        EXPECT_EQ(cost < 999998.0f, c.passable) << "code " << int(c.code) << " kind " << int(c.kind);
        if (c.passable) {
            EXPECT_FLOAT_EQ(cost, 2.4f);
        }
    }
    for (uint8_t code = 0; code < 8; ++code) {
        GridLocation l = At(float(2 * code) * 2.4f + 1.2f, 25.0f);
        EXPECT_EQ(grid_.CellCost(&l, 0, 0.0f), 999999.0f) << "kind 0 passes nowhere, code " << int(code);
    }
    // Code 5 under kind 7 becomes kind 7 after entry; located, it is kind 4.
    GridLocation five = At(10.0f * 2.4f + 1.2f, 25.0f);
    EXPECT_EQ(five.kind, 4);
    // Pricing a cell also writes to the location passed in, so its kind may differ afterwards.
    grid_.CellCost(&five, 7, 0.0f);
    EXPECT_EQ(five.kind, 7);

    // A point on no tile keeps its raw coordinates and the kind asked for, and is blocked.
    GridLocation nowhere = At(-50.0f, -50.0f, 2);
    EXPECT_EQ(nowhere.tileId, -1);
    EXPECT_EQ(nowhere.kind, 2);
    EXPECT_FLOAT_EQ(nowhere.x, -50.0f);
    EXPECT_EQ(grid_.CellCost(&nowhere, 7, 0.0f), 999999.0f);
    GridLocation unloaded = At(5.0f, 5.0f);
    // No tile 77 was added. Unlike id -1, an id the grid does not hold is priced as open ground
    // and given kind 1.
    unloaded.tileId = 77;
    EXPECT_FLOAT_EQ(grid_.CellCost(&unloaded, 4, 0.0f), 2.4f);
    EXPECT_EQ(unloaded.kind, 1);
}

TEST_F(NavGridTest, ExpansionCostsAndTurnLimits) {
    AddTile(NavTileWriter(1, 0.0f, 0.0f, 2));
    Ready();
    // Heading 0 is direction 5 (+z): straight keeps the column, both turns change it.
    const GridLocation l = At(100.0f, 100.0f, 2, 0.0f);
    ASSERT_EQ(l.direction, 5);
    ExpandAt(l, 1.0f);
    ASSERT_EQ(search_.SuccessorCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const SearchNode<GridLocation>* s = search_.Successor(i);
        // A turn moves one column across and half a cell along, a length of 2.4 x 1.118034 =
        // 2.68329. The factor 0.86339 brings that to about 2.317, slightly less than the 2.4 of
        // going straight.
        const float expect = s->location.turn == 0 ? 2.4f : 0.86339f * 2.4f * 1.118034f;
        EXPECT_NEAR(s->g - 1.0f, expect, 1e-4f) << "turn " << int(s->location.turn);
    }
    EXPECT_NEAR(2.4f * 1.118034f, 2.68329f, 1e-5f);

    // After a left turn no second left; after a right turn no second right.
    GridLocation left = l;
    left.turn = -1;
    ExpandAt(left);
    ASSERT_EQ(search_.SuccessorCount(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_GE(search_.Successor(i)->location.turn, 0);
    GridLocation right = l;
    right.turn = 1;
    ExpandAt(right);
    ASSERT_EQ(search_.SuccessorCount(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_LE(search_.Successor(i)->location.turn, 0);
}

TEST_F(NavGridTest, ObstaclesAheadBlockEvenForAStoppedDriver) {
    AddTile(NavTileWriter(1, 0.0f, 0.0f, 2));
    Ready();
    GridLocation cell = At(100.0f, 100.0f, 2);
    ObstacleList list;
    Obstacle own;
    own.x = 90.0f;
    own.z = 100.0f;
    own.speed = 0.0f;
    own.halfLength = 2.0f;
    own.halfWidth = 1.0f;
    // The driver's own vehicle goes in first, as record 0, which makes the parked one records[1]
    // below.
    list.Add(own);
    Obstacle parked;
    parked.x = cell.x;
    parked.z = cell.z;
    parked.halfLength = 2.0f;
    parked.halfWidth = 1.0f;
    parked.vehicleClass = 1;
    list.Add(parked);
    grid_.SetObstacles(&list);
    EXPECT_EQ(grid_.CellCost(&cell, 2, 0.0f), 999999.0f);
    // A class that XORs with the kind to 5 is ignored.
    list.records[1].vehicleClass = 7;
    EXPECT_FLOAT_EQ(grid_.CellCost(&cell, 2, 0.0f), 2.4f);
    // The list is local and the grid outlives it, so the pointer must not stay behind.
    grid_.SetObstacles(nullptr);

    // The list keeps the own vehicle and the 11 nearest others.
    ObstacleList many;
    many.Add(own);
    for (int i = 0; i < 20; ++i) {
        Obstacle o;
        // Offsets run from 20 down to 1, farthest first, so once the list is full each newcomer
        // has to push out a farther one. Offsets 1 to 11 remain.
        o.x = own.x + float(20 - i);
        many.Add(o);
    }
    EXPECT_EQ(many.count, 12);
    for (int i = 1; i < 12; ++i) EXPECT_LE(many.records[i].x - own.x, 11.0f);
}

TEST_F(NavGridTest, LastRowOfLastColumnReadsInsideTheTile) {
    // 40000 cells in 15012 bytes leave about three bits each, so codes can share bytes. Different
    // codes in the last two rows show that neither leaks into the other, and a read beyond the
    // tile would leave its heap block.
    AddTile(NavTileWriter(1, 0.0f, 0.0f).Cell(199, 199, 5).Cell(199, 198, 2));
    Ready();
    GridLocation l = At(199.5f * 2.4f, 479.9f);
    ASSERT_EQ(l.column, 199);
    ASSERT_EQ(l.row, 199);
    EXPECT_EQ(l.kind, 4);
    EXPECT_EQ(NavGridCellCode(grid_.Slot(9).tile, 199, 198), 2);
}

TEST_F(NavGridTest, ShortOrNonFiniteSectionsStayEmpty) {
    // One byte less than the 15012 of a full tile.
    AddTile(NavTileWriter(1, 0.0f, 0.0f, 2).Resize(15011));
    AddTile(NavTileWriter(2, std::numeric_limits<float>::quiet_NaN(), 0.0f, 2));
    AddTile(NavTileWriter(3, 0.0f, std::numeric_limits<float>::infinity(), 2));
    platform::headless::ClearDebugLog();
    grid_.Init(&provider_, 0, 144);
    EXPECT_FALSE(grid_.Refresh());
    EXPECT_NE(platform::headless::DebugLog().find("not a usable tile"), std::string::npos);
    EXPECT_EQ(At(10.0f, 10.0f).tileId, -1);
    AddTile(NavTileWriter(4, 0.0f, 0.0f, 2));
    // True although the three refused sections are still with the provider: the result does not
    // say that every section was usable.
    EXPECT_TRUE(grid_.Refresh());
    EXPECT_EQ(At(10.0f, 10.0f).tileId, 4);
}

// A tile the grid cannot use is named by the file its GEBR chunk came from.
TEST_F(NavGridTest, ARefusedTileSaysWhichFile) {
    struct Case {
        const char* name;
        NavTileWriter tile;
        const char* line;
    };
    // The last two tiles have their full size, so only their minimum gets them refused, and a
    // finite one can be too far out as well.
    const Case cases[] = {
        {"cut short", NavTileWriter(1, 0.0f, 0.0f, 2).Resize(11),
         "GEBR chunk of CITY.VKC: section of 11 bytes in slot 9 is not a usable tile\n"},
        {"minimum not a number", NavTileWriter(2, std::numeric_limits<float>::quiet_NaN(), 0.0f, 2),
         "GEBR chunk of CITY.VKC: section of 15012 bytes in slot 9 is not a usable tile\n"},
        {"minimum far outside", NavTileWriter(3, 0.0f, 2.0e6f, 2),
         "GEBR chunk of CITY.VKC: section of 15012 bytes in slot 9 is not a usable tile\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ChunkWriter w;
        w.Add("GEBR", c.tile.Bytes());
        std::vector<uint8_t> image = w.BuildImageV3();
        ChunkFile file;
        file.SetName("CITY.VKC");
        ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
        // Each case has its own provider and grid, so its section lands in slot 9 and the log can
        // be compared whole.
        GebrProvider provider;
        ChunkHandler* handler = provider.CreateHandler();
        handler->Load(file, 0);
        // The loading job's file object is gone long before the tile is read: the name is kept.
        file.SetName("ANOTHER.VKC");
        NavGrid grid;
        grid.Init(&provider, 0, 144);
        platform::headless::ClearDebugLog();
        EXPECT_FALSE(grid.Refresh());
        EXPECT_EQ(platform::headless::DebugLog(), c.line);
        handler->Unload();
        provider.DestroyHandler(handler);
    }
}

TEST(NavGridTables, TilesPerRowAndHeadingSectors) {
    const int32_t counts[][2] = {{144, 12}, {169, 13}, {196, 14}, {225, 15}, {256, 16}, {100, 10}, {0, 0}};
    for (const auto& c : counts) EXPECT_EQ(navgrid::TilesPerRow(c[0]), c[1]) << c[0];
    // Sector numbers fall as the heading grows and wrap round: 0 gives 5, 1 gives 4 and -1 gives
    // 0. 3 and -3 lie on either side of pi and share sector 2.
    const float headings[] = {3.0f, 2.0f, 1.0f, 0.0f, -1.0f, -2.0f, -3.0f};
    const uint8_t sectors[] = {2, 3, 4, 5, 0, 1, 2};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(navgrid::DirectionOfHeading(headings[i]), sectors[i]);
}

TEST(RouteCacheTest, SeventeenthRouteEvictsTheOldest) {
    RouteCache cache;
    CachedRoute r;
    r.Append(GridLocation{});
    uint8_t ids[17];
    for (int i = 0; i < 17; ++i) {
        // The column marks each route, so a lookup can be checked for content as well as for being
        // found.
        r.points[0].column = i;
        ids[i] = cache.Add(r);
    }
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[16], 16);
    EXPECT_EQ(cache.Find(ids[0]), nullptr);
    ASSERT_NE(cache.Find(ids[1]), nullptr);
    EXPECT_EQ(cache.Find(ids[1])->points[0].column, 1);
    EXPECT_EQ(cache.Find(ids[16])->points[0].column, 16);
    // Each route holds one point, so index 1 is past its end and yields null.
    EXPECT_EQ(cache.PointAt(cache.Find(ids[16]), 1), nullptr);
    // Ids wrap from 127 to 0.
    for (int i = 17; i < 129; ++i) cache.Add(r);
    EXPECT_NE(cache.Find(0), nullptr);
    EXPECT_EQ(cache.Find(0)->id, 0);
}

}  // namespace

namespace {

TEST_F(NavGridTest, PlannerRoutesAroundAWall) {
    // Code 0 closes columns 60 and 61 in rows 37 to 45. Start and goal both lie in row 41, in
    // columns 50 and 72, so the direct way runs into the wall.
    AddTile(NavTileWriter(1, 0.0f, 0.0f, 2).Rect(60, 37, 61, 45, 0));
    for (int32_t mode = 0; mode < 2; ++mode) {
        Ready(mode);
        // Replaces the 100 nodes from Ready, meant for single expansions, with room for a whole
        // search.
        pool_.Build(1000);
        RoutePlanner planner;
        planner.Init(&grid_, &pool_);
        planner.SetStart(120.0f, 100.0f, 2, 1.5707964f, 12.0f);
        planner.SetGoal(175.0f, 100.0f, 2, 1.5707964f);
        planner.Begin();
        // The distance-like heuristic of mode 1 explores more: it ends on its best node.
        if (planner.Run(299) != SearchState::Found) planner.Search().FinishWithBest(false);
        // FinishWithBest also ends in Found, so this state alone does not prove that the goal was
        // reached. Only mode 0 is held to that.
        EXPECT_EQ(planner.Search().State(), SearchState::Found);
        if (mode == 0) {
            EXPECT_TRUE(grid_.Equal(*planner.Search().GoalLocation(), planner.Goal()));
        }
        GridLocation route[300];
        const int32_t n = planner.Search().CopyRoute(route, 300);
        EXPECT_GT(n, 5);
        if (n > 0) {
            // The goal is at 175. For mode 1 the bound only asks for progress from 120, since the
            // wall begins at x 144.
            EXPECT_GT(route[n - 1].x, mode == 0 ? 170.0f : 135.0f) << "mode " << mode;
        }
        for (int32_t i = 0; i < n; ++i) {
            const bool inWall = route[i].column >= 60 && route[i].column <= 61 && route[i].row >= 37 && route[i].row <= 45;
            EXPECT_FALSE(inWall) << "step " << i;
            if (i > 0) {
                // Neighbouring cells differ by at most 2.4 on either axis, so 2.5 allows for
                // rounding but not for a skipped cell.
                EXPECT_LE(std::fabs(route[i].x - route[i - 1].x), 2.5f);
                EXPECT_LE(std::fabs(route[i].z - route[i - 1].z), 2.5f);
            }
        }
        // The planner's nodes must be back before the next pass rebuilds the pool.
        planner.Reset();
        EXPECT_EQ(pool_.FreeCount(), pool_.Size());
    }
}

}  // namespace

namespace {

// MiniCity's tile: open at the start, closed under the building.
TEST_F(NavGridTest, MiniCityTileClosesTheBuilding) {
    const citykit::Bytes tile = MiniCity::NavTile();
    ASSERT_EQ(tile.size(), 15012u);
    // This tile comes as finished bytes, not from a NavTileWriter, so it is copied by hand into
    // the same kind of exact-size block as in AddTile.
    blocks_.push_back(std::make_unique<uint8_t[]>(tile.size()));
    std::copy(tile.begin(), tile.end(), blocks_.back().get());
    provider_.AddSection(blocks_.back().get(), uint32_t(tile.size()));
    Ready();
    GridLocation start = At(MiniCity::kStartX, MiniCity::kStartZ, 7);
    EXPECT_EQ(start.tileId, MiniCity::kNavTileId);
    EXPECT_FLOAT_EQ(grid_.CellCost(&start, 2, 0.0f), 2.4f);
    // These fall in the neighbouring columns 40, 41 and 42.
    for (float x : {97.0f, 100.0f, 103.0f}) {
        GridLocation b = At(x, 20.0f, 7);
        EXPECT_EQ(grid_.CellCost(&b, 2, 0.0f), 999999.0f) << x;
    }
    GridLocation hole = At(MiniCity::kHoleX, MiniCity::kHoleZ, 7);
    EXPECT_EQ(grid_.CellCost(&hole, 7, 0.0f), 999999.0f);
}

}  // namespace
