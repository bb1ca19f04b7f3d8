// The traffic manager's tick with 40 cars (12 driven by traffic drivers, 28 parked) on a 16 x 16
// street lattice of 100-unit blocks (two lanes per block side, every crossing joining its lanes
// by connections that cross each other, so a driver has a junction to decide at every block),
// the cars stepped between the timed ticks (driven ones along their routes). Beside it, in the
// same run, a plain reference: every driver tracked and decided on every tick (the manager's
// tick, then the tracking of the drivers that tick left for its next one, then each of the twelve
// drivers' decisions). Manual time: only the ticks are timed (µs per tick). Target: the manager's
// tick at most 1/5 of the reference and under 1% of the 8.33 ms tick. After the timings it prints
// how the two schedules' controls still differ after the same ticks, and how many drivers the
// reference tracked besides the manager's tick.
//
// Release build, pinned, alternating with the build before, two sessions of four runs each (load
// 1.5-2.5): manager 1.30-1.50 µs, reference 5.13-6.01 (0.24x-0.26x), far under 1% of the tick;
// the build before 1.62-1.91 against a reference that decided but did not track, 5.26-6.35
// (0.29x-0.32x). Tracking in the reference did not make it dearer: a driver decided on a fresh
// track does less (its decisions 263.1 M instructions before, 252.3 M after). Under callgrind
// the manager's timed ticks ran 139.7 M instructions, 177.5 M before; the reference 412.3 M
// (430.6 M when it did not track). What changed: the kit car keeps its matrix as a vehicle keeps
// its body's (Drive and Place build it, a pose written into its fields is seen at the next
// GetMatrix), where it was built from the heading's sine and cosine on every call; the road plane
// asks a body for its wheels once, transforms only the wheels there are, a whole matrix row at a
// time, and walks the connection marks alone; the route counts its full-simulation lanes, so the
// pass walks the lane marks only when one is there; a smoothed up that has caught up is left alone.
// Where the manager's tick goes now (instructions): the road plane 43% (the calls into the car
// and its model, matrix, four wheel points and the wheel inputs, two fifths of it), tracking
// 28% (the nearest-point search for cars that moved 17%, the frame there 3%), the simulation
// levels of the 40 cars 15%, the manager's one decision a tick 5%, the rest of the pass (the
// car's dynamics model and sub-step, the marks, the smoothed up) 9%. Simulated L1 data misses
// (48 KB) about 56 a tick, nearly half of them in the levels' pass: a car is an 11 KB vehicle
// record, and the tick reads or writes two lines of each parked car and more of each driven one.
// Not 1/5: the reference is this tick plus six tracks and twelve decisions, so 1/5 would leave
// the whole tick a quarter of those (about 5.7 k instructions against 11.6 k). The dynamics
// model takes the wheel inputs on each of its steps, so every driven car needs its plane every
// sub-step tick from its present matrix and wheel points (a wheel hit moves one): ten calls into
// the car and its model per driver per tick; and every car's level is written every tick because
// pursuit, AI drivers, scripts and player control write it too (two calls for each of the 40).
// The plane, the model's sub-step and the level writes alone are about 6.8 k instructions a tick
// before any tracking, more than 1/5 of the reference leaves for all of it.
// Earlier: before the route kept its last nearest answer, 293 M and 545 M instructions. Bounding
// the lanes (capsules round their polylines and offsets) saves nothing here: a waiting driver's
// car stands where its lane, the junction connection and the next lane meet, all three equally
// near, so no bound can pass one over. Before the route's connection segments kept their end
// points and the walk skipped connections that cannot come nearer: 652 M for the manager's ticks.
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
            Vec4 position = route.PositionAt(u);
            position.w = 1.0f;
            RoadFrame frame;
            car->Place(position, route.FrameAt(u, &frame) ? std::atan2(frame.forward.x, frame.forward.z) : car->heading);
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

// Every driver tracked and decided every tick: the manager's tick, then the tracking of the
// drivers that tick left for its next one, then every driver's decision. Returns how many
// drivers it tracked besides the manager's tick.
uint32_t TrackAndDecideEveryDriver(TrafficBenchWorld& w) {
    TrafficDriverPool* pool = w.manager->DriverPool();
    TrafficDriver* list[TrafficDriverPool::kCapacity];
    uint32_t phases[TrafficDriverPool::kCapacity];
    uint32_t count = 0;
    for (uint32_t i = 0; i < pool->Count() && count < TrafficDriverPool::kCapacity; ++i) {
        list[count] = pool->DriverAt(i);
        phases[count] = list[count]->TrackPhase();
        ++count;
    }
    w.manager->Update();
    // The pass tracks on an even phase and steps the phase whenever it runs.
    uint32_t tracked = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i]->TrackPhase() != phases[i] && (phases[i] & 1u) == 0) continue;
        list[i]->Track();
        ++tracked;
    }
    TrafficDecisionInput in;
    in.dt30 = TrafficManager::kTick * 30.0f;
    in.service = w.manager->AreaService();
    in.others = TrafficDriverList{list, count};
    for (uint32_t i = 0; i < count; ++i) list[i]->Decide(in);
    return tracked;
}

void BM_TrafficEveryDriverEveryTick(benchmark::State& state) {
    RunTicks(state, [](TrafficBenchWorld& w) { benchmark::DoNotOptimize(TrackAndDecideEveryDriver(w)); });
}
BENCHMARK(BM_TrafficEveryDriverEveryTick)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

// The same ticks on both schedules from the same start: the drivers whose last controls differ,
// the largest pedal difference and the junction connections their routes hold.
void PrintScheduleDifferences() {
    TrafficBenchWorld managed, every;
    uint32_t extraTracks = 0;
    for (int t = 0; t < kTicks; ++t) {
        managed.StepCars();
        every.StepCars();
        managed.manager->Update();
        extraTracks += TrackAndDecideEveryDriver(every);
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
                "%.3f); their routes hold %d junction connections; the reference tracked %u drivers besides the "
                "manager's tick (%.1f a tick)\n",
                kTicks, differ, a->Count(), largest, connections, extraTracks, double(extraTracks) / kTicks);
}

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.PrintRatio("traffic tick", "BM_TrafficManagerTick", "BM_TrafficEveryDriverEveryTick", "target at most 0.20x");
        PrintScheduleDifferences();
    });
}
