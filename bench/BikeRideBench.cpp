// Motorbike model cost beside the physics step it drives: 20 bikes of the kit's code-31 model
// ridden along the streets of the ray benchmarks' static city (the city with every tenth pair
// of lot rows and columns left free: 12,544 box instances on flat ground, streets about 10 m
// clear) for five seconds at 1/120 s, half along x and half along z, each on a street of its
// own, weaving gently with its own throttle and steering. One side is the bikes' Step calls
// (their wheels' probe rays through the city's quadtrees, wheel forces, matrices, effects), the
// other the world's step of the same ticks, timed in the same run (a tick in which either took
// on the thread's CPU clock, one reading's own cost taken off each span); the figure is their
// ratio, wanted at most 0.5. The bikes' final state is hashed so that runs
// can be compared bit for bit.
#include <benchmark/benchmark.h>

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
#include "physics/kit/PhysKit.h"

namespace {

constexpr int kBikes = 20;
constexpr int kTicks = 600;

struct Ride {
    double bikeSeconds = 0.0;
    double worldSeconds = 0.0;
    int crashed = 0;
    uint64_t hash = 0;
};

raybench::City& StreetCity() {
    static raybench::City city(10);
    return city;
}

// Street k (0 to 13) runs along x = 3 + 60 k (or z = 3 + 60 k).
float StreetAt(int k) { return 3.0f + 60.0f * float(k); }

Ride RideOnce() {
    raybench::City& city = StreetCity();
    KitSoundListLoan sounds;
    KitBytes image = KitBikeRecords::Bike().Write();
    VehicleBody model;
    model.Init(image.Data(), image.Size(), nullptr, -1);
    std::vector<std::unique_ptr<BikeDynamics>> bikes;
    std::vector<std::unique_ptr<KitBikeVehicle>> owners;
    for (int i = 0; i < kBikes; ++i) {
        auto bike = std::make_unique<BikeDynamics>();
        // Even bikes along z (heading 0), odd ones along x (heading 90 degrees), each from the
        // middle of a block of its own street, never meeting another at a crossing.
        const bool alongX = (i & 1) != 0;
        const float heading = alongX ? 1.5707964f : 0.0f;
        const float across = StreetAt(1 + i / 2);
        const float along = StreetAt(1 + i / 2) + 30.0f;
        const Vec4 at = alongX ? Vec4(along, 0.4f, across, 0) : Vec4(across, 0.4f, along, 0);
        const Quat q(0.0f, std::sin(heading * 0.5f), 0.0f, std::cos(heading * 0.5f));
        bike->InitAt(at, q, &model);
        owners.push_back(std::make_unique<KitBikeVehicle>());
        owners.back()->recordNodes = false;
        bike->SetController(owners.back().get());
        bike->SetEngineOn(1);
        const Vec4 v(std::sin(heading) * 8.0f, 0.0f, std::cos(heading) * 8.0f, 0.0f);
        bike->Teleport(at, q, v);
        bikes.push_back(std::move(bike));
    }
    Ride ride;
    for (int t = 0; t < kTicks; ++t) {
        for (int i = 0; i < kBikes; ++i) {
            DriveControls c{};
            c.values[0] = 0.6f;
            c.values[1] = 0.15f * std::sin(0.02f * float(t) + float(i));
            bikes[size_t(i)]->SetControls(c);
        }
        const double a = benchratio::ThreadSeconds();
        for (auto& b : bikes) b->Step();
        const double b = benchratio::ThreadSeconds();
        PhysWorld::Step(city.world, 1.0f / 120.0f);
        const double c = benchratio::ThreadSeconds();
        ride.bikeSeconds += b - a - benchratio::ThreadClockCost();
        ride.worldSeconds += c - b - benchratio::ThreadClockCost();
    }
    KitHasher hash;
    for (auto& b : bikes) {
        ride.crashed += b->riderState == 1 || b->riderState == 2 ? 1 : 0;
        hash.Int(b->riderState);
        hash.Float(b->forwardSpeed);
        hash.Float(b->frontWheel.compression);
        hash.Float(b->rearWheel.compression);
        hash.Matrix(*PhysBody::GetMatrix(b->GetPhysBody()));
        b->DetachController();
    }
    ride.hash = hash.Value();
    return ride;
}

void BM_BikeStepsBesideWorldStep(benchmark::State& state) {
    Ride total;
    for (auto _ : state) {
        const Ride r = RideOnce();
        total.bikeSeconds += r.bikeSeconds;
        total.worldSeconds += r.worldSeconds;
        total.crashed = r.crashed;
        total.hash = r.hash;
    }
    const double ratio = total.worldSeconds > 0.0 ? total.bikeSeconds / total.worldSeconds : 0.0;
    state.counters["bike_us_per_tick"] = 1e6 * total.bikeSeconds / (double(kTicks) * double(state.iterations()));
    state.counters["world_us_per_tick"] = 1e6 * total.worldSeconds / (double(kTicks) * double(state.iterations()));
    state.counters["ratio"] = ratio;
    state.counters["crashed"] = total.crashed;
    std::printf("bikes' final state hash %016llx\n", static_cast<unsigned long long>(total.hash));
}
BENCHMARK(BM_BikeStepsBesideWorldStep)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        const char* name = "BM_BikeStepsBesideWorldStep";
        if (!r.Ran(name)) return;
        std::printf("%.0f of %d bikes crashed\n", r.Counter(name, "crashed"), kBikes);
        benchratio::Judge("bikes / world step", r.Counter(name, "ratio"), "%.3fx", benchratio::AtMost(0.5),
                          "each bike casts two probe rays down through the city's five quadtrees every tick and "
                          "works out its wheel forces, matrices and effects; the world step only moves the bikes' "
                          "bodies");
    });
}
