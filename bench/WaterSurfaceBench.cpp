// The 22 x 22 wave surface in front of the camera: FillSurface (the three wave components by
// the cosine recurrence, seeded once per frame) beside the same grid by per-point CosApprox and
// SinApprox (EvaluateWaves with its normal). Target: the recurrence at least 2x faster. The
// largest height difference between the two is printed before the timings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "render/RenderView.h"
#include "world/CellGrid.h"
#include "world/WaterSurface.h"

namespace {

// One shared scene, with fixed water, clock and camera, feeds both timed loops and the accuracy
// check, so they work on the same grid and wave state. The check fills the surface once and prints
// its result first, then the benchmarks run. The grid class gives the same water answer at every
// position, so results don't depend on where the camera stands.
class DeepWater : public WorldCellGrid {
public:
    bool HasWater(float, float) const override { return true; }
    float WaterAmount(float, float) const override { return 16.0f; }
    void WaterColour(Vec4* out, float, float) const override { *out = Vec4(0.2f, 0.4f, 0.5f, 0.8f); }
};

struct Scene {
    GameClock clock;
    DeepWater grid;
    RenderView view;
    WaterSurface surface;
    Mat44 camera = Mat44::Identity();
    Scene() {
        // The services are registered before Init and UpdateVisibleArea, so that both can find
        // this clock and grid.
        ServiceTable::Set(ServiceId::GameClock, &clock);
        ServiceTable::Set(ServiceId::WorldCellGrid, &grid);
        clock.SetTicks(5000);
        view.SetFieldOfView(1.5707964f);
        view.SetAspectRatio(4.0f / 3.0f);
        surface.Init();
        // With s = sqrt(0.5) the two tilted rows keep unit length (0.5 + 0.5 = 1) and stay
        // perpendicular (s*s - s*s = 0).
        const float s = std::sqrt(0.5f);
        camera.SetRow(1, Vec4(0, s, s, 0));
        camera.SetRow(2, Vec4(0, s, -s, 0));
        camera.SetRow(3, Vec4(123.0f, -5.0f, 456.0f, 1.0f));
        // Called once only: no benchmark moves the area afterwards.
        surface.UpdateVisibleArea(camera, &view);
    }
    // The grid point by point, as the surface would be without the recurrence.
    void PerPoint(std::vector<WaterVertex>& out) const {
        // Needs room for n * n vertices in out. Rows run along x and points within a row along z,
        // one unit apart: with n = 22, k = 1 and j = 3 land in slot 25.
        const int n = surface.PointsPerRow();
        for (int k = 0; k < n; ++k) {
            for (int j = 0; j < n; ++j) {
                const float x = surface.OriginX() + float(k), z = surface.OriginZ() + float(j);
                Vec4 normal;
                const float y = surface.EvaluateWaves(x, surface.BaseHeight(), z, &normal, surface.AmplitudeScale(),
                                                      surface.WaveTime());
                out[size_t(k * n + j)] = WaterVertex{{x, y, z}, {normal.x, normal.y, normal.z}, {0, 0}, {0, 0, 0, 0}};
            }
        }
    }
};

Scene& TheScene() {
    // Built on the first call, from Report, so setup is never timed. Being static, it also keeps
    // the registered clock and grid alive between benchmarks.
    static Scene scene;
    return scene;
}

void BM_SurfaceByRecurrence(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        s.surface.FillSurface();
        benchmark::DoNotOptimize(s.surface.SurfaceBuffer().Model(0));
    }
}
BENCHMARK(BM_SurfaceByRecurrence);

void BM_SurfacePerPointCos(benchmark::State& state) {
    Scene& s = TheScene();
    // Sized for the largest grid and allocated outside the loop, so only the evaluation is timed.
    std::vector<WaterVertex> out(size_t(WaterSurface::kMaxPoints * WaterSurface::kMaxPoints));
    for (auto _ : state) {
        s.PerPoint(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SurfacePerPointCos);

void Report() {
    Scene& s = TheScene();
    s.surface.FillSurface();
    float worst = 0.0f;
    WaterBuffer& buffer = s.surface.SurfaceBuffer();
    for (int m = 0; m < 2; ++m) {
        for (int i = 0; i < buffer.Count(m); ++i) {
            const WaterVertex& v = buffer.Model(m)[i];
            // Uses each vertex's own x and z, so the check needs no knowledge of how the points
            // are split between the two models.
            const float h = s.surface.EvaluateWaves(v.position[0], s.surface.BaseHeight(), v.position[2], nullptr,
                                                    s.surface.AmplitudeScale(), s.surface.WaveTime());
            worst = std::fmax(worst, std::fabs(h - v.position[1]));
        }
    }
    std::printf("surface %d x %d points: largest height difference recurrence vs per point %.3g\n",
                s.surface.PointsPerRow(), s.surface.PointsPerRow(), double(worst));
}

}  // namespace

int main(int argc, char** argv) {
    Report();
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        // The ratio is recurrence time over per-point time, so 2x faster means at most 0.5: 3 us
        // against 10 us gives 0.3 and passes.
        r.Ratio("surface by the recurrence against per-point cosines", "BM_SurfaceByRecurrence",
                "BM_SurfacePerPointCos", benchratio::AtMost(0.5),
                "the recurrence still works out each point's normal and writes its vertex, which both sides do");
    });
}
