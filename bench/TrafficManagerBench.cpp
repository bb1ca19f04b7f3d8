// The traffic manager's tick with 40 cars (12 driven by traffic drivers, 28 parked) on a 16 x 16
// street lattice of 100-unit blocks (two lanes per block side, every crossing joining its lanes
// by connections that cross each other, so a driver has a junction to decide at every block),
// the cars stepped between the timed ticks (driven ones along their routes). Beside it, in the same run, a
// plain reference: the same tick with every driver also decided on every tick (the manager's tick,
// then each of the twelve drivers' decisions). Manual time: only the ticks are timed (µs per
// tick). Target: the manager's tick at most 1/5 of the reference and under 1% of the 8.33 ms tick.
// After the timings it prints how the two schedules' controls still differ after the same ticks.
//
// Release build, shared machine (µs per tick, three runs): manager 1.6-1.8, every driver every
// tick 7.0-7.6 (0.21x-0.25x); under callgrind the timed ticks ran 206 M instructions (manager)
// and 458 M (every driver). Before the route kept its last nearest answer: manager 2.2-2.3,
// every driver 5.7-7.3 (0.30x-0.38x) in the same session, 293 M and 545 M. Bounding the lanes
// (capsules round their polylines and offsets) saves nothing here: a waiting driver's car
// stands where its lane, the junction connection and the next lane meet, all three equally
// near, so no bound can pass one over; standing still, it asks the same point each tick.
// Earlier, before the route's connection segments kept their end points and the walk skipped
// connections that cannot come nearer: manager 4.7-8.5, every driver 11.1-19.7 (0.36x-0.43x),
// 652 M instructions for the manager's ticks. Under 1% of the tick, not yet 1/5: the shared
// per-tick part (the road plane under the wheels, tracking a moving car onto its route) still
// outweighs about three decisions; the decisions (265 M of the reference) gain nothing from
// the kept answer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "BenchRatio.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficDriver.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficRoute.h"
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
            const Vec4 p = path->PositionAt(net, 0.75f), f = path->TangentAt(net, 0.75f);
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
    // Parked cars roll along their headings; driven ones follow their drivers' routes (through
    // the junction connections), so that the drivers stay on route and keep deciding.
    void StepCars() {
        for (auto& car : host.cars) car->Drive(TrafficManager::kTick);
        TrafficDriverPool* pool = manager->DriverPool();
        for (uint32_t i = 0; i < pool->Count(); ++i) {
            const TrafficDriver* driver = pool->DriverAt(i);
            KitTrafficCar* car = host.Car(driver->GetHandle()->GetVehicle());
            const TrafficRoute& route = driver->Route();
            if (car == nullptr || !(route.Length() > 0.0f)) continue;
            const float u = std::fmin(1.0f, driver->RouteT() + car->speed * TrafficManager::kTick * route.InverseLength());
            car->position = route.PositionAt(u);
            car->position.w = 1.0f;
            RoadFrame frame;
            if (route.FrameAt(u, &frame)) car->heading = std::atan2(frame.forward.x, frame.forward.z);
        }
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

// Every driver decided every tick: the manager's tick, then every driver's decision.
void DecideEveryDriver(TrafficBenchWorld& w) {
    TrafficDriverPool* pool = w.manager->DriverPool();
    TrafficDriver* list[TrafficDriverPool::kCapacity];
    uint32_t count = 0;
    for (uint32_t i = 0; i < pool->Count() && count < TrafficDriverPool::kCapacity; ++i) list[count++] = pool->DriverAt(i);
    TrafficDecisionInput in;
    in.dt30 = TrafficManager::kTick * 30.0f;
    in.service = w.manager->AreaService();
    in.others = TrafficDriverList{list, count};
    for (uint32_t i = 0; i < count; ++i) list[i]->Decide(in);
}

void BM_TrafficEveryDriverEveryTick(benchmark::State& state) {
    RunTicks(state, [](TrafficBenchWorld& w) {
        w.manager->Update();
        DecideEveryDriver(w);
    });
}
BENCHMARK(BM_TrafficEveryDriverEveryTick)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

// The same ticks on both schedules from the same start: the drivers whose last controls differ,
// the largest pedal difference and the junction connections their routes hold.
void PrintScheduleDifferences() {
    TrafficBenchWorld managed, every;
    for (int t = 0; t < kTicks; ++t) {
        managed.StepCars();
        every.StepCars();
        managed.manager->Update();
        every.manager->Update();
        DecideEveryDriver(every);
    }
    TrafficDriverPool* a = managed.manager->DriverPool();
    TrafficDriverPool* b = every.manager->DriverPool();
    int differ = 0, connections = 0;
    float largest = 0.0f;
    for (uint32_t i = 0; i < a->Count() && i < b->Count(); ++i) {
        const AiControls& ca = a->DriverAt(i)->LastControls();
        const AiControls& cb = b->DriverAt(i)->LastControls();
        const float d = std::fabs(ca.pedal - cb.pedal);
        differ += d > 1e-6f || ca.steering != cb.steering || ca.handbrake != cb.handbrake;
        largest = std::fmax(largest, d);
        connections += int(a->DriverAt(i)->Route().ConnectionCount());
    }
    std::printf("after %d ticks: %d of %u drivers' controls differ between the schedules (largest pedal difference "
                "%.3f); their routes hold %d junction connections\n",
                kTicks, differ, a->Count(), largest, connections);
}

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.PrintRatio("traffic tick", "BM_TrafficManagerTick", "BM_TrafficEveryDriverEveryTick", "target at most 0.20x");
        PrintScheduleDifferences();
    });
}
