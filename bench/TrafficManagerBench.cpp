// The traffic manager's tick with 40 cars (12 driven by traffic drivers, 28 parked) on a 16 x 16
// street lattice of 100-unit blocks (two lanes per block side, no junction connections), the
// cars moved along their headings between the timed ticks. Beside it, in the same run, a plain
// reference: the same tick with every driver decided on every tick (the pool's decision run for
// all twelve slots instead of one). Manual time: only the ticks are timed (µs per tick).
// Target: the manager's tick at most 1/5 of the reference and under 1% of the 8.33 ms tick.
//
// Bench build, one shared 2.1 GHz core (µs per tick): manager 4.08, every driver every tick
// 5.55 (0.73x). Under 1% of the tick; without junction connections a driver's decision is cheap,
// so the reference is not yet the one the 1/5 target was set against.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "BenchRatio.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "traffic/kit/RoadNetWriter.h"
#include "traffic/kit/TrafficLattice.h"
#include "traffic/kit/TrafficManagerKit.h"

namespace {

constexpr int kTicks = 240;
constexpr int32_t kBenchCounts[9] = {12, 12, 4, 2, 5, 4, 4, 4, 5};

struct TrafficBenchWorld {
    TrafficBenchWorld() : road(WriteTrafficLattice(16, 100.0f), true) {
        if (!road.IsOpen()) {
            std::fprintf(stderr, "the lattice was refused\n");
            std::abort();
        }
        for (int32_t m = 0; m < 100; ++m) host.available.insert(m);
        host.focusX = host.focusZ = 750.0f;
        manager = TrafficManagerCreate(11, kBenchCounts, 130.0f, 140.0f, 60.0f, 70.0f);
        const RoadNet& net = road.Net();
        for (int i = 0; i < 12; ++i) {
            const RoadLane* lane = net.Lane(uint32_t(40 * i));
            const LanePath* path = lane->GetLanePath(net);
            const Vec4 p = path->PositionAt(net, 0.2f), f = path->TangentAt(net, 0.2f);
            manager->SpawnMovingVehicle(uint32_t(i), p, f, Vec4(-f.z, 0, f.x, 0), Vec4(0, 1, 0, 0),
                                        Vec4(f.x * 10, 0, f.z * 10, 0), 6, lane, true, 1, true, 1.0f, 0, false, false);
        }
        for (int i = 0; i < 28; ++i) {
            const int c = 1 + i / 12;
            manager->SpawnParkedVehicle(uint32_t(i), Vec4(float(i) * 30.0f, 0, 5, 1), Vec4(0, 0, 1, 0),
                                        Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), 10, c, 0, true);
        }
        for (auto& car : host.cars) car->speed = 10.0f;
    }
    ~TrafficBenchWorld() { TrafficManagerDestroy(&manager); }
    void StepCars() {
        for (auto& car : host.cars) car->Drive(TrafficManager::kTick);
    }

    KitTrafficHost host;
    TestRoadNet road;
    TrafficManager* manager = nullptr;
};

template <class Tick>
void RunTicks(benchmark::State& state, Tick tick) {
    TrafficBenchWorld world;
    if (world.manager->LiveCount(0) != 12) state.SkipWithError("moving cars were not made");
    for (auto _ : state) {
        double seconds = 0.0;
        for (int t = 0; t < kTicks; ++t) {
            world.StepCars();
            const auto start = std::chrono::steady_clock::now();
            tick(world);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.SetIterationTime(seconds / kTicks);
    }
}

void BM_TrafficManagerTick(benchmark::State& state) {
    RunTicks(state, [](TrafficBenchWorld& w) { w.manager->Update(); });
}
BENCHMARK(BM_TrafficManagerTick)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

// Every driver decided every tick: the manager's tick plus the pool's decision for the other
// eleven slots.
void BM_TrafficEveryDriverEveryTick(benchmark::State& state) {
    RunTicks(state, [](TrafficBenchWorld& w) {
        w.manager->Update();
        TrafficDriverPool* pool = w.manager->DriverPool();
        for (int k = 0; k < 11; ++k)
            pool->Update(TrafficManager::kTick, w.manager->AreaService(), false, Vec4(0, 0, 0, 1), nullptr, 0, nullptr);
    });
}
BENCHMARK(BM_TrafficEveryDriverEveryTick)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.PrintRatio("traffic tick", "BM_TrafficManagerTick", "BM_TrafficEveryDriverEveryTick");
    });
}
