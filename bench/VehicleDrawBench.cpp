// Drawing 14 close vehicles at night: each vehicle's Render queues its spot lights, flares,
// ground glow and every wheel, part and light instance (in arrays of 16) into a recording view,
// lit by the manager's lighting record. Beside it, a memcpy of the same instance records the
// frame produced. The draw should stay within 10x of the copy; the ratio is printed after the
// runs.
//
// Debug build with sanitizers (-O1), 8-core machine under load: draw 349-576 us, copy 0.45 us,
// ratio about 760x: not within 10x there; a Release figure is still to be taken. The recording
// view allocates a vector per submitted array, which the renderer's arrays do not.
//
// Still differs: the draw also culls (distance cone, view cone, box), picks the level of detail,
// asks the manager for lighting, walks the node table with the part filter, builds every node
// matrix and wheel matrix and packs colour and deformation; the copy only moves bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleRenderer.h"
#include "vehicles/kit/ContactKit.h"
#include "vehicles/kit/ManagerKit.h"
#include "vehicles/kit/RenderKit.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

constexpr int kVehicles = 14;

struct Scene {
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitBodyWithVectors> body;
    std::vector<std::unique_ptr<KitDynamics>> dynamics;
    std::vector<std::unique_ptr<CoreVehicle>> vehicles;
    KitWorldPort port;
    VehicleManager manager;
    KitRecordingView view;
    KitLightEffects effects;

    Scene() {
        KitModelBuilder b = KitCar::Builder();
        b.nodes[b.AddNode(8, 50, 0, KitCar::kShell)].record.vectorIndex = 0;
        b.nodes[b.AddNode(8, 51, 0, KitCar::kShell)].record.vectorIndex = 1;
        model = b.Build();
        body = std::make_unique<KitBodyWithVectors>(*model);
        body->SetVector(0, Vec4(-0.7f, 0.5f, 2.0f, 1));
        body->SetVector(1, Vec4(0.7f, 0.5f, 2.0f, 1));
        port.timeOfDay = 3;
        port.interiorLit = true;
        manager.SetWorldPort(&port);
        manager.LevelInit();
        view.LookFrom(Vec4(0, 0, -40, 1));
        for (int i = 0; i < kVehicles; ++i) {
            const Vec4 at(static_cast<float>(i % 7) * 3.0f - 9.0f, 0.0f, static_cast<float>(i / 7) * 6.0f, 1.0f);
            dynamics.push_back(std::make_unique<KitDynamics>(nullptr, at));
            for (int w = 0; w < 4; ++w) {
                dynamics.back()->wheelFlags[w] = 1;
                dynamics.back()->wheelMatrices[w] =
                    Mat44::Translation(at.x + (w % 2 ? 0.8f : -0.8f), -0.5f, at.z + (w < 2 ? 1.5f : -1.5f));
            }
            auto v = std::make_unique<CoreVehicle>();
            v->SetupCommon(dynamics.back().get(), body.get());
            v->AttachServices(&manager, nullptr);
            v->timeOfDay = 3;
            v->sizeRadius = 2.0f;
            for (int e : {v->lightTypeNodes[1], v->lightTypeNodes[3]}) v->lights[e].on = 1;
            manager.AddVehicle(v.get());
            vehicles.push_back(std::move(v));
        }
    }
    ~Scene() {
        for (auto& v : vehicles) manager.RemoveVehicle(v.get());
    }
    void DrawAll() {
        view.spots.clear();
        view.singles.clear();
        view.arrays.clear();
        for (auto& v : vehicles) v->RenderTo(&view);
    }
};

double g_drawNs = 0.0;
double g_copyNs = 0.0;

void BM_DrawFourteenAtNight(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.DrawAll();
        benchmark::DoNotOptimize(scene.view.arrays.data());
    }
    state.counters["instances"] = static_cast<double>(scene.view.All().size());
}
BENCHMARK(BM_DrawFourteenAtNight)->Unit(benchmark::kMicrosecond);

void BM_CopySameRecords(benchmark::State& state) {
    Scene scene;
    scene.DrawAll();
    const std::vector<PartInstance> records = scene.view.All();
    std::vector<PartInstance> out(records.size());
    for (auto _ : state) {
        std::memcpy(out.data(), records.data(), records.size() * sizeof(PartInstance));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["instances"] = static_cast<double>(records.size());
}
BENCHMARK(BM_CopySameRecords)->Unit(benchmark::kMicrosecond);

// Both sides timed in the same run, then the ratio.
void BM_Ratio(benchmark::State& state) {
    Scene scene;
    scene.DrawAll();
    const std::vector<PartInstance> records = scene.view.All();
    std::vector<PartInstance> out(records.size());
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) scene.DrawAll();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            std::memcpy(out.data(), records.data(), records.size() * sizeof(PartInstance));
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        auto t2 = std::chrono::steady_clock::now();
        g_drawNs = std::chrono::duration<double, std::nano>(t1 - t0).count() / 100.0;
        g_copyNs = std::chrono::duration<double, std::nano>(t2 - t1).count() / 100.0;
    }
    state.counters["ratio"] = g_copyNs > 0.0 ? g_drawNs / g_copyNs : 0.0;
}
BENCHMARK(BM_Ratio)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("draw of %d vehicles: %.2f us, copy of its records: %.3f us, ratio %.1fx (target within 10x)\n",
                kVehicles, g_drawNs / 1000.0, g_copyNs / 1000.0, g_copyNs > 0.0 ? g_drawNs / g_copyNs : 0.0);
    benchmark::Shutdown();
    return 0;
}
