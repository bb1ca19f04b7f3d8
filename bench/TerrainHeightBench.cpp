// Ground queries over one terrain block of 64 x 64 cells of 4 units with every cell kind mixed
// (single planes, no ground, splits two levels deep, cells of one to three small plane trees),
// beside the simplest layout of the same surface: a flat grid of 4 x 4 sub-cells a cell, each
// listing the (at most three) planes the block offers there, worked out once from the block's
// description; a query takes its sub-cell, works out each plane's height and keeps the one the
// block keeps (the highest below the query height + 0.5). Both answer the same heights, which
// the run checks at every query point and prints. Each iteration is one query at the next of a
// fixed set of points, so the time per iteration is ns per query. The target is QueryGround
// within 2 times the flat grid; the run prints the ratio it measured, and what still differs
// when it is over: QueryGround goes through the block list service, reads the block through its
// checked views (cell code nibbles, split table, tree nodes and leaves, planes) and descends the
// splits and trees; the flat grid has them resolved to sub-cells already and reads plain arrays.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "core/Factory.h"
#include "core/Random.h"
#include "kit/city/CityWriters.h"
#include "world/GrtdChunkHandler.h"
#include "world/TerrainHeight.h"

namespace {

constexpr int kCells = 64;
constexpr float kCell = 4.0f;
constexpr int kPoints = 4096;

// The flat reference: per sub-cell up to three plane indices (kNoPlane for none).
constexpr int kSub = 4;  // sub-cells a cell side: resolves two split levels and a tree cut in them
constexpr int kSubCells = kCells * kSub;
constexpr uint16_t kNoPlane = 0xFFFF;
struct SubCell {
    uint16_t planes[3];
};

struct Scene {
    citykit::Bytes bytes;
    std::vector<Vec4> storage;
    ThdBlock block;
    TerrainBlockList* list = nullptr;
    std::vector<citykit::ThdPlane> planes;
    std::vector<SubCell> grid;  // kSubCells x kSubCells, rows along z
    std::vector<Vec4> points;
};

// The planes a description cell offers at the fractions (fx, fz) within it.
void PlanesAt(const citykit::ThdDesc& d, int cell, float fx, float fz, SubCell* out) {
    for (uint16_t& p : out->planes) p = kNoPlane;
    bool xTurn = true;
    while (d.cells[size_t(cell)].code == 14) {
        const citykit::ThdSplit& split = d.splits[d.cells[size_t(cell)].entry];
        float& f = xTurn ? fx : fz;
        cell = f < 0.5f ? split.first : split.second;
        f = f < 0.5f ? f * 2.0f : (f - 0.5f) * 2.0f;
        xTurn = !xTurn;
    }
    const citykit::ThdCell& c = d.cells[size_t(cell)];
    if (c.code == 0) return;
    if (c.code == 15) {
        out->planes[0] = c.entry;
        return;
    }
    for (int t = 0; t < c.code && t < 3; ++t) {
        const citykit::ThdTree& tree = d.trees[size_t(c.entry + t)];
        int node = 0;
        for (;;) {
            const citykit::ThdNode& n = tree.nodes[size_t(node)];
            const int child = float(n.a) * fx + float(n.b) * fz + float(n.c) > -0.00001f ? n.front : n.back;
            if (child < 0) {
                node = -child;
                continue;
            }
            out->planes[t] = tree.leaves[size_t(child)];
            break;
        }
    }
}

Scene& TheScene() {
    static Scene scene = [] {
        Scene s;
        citykit::ThdDesc d;
        d.cellsX = d.cellsZ = kCells;
        d.cellX = d.cellZ = kCell;
        // Planes: flat ground at a few heights and gentle slopes.
        for (int i = 0; i < 16; ++i) d.planes.push_back({0.02f * float(i % 5) - 0.04f, 1, 0.01f * float(i % 3), float(i) * 0.5f, uint16_t(i), 0});
        // Trees: one leaf each, and a two-leaf tree cutting along x.
        for (int t = 0; t < 8; ++t) d.trees.push_back({{{0, 0, 1, 0, 0}}, {uint16_t(t)}});
        d.trees.push_back({{{2, 0, -1, 0, 1}}, {uint16_t(3), uint16_t(9)}});
        // Unseeded, the generator answers 0 for ever: one cell kind and one query point.
        LaggedFibRng rng;
        rng.Seed(2024);
        const int grid = kCells * kCells;
        d.cells.resize(grid);
        for (int i = 0; i < grid; ++i) {
            const uint32_t r = rng.Next() % 100;
            if (r < 50) d.cells[i] = {15, uint16_t(r % 16)};
            else if (r < 55) d.cells[i] = {0, 0};
            else if (r < 80) d.cells[i] = {uint8_t(1 + r % 3), uint16_t(r % 6)};
            else {
                // A split into a plane half and a split half of a plane and a tree cell.
                const int32_t base = int32_t(d.cells.size());
                d.cells[i] = {14, uint16_t(d.splits.size())};
                d.splits.push_back({base, base + 1});
                d.cells.push_back({15, uint16_t(r % 16)});
                d.cells.push_back({14, uint16_t(d.splits.size())});
                d.splits.push_back({base + 2, base + 3});
                d.cells.push_back({15, uint16_t((r + 1) % 16)});
                d.cells.push_back({1, uint16_t(8)});
            }
        }
        s.bytes = citykit::ThdBlockBytes(d);
        s.storage.resize((s.bytes.size() + 15) / 16);
        std::memcpy(s.storage.data(), s.bytes.data(), s.bytes.size());
        if (s.block.Attach(BlockView(s.storage.data(), s.bytes.size())) != ThdBlock::kAttached)
            std::fprintf(stderr, "the benchmark block was refused\n");
        s.list = CreateService<TerrainBlockList>(ServiceId::TerrainBlockList);
        s.list->AddBlock(&s.block);
        s.planes = d.planes;
        s.grid.resize(size_t(kSubCells) * kSubCells);
        for (int sz = 0; sz < kSubCells; ++sz)
            for (int sx = 0; sx < kSubCells; ++sx)
                PlanesAt(d, (sz / kSub) * kCells + sx / kSub, (float(sx % kSub) + 0.5f) / kSub,
                         (float(sz % kSub) + 0.5f) / kSub, &s.grid[size_t(sz) * kSubCells + size_t(sx)]);
        for (int i = 0; i < kPoints; ++i)
            s.points.push_back(Vec4(float(rng.Next() % 25600) * 0.01f, 20.0f, float(rng.Next() % 25600) * 0.01f, 0));
        return s;
    }();
    return scene;
}

// The height of the same surface at (x, y, z) from the flat grid, -500 where there is none.
float FlatGridHeight(const Scene& s, float x, float y, float z) {
    const int ix = int(x * (kSub / kCell)), iz = int(z * (kSub / kCell));
    if (x < 0.0f || z < 0.0f || ix >= kSubCells || iz >= kSubCells) return -500.0f;
    const SubCell& cell = s.grid[size_t(iz) * kSubCells + size_t(ix)];
    float best = -500.0f;
    const float limit = y + 0.5f;
    for (uint16_t index : cell.planes) {
        if (index == kNoPlane) break;
        const citykit::ThdPlane& p = s.planes[index];
        const float h = (p.d - p.a * x - p.c * z) / p.b;
        if ((best < h && h < limit) || best > limit || best == -500.0f) best = h;
    }
    return best;
}

// Query points where the two answers differ, and where the block has ground.
int DifferingAnswers(int* withGround) {
    Scene& s = TheScene();
    int differ = 0;
    *withGround = 0;
    for (const Vec4& p : s.points) {
        const float h = TerrainHeight::QueryGround(p)->height;
        differ += h != FlatGridHeight(s, p.x, p.y, p.z);
        *withGround += h != TerrainHeight::kNoGround;
    }
    return differ;
}

void QueryGround(benchmark::State& state) {
    Scene& s = TheScene();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TerrainHeight::QueryGround(s.points[i])->height);
        i = (i + 1) & (kPoints - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(QueryGround);

void FlatGrid(benchmark::State& state) {
    Scene& s = TheScene();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FlatGridHeight(s, s.points[i].x, s.points[i].y, s.points[i].z));
        i = (i + 1) & (kPoints - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FlatGrid);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("QueryGround against the flat grid of the same planes", "QueryGround", "FlatGrid",
                benchratio::AtMost(2.0),
                "QueryGround goes through the block list service, reads the block through its checked views and "
                "descends the splits and trees (a branch on the cell kind the mixed cells mispredict, dependent "
                "loads of code, entry and plane); the flat grid reads plain arrays of planes resolved to sub-cells");
        int withGround = 0;
        const int differ = DifferingAnswers(&withGround);
        std::printf("answers: %d of %d query points differ (%d of them on ground)\n", differ, kPoints, withGround);
    });
}
