// Motorbike model cost beside the physics step it drives: 20 bikes of the kit's code-31 model
// ridden over the ray benchmarks' static city (20,000 box instances on flat ground) for five
// seconds at 1/120 s, each with its own throttle and steering, so that some weave, some run
// into buildings and crash, and the wrecks slide and rest. The same run times the bikes' Step
// calls and the world's step; the figure is their ratio, wanted below 0.3.
//
// Release build, 8-core 2.1 GHz machine under heavy load (load average 23), three runs of 10
// repetitions: bikes 14.9-17.4 us per tick, world 11.5-23.1 us per tick, ratio 0.75-1.44
// (6 of 20 bikes crash). Most of the bikes' time is the two wheel rays per sub-update through
// the city's quadtrees (PhysQuadTree::RayCast, PhysShape::RayTest); the model's own arithmetic
// is a few per cent of the run. The 0.3 wanted is not reached.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "RayBenchCity.h"
#include "dynamics/BikeDynamics.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/kit/BikeKit.h"
#include "dynamics/kit/DynamicsKit.h"
#include "physics/PhysBody.h"

namespace {

constexpr int kBikes = 20;
constexpr int kTicks = 600;

struct Ride {
    double bikeSeconds = 0.0;
    double worldSeconds = 0.0;
    int crashed = 0;
};

Ride RideOnce() {
    raybench::City& city = raybench::TheCity();
    KitSoundListLoan sounds;
    KitBytes image = KitBikeRecords::Bike().Write();
    VehicleBody model;
    model.Init(image.Data(), image.Size(), nullptr, -1);
    std::vector<std::unique_ptr<BikeDynamics>> bikes;
    std::vector<std::unique_ptr<KitBikeVehicle>> owners;
    for (int i = 0; i < kBikes; ++i) {
        auto bike = std::make_unique<BikeDynamics>();
        const float heading = 0.7f * float(i);
        const Quat q(0.0f, std::sin(heading * 0.5f), 0.0f, std::cos(heading * 0.5f));
        // Along the lots' gaps: 6 m apart, offset by 3.
        bike->InitAt(Vec4(3.0f + 42.0f * float(i % 5), 0.4f, 3.0f + 42.0f * float(i / 5), 0), q, &model);
        owners.push_back(std::make_unique<KitBikeVehicle>());
        owners.back()->recordNodes = false;
        bike->SetController(owners.back().get());
        bike->SetEngineOn(1);
        const Vec4 v(std::sin(heading) * 8.0f, 0.0f, std::cos(heading) * 8.0f, 0.0f);
        bike->Teleport(Vec4(3.0f + 42.0f * float(i % 5), 0.4f, 3.0f + 42.0f * float(i / 5), 0), q, v);
        bikes.push_back(std::move(bike));
    }
    Ride ride;
    using Clock = std::chrono::steady_clock;
    for (int t = 0; t < kTicks; ++t) {
        for (int i = 0; i < kBikes; ++i) {
            DriveControls c{};
            c.values[0] = 0.6f;
            c.values[1] = std::sin(0.01f * float(t) + float(i));
            bikes[size_t(i)]->SetControls(c);
        }
        const auto a = Clock::now();
        for (auto& b : bikes) b->Step();
        const auto b = Clock::now();
        PhysWorld::Step(city.world, 1.0f / 120.0f);
        const auto c = Clock::now();
        ride.bikeSeconds += std::chrono::duration<double>(b - a).count();
        ride.worldSeconds += std::chrono::duration<double>(c - b).count();
    }
    for (auto& b : bikes) {
        ride.crashed += b->riderState == 1 || b->riderState == 2 ? 1 : 0;
        b->DetachController();
    }
    return ride;
}

void BM_BikeStepsBesideWorldStep(benchmark::State& state) {
    Ride total;
    for (auto _ : state) {
        const Ride r = RideOnce();
        total.bikeSeconds += r.bikeSeconds;
        total.worldSeconds += r.worldSeconds;
        total.crashed = r.crashed;
    }
    const double ratio = total.worldSeconds > 0.0 ? total.bikeSeconds / total.worldSeconds : 0.0;
    state.counters["bike_us_per_tick"] = 1e6 * total.bikeSeconds / (double(kTicks) * double(state.iterations()));
    state.counters["world_us_per_tick"] = 1e6 * total.worldSeconds / (double(kTicks) * double(state.iterations()));
    state.counters["ratio"] = ratio;
    state.counters["crashed"] = total.crashed;
}
BENCHMARK(BM_BikeStepsBesideWorldStep)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        const char* name = "BM_BikeStepsBesideWorldStep";
        if (r.Ran(name))
            std::printf("bikes / world step: %.3f (wanted below 0.3), %.0f of %d bikes crashed\n",
                        r.Counter(name, "ratio"), r.Counter(name, "crashed"), kBikes);
    });
}
