// Navigation grid tiles. The input is 60 bytes of query (a cell count, two points with
// headings, kinds, an obstacle, a seed), a tile count byte, then each tile as a 16-bit size
// and that many bytes of "GEBR" section. The tiles go into a GebrProvider; the grid refreshes,
// locates the points, costs cells with and without the obstacle, expands the located cells,
// and runs a 300-step search between the points. Every located cell must lie in its tile, every
// cost be positive, and every search node be back in the pool after the reset.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ai/RoutePlanner.h"
#include "kit/FuzzKit.h"
#include "world/GebrChunkHandler.h"

namespace {

void CheckLocation(const GridLocation& l) {
    if (l.tileId == -1) return;
    FUZZ_CHECK(l.column >= 0 && l.column < 200 && l.row >= 0 && l.row < 200);
    FUZZ_CHECK(std::isfinite(l.x) && std::isfinite(l.z));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const std::int32_t cellCount = input.Byte() + 100;
    float px[2], pz[2], heading[2];
    std::uint8_t kind[2];
    for (int i = 0; i < 2; ++i) {
        px[i] = input.Float();
        pz[i] = input.Float();
        heading[i] = input.FloatIn(-4.0f, 4.0f);
        kind[i] = input.Byte();
    }
    Obstacle other;
    other.x = input.Float();
    other.z = input.Float();
    other.velocityX = input.FloatIn(-50, 50);
    other.velocityZ = input.FloatIn(-50, 50);
    other.halfLength = input.FloatIn(0, 10);
    other.halfWidth = input.FloatIn(0, 10);
    other.vehicleClass = input.Byte();
    const float ownSpeed = input.Float();
    const std::uint32_t seed = input.U32();

    GebrProvider provider;
    std::vector<std::unique_ptr<std::uint8_t[]>> tiles;
    const int tileCount = input.Byte() % 4;
    for (int i = 0; i < tileCount; ++i) {
        const std::uint16_t want = input.U16();
        const std::string bytes = input.Bytes(want);
        // Exactly the section's size, so reading past it is caught.
        tiles.push_back(std::make_unique<std::uint8_t[]>(bytes.size() ? bytes.size() : 1));
        std::memcpy(tiles.back().get(), bytes.data(), bytes.size());
        provider.AddSection(tiles.back().get(), static_cast<std::uint32_t>(bytes.size()));
    }

    RouteCache cache;
    NavGrid grid;
    grid.Init(&provider, seed & 1, cellCount);
    grid.SetRouteCache(&cache);
    if (grid.Refresh()) CountAccepted();

    GridLocation at[2];
    for (int i = 0; i < 2; ++i) {
        std::uint8_t hint = static_cast<std::uint8_t>(seed >> 8);
        at[i] = grid.Locate(px[i], pz[i], kind[i], heading[i], &hint, 0);
        CheckLocation(at[i]);
    }
    CachedRoute route;
    route.Append(at[0]);
    route.Append(at[1]);
    cache.Add(route);

    ObstacleList obstacles;
    Obstacle own;
    own.x = px[0];
    own.z = pz[0];
    own.speed = ownSpeed;
    own.halfLength = 2.0f;
    own.halfWidth = 1.0f;
    obstacles.Add(own);
    obstacles.Add(other);

    GridNodePool pool;
    pool.Build(1000);
    GridSearch search;
    search.Init(&grid, &pool);
    for (int pass = 0; pass < 2; ++pass) {
        grid.SetObstacles(pass ? &obstacles : nullptr);
        for (int i = 0; i < 2; ++i) {
            GridLocation l = at[i];
            const float cost = grid.CellCost(&l, kind[i], static_cast<float>(seed & 0xFF));
            FUZZ_CHECK(cost > 0.0f);
            SearchNode<GridLocation> node;
            node.location = at[i];
            FUZZ_CHECK(grid.Expand(search, node));
            FUZZ_CHECK(search.SuccessorCount() <= 10);
            for (int k = 0; k < search.SuccessorCount(); ++k) CheckLocation(search.Successor(k)->location);
            search.ReleaseSuccessors();
        }
    }

    RoutePlanner planner;
    planner.Init(&grid, &pool);
    planner.SetStart(px[0], pz[0], kind[0], heading[0], ownSpeed);
    planner.SetGoal(px[1], pz[1], kind[1], heading[1]);
    planner.Begin();
    planner.Run(300);
    if (planner.Search().State() != SearchState::Found) planner.Search().FinishWithBest((seed & 2) != 0);
    GridLocation points[300];
    const std::int32_t n = planner.Search().CopyRoute(points, 300);
    for (std::int32_t i = 0; i < n; ++i) CheckLocation(points[i]);
    planner.Reset();
    FUZZ_CHECK(pool.FreeCount() == pool.Size());
    return 0;
}
