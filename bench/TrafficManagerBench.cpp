// The traffic manager's tick with 40 cars (12 driven by traffic drivers, 28 parked) on a 16 x 16
// street lattice of 100-unit blocks (two lanes per block side, every crossing joining its lanes
// by connections that cross each other, so a driver has a junction to decide at every block),
// the cars stepped between the timed ticks (driven ones along their routes). One side is the
// manager's own tick; the other, in the same run, a plain reference: every driver tracked and
// decided on every tick (the manager's tick, then the tracking of the drivers that tick left for
// its next one, then each of the twelve drivers' decisions). Manual time: only the ticks are
// timed (µs per tick), on the thread's CPU clock, one reading's own cost taken off each tick. Target: the manager's tick at most 1/5 of the reference. After the
// timings it prints the manager's µs per live car beside the ratio, how the two schedules'
// controls still differ after the same ticks, and how many drivers the reference tracked besides
// the manager's tick.
//
// The cars' dynamics models keep a car's 25 Hz sub-step clock (stepped with the cars, their
// phases spread as for cars made on different ticks), so the manager's per-driver pass runs on a
// driver's sub-step ticks only, about one tick in 4.8, as it does with real cars. Where the
// manager's tick goes: the simulation levels of the 40 cars every tick, the one decision a tick,
// and the per-driver pass of the drivers due (the road plane to their models, tracking on every
// second pass).
#include <benchmark/benchmark.h>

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
        // Cars made on different ticks: their dynamics' sub-steps fall on different ticks.
        for (size_t i = 0; i < host.cars.size(); ++i) {
            host.cars[i]->speed = 10.0f;
            for (size_t k = 0; k < i % 5; ++k) host.cars[i]->model.StepClock(TrafficManager::kTick);
        }
    }
    ~TrafficBenchWorld() { TrafficManagerDestroy(&manager); }
    // Parked cars roll along their headings; driven ones follow their drivers' routes (through
    // the junction connections), so that the drivers stay on route and keep deciding.
    void StepCars() {
        for (auto& car : host.cars) {
            car->Drive(TrafficManager::kTick);
            car->model.StepClock(TrafficManager::kTick);
        }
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
            const double start = benchratio::ThreadSeconds();
            tick(world);
            seconds += benchratio::ThreadSeconds() - start - benchratio::ThreadClockCost();
        }
        state.SetIterationTime(seconds / kTicks);
    }
    state.counters["live cars"] = double(world.manager->Count());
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
        const double ratio = r.Ratio("traffic tick", "BM_TrafficManagerTick", "BM_TrafficEveryDriverEveryTick",
                                     benchratio::AtMost(0.20),
                                     "the manager's tick still keeps the simulation levels of all 40 cars and the "
                                     "per-driver pass of the drivers due besides its one decision a tick");
        const double tick = r.Seconds("BM_TrafficManagerTick"), cars = r.Counter("BM_TrafficManagerTick", "live cars");
        if (tick > 0.0 && cars > 0.0)
            std::printf("the manager's tick: %.3f us per live car (%.0f live), %.2fx the reference\n",
                        tick * 1e6 / cars, cars, ratio);
        PrintScheduleDifferences();
    });
}
