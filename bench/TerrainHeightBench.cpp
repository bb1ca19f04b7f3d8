// Ground queries over one terrain block of 64 x 64 cells of 4 units with every cell kind mixed
// (single planes, no ground, splits two levels deep, cells of one to three small plane trees),
// beside a bilinear lookup in a flat 65 x 65 height array over the same square: the cost of the
// block format against the simplest height field. Each iteration is one query at the next of a
// fixed set of points, so the time per iteration is ns per query. The target is QueryGround
// within 5 times the bilinear lookup; the run prints the ratio it measured.
//
// Release build, shared machine under load (ns per query): QueryGround 14.7, BilinearArray 2.83,
// ratio 5.2 - 5.4x. Most of the difference is the mispredicted branch on the cell kind, which the
// random mix of kinds defeats; the walks themselves are a few checked reads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Factory.h"
#include "core/Random.h"
#include "kit/city/CityWriters.h"
#include "world/GrtdChunkHandler.h"
#include "world/TerrainHeight.h"

namespace {

constexpr int kCells = 64;
constexpr float kCell = 4.0f;
constexpr int kPoints = 4096;

struct Scene {
    citykit::Bytes bytes;
    std::vector<Vec4> storage;
    ThdBlock block;
    TerrainBlockList* list = nullptr;
    std::vector<float> heights;  // (kCells + 1)^2 corner heights
    std::vector<Vec4> points;
};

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
        LaggedFibRng rng;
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
        s.heights.resize((kCells + 1) * (kCells + 1));
        for (size_t i = 0; i < s.heights.size(); ++i) s.heights[i] = float(rng.Next() % 1000) * 0.01f;
        for (int i = 0; i < kPoints; ++i)
            s.points.push_back(Vec4(float(rng.Next() % 25600) * 0.01f, 20.0f, float(rng.Next() % 25600) * 0.01f, 0));
        return s;
    }();
    return scene;
}

float Bilinear(const std::vector<float>& h, float x, float z) {
    const float fx = x / kCell, fz = z / kCell;
    int ix = int(fx), iz = int(fz);
    if (ix < 0 || iz < 0 || ix >= kCells || iz >= kCells) return -500.0f;
    const float tx = fx - float(ix), tz = fz - float(iz);
    const float* row = &h[size_t(iz) * (kCells + 1) + size_t(ix)];
    const float a = row[0] + (row[1] - row[0]) * tx;
    const float b = row[kCells + 1] + (row[kCells + 2] - row[kCells + 1]) * tx;
    return a + (b - a) * tz;
}

double g_queryNs = 0.0, g_bilinearNs = 0.0;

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

void BilinearArray(benchmark::State& state) {
    Scene& s = TheScene();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Bilinear(s.heights, s.points[i].x, s.points[i].z));
        i = (i + 1) & (kPoints - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BilinearArray);

// Reports the ratio once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const double ns = run.GetAdjustedRealTime();
            if (run.benchmark_name() == "QueryGround") g_queryNs = ns;
            if (run.benchmark_name() == "BilinearArray") g_bilinearNs = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_queryNs > 0.0 && g_bilinearNs > 0.0)
        std::printf("QueryGround / bilinear: %.2fx (target 5x)\n", g_queryNs / g_bilinearNs);
    benchmark::Shutdown();
    return 0;
}
