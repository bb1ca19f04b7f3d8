// A 4096-instance exterior sector drawn from inside it: BM_Quadtree walks the sector's quadtree
// (cells culled with their subtrees, front to back, level of detail per cell) into 64-entry
// batches; BM_EveryInstance gives each of the 4096 instances its own cull value and band and
// batches the visible ones, the work the quadtree saves. The target is the quadtree 3x faster.
// The run prints the ratio and both drawn counts (they differ: the quadtree decides per cell,
// whose bounding sphere is far larger than an instance's).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "kit/city/SectorWriters.h"
#include "tests/world/SectorFakes.h"
#include "physics/PhysStaticGeometry.h"
#include "world/SectorLod.h"
#include "world/SectorTables.h"
#include "world/WorldManager.h"

namespace {

// Root 4096 units wide, 32 x 32 level-5 cells of 128 units with 4 instances each.
struct BigSector {
    BigSector() {
        std::vector<citykit::InstanceDesc> instances;
        std::vector<citykit::SceneNodeDesc> nodes(1);
        std::vector<std::vector<uint16_t>> children;
        // Levels 1-4 as full quadtrees; level-5 leaves hold the instances.
        struct Pending {
            int node;
            uint16_t level, x, z;
        };
        std::vector<Pending> queue = {{0, 0, 0, 0}};
        for (size_t q = 0; q < queue.size(); ++q) {
            const Pending p = queue[q];
            if (p.level == 5) {
                for (int k = 0; k < 4; ++k) {
                    const float x = (float(p.x) + 0.25f + 0.5f * float(k & 1)) * 128.0f - 2048.0f;
                    const float z = (float(p.z) + 0.25f + 0.5f * float(k >> 1)) * 128.0f - 2048.0f;
                    nodes[size_t(p.node)].instances.push_back(int32_t(instances.size()));
                    instances.push_back({x, 0.0f, z, 0x0401});
                }
                continue;
            }
            for (int c = 0; c < 4; ++c) {
                const int child = int(nodes.size());
                const uint16_t cx = uint16_t(p.x * 2 + (c & 1)), cz = uint16_t(p.z * 2 + (c >> 1));
                nodes.push_back({uint16_t(p.level + 1), cx, cz, {}});
                nodes[size_t(p.node)].children[c] = uint16_t(child);
                queue.push_back({child, uint16_t(p.level + 1), cx, cz});
            }
        }
        nodes[0].level = 0;
        scene = std::make_unique<BytesSection>(citykit::SceneSection(1, 0, 4096.0f, -2048.0f, -2048.0f, nodes));
        records = std::make_unique<BytesSection>(citykit::InstanceSection(1, 0, instances));
        manager.SectorContent().SetSink(&sink);
        manager.RegisterChunk(scene.get(), WorldManager::kSceneSection);
        manager.RegisterChunk(records.get(), WorldManager::kInstanceSection);
        sector = manager.Registered(0);
        Vec4 back;
        const Mat44 camera = CameraAt(100.0f, 2.0f, 50.0f);
        WorldManager::BuildCullPlanes(camera, 1.5707964f, 4.0f / 3.0f, pass.planes, &back);
        pass.childOrderFrom = back;
        pass.camera = camera;
        pass.distanceFactor = 1.04f / 1.5707964f;
    }

    // Each instance culled alone, as a 10-unit sphere at level 5's category scale.
    int32_t EveryInstance() {
        const Vec4 eye = pass.camera.Row(3);
        const float f = pass.distanceFactor * sector->categoryScales[5];
        InstanceParams batch[64];
        int32_t pending = 0, drawn = 0;
        const int32_t count = sector->InstanceCount();
        for (int32_t u = 0; u < count; ++u) {
            if (!sector->Drawable(u)) continue;
            const uint8_t* record = sector->instanceArray + 32 * u;
            const Vec4 p = InstancePosition(record);
            const float value =
                SectorLod::CullValue(*sector, pass, Vec4(p.x - eye.x, p.y - eye.y, p.z - eye.z, 0.0f), 10.0f, f);
            if (value < -0.00001f) continue;
            const LodDrawState state = SectorLod::SelectBand(*sector, value);
            InstanceParams& e = batch[pending++];
            e.Init();
            PhysGeom::GetMatrix(reinterpret_cast<const PhysGeom*>(record), &e.worldMatrix);
            e.modelHandle = InstanceModelHandle(record);
            e.flags = state.flags;
            e.alpha = state.alpha;
            if (pending == 64) {
                drawn += int32_t(sink.SubmitBatch(nullptr, batch, 64));
                pending = 0;
            }
        }
        if (pending) drawn += int32_t(sink.SubmitBatch(nullptr, batch, uint32_t(pending)));
        return drawn;
    }
    int32_t Quadtree() {
        pass.drawnCount = 0;
        manager.SectorContent().Draw(*sector, pass);
        manager.SectorContent().FlushBatch(pass);
        return pass.drawnCount;
    }

    // Counts without keeping the entries.
    struct CountingSink : RecordingSink {
        uint32_t SubmitBatch(RenderView*, const InstanceParams*, uint32_t count) override { return count; }
    } sink;
    WorldManager manager;
    std::unique_ptr<BytesSection> scene, records;
    WorldSector* sector = nullptr;
    WorldDrawPass pass;
};

BigSector& Sector() {
    static BigSector sector;
    return sector;
}

void BM_Quadtree(benchmark::State& state) {
    BigSector& s = Sector();
    for (auto _ : state) benchmark::DoNotOptimize(s.Quadtree());
    state.counters["drawn"] = s.Quadtree();
}
BENCHMARK(BM_Quadtree);

void BM_EveryInstance(benchmark::State& state) {
    BigSector& s = Sector();
    for (auto _ : state) benchmark::DoNotOptimize(s.EveryInstance());
    state.counters["drawn"] = s.EveryInstance();
}
BENCHMARK(BM_EveryInstance);

// Both sides timed in one run: the ratio and what still differs.
void BM_Compare(benchmark::State& state) {
    BigSector& s = Sector();
    double quadtree = 0.0, every = 0.0;
    for (auto _ : state) {
        const double t0 = benchratio::ThreadSeconds();
        for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(s.Quadtree());
        const double t1 = benchratio::ThreadSeconds();
        for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(s.EveryInstance());
        const double t2 = benchratio::ThreadSeconds();
        quadtree += (t1 - t0) * 1e6 / 50.0;
        every += (t2 - t1) * 1e6 / 50.0;
    }
    const double n = double(state.iterations());
    state.counters["quadtree us"] = quadtree / n;
    state.counters["every us"] = every / n;
}
BENCHMARK(BM_Compare)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        const char* const differs =
            "the quadtree's cells are culled with their subtrees front to back, a level of detail per cell, too "
            "little of the sector left out to beat a cull value per instance";
        r.Ratio("every instance against the quadtree", "BM_EveryInstance", "BM_Quadtree", benchratio::AtLeast(3.0),
                differs);
        const double tree = r.Counter("BM_Compare", "quadtree us"), every = r.Counter("BM_Compare", "every us");
        if (tree > 0.0) {
            std::printf("alternating batches: quadtree %.1f us, every instance %.1f us: %.2fx", tree, every,
                        every / tree);
            benchratio::Verdict(every / tree, benchratio::AtLeast(3.0), differs);
        }
        BigSector& s = Sector();
        std::printf("drawn %d by the quadtree vs %d by every instance, of %d\n", s.Quadtree(), s.EveryInstance(),
                    s.sector->InstanceCount());
    });
}
