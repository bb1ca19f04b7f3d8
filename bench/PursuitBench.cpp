// The pursuit system's tick: 10 registered entities in kit cars, 10 adopted units a side around
// them, PursuitSystem::Update over 26 ticks (both sides' slow updates once), beside a flat-array
// loop doing the same rule rows (30 entries per entity per tick) and the same seen and near
// tests (20 units per entity every 13 ticks). Each benchmark reports "time/tick".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "ai/PursuitSystem.h"
#include "ai/kit/PursuitKit.h"

namespace {

// 26 is two turns of the flat loop's 13-tick countdown, so every timed iteration starts with the
// countdown back at zero and makes exactly two sight passes.
constexpr int kPursuitBenchTicks = 26;
constexpr int kPursuitBenchEntities = 10;
constexpr int kPursuitBenchUnits = 10;

// The system and the entities are handed raw pointers, so cars and entities sit behind unique_ptr:
// their addresses stay fixed while the vectors grow.
struct PursuitBenchScene {
    KitPursuitWorld world;
    std::vector<std::unique_ptr<KitTrafficCar>> cars;
    std::vector<std::unique_ptr<KitPursuitEntity>> entities;
    std::unique_ptr<PursuitSystem> system;

    PursuitBenchScene() {
        world.regions.push_back({0.0f, 0.0f});
        system = std::make_unique<PursuitSystem>(&world);
        for (int i = 0; i < kPursuitBenchEntities; ++i) {
            cars.push_back(std::make_unique<KitTrafficCar>(world.Body(9), Vec4(float(i) * 8.0f, 0, 20, 1), 0.0f));
            cars.back()->speed = 24.0f;
            entities.push_back(std::make_unique<KitPursuitEntity>(uint32_t(i + 1), cars.back().get()));
            system->RegisterVehicle(entities.back().get(), 0.3f, 0.3f, 0, 0, 0);
        }
        for (int side = 0; side < 2; ++side)
            for (int u = 0; u < kPursuitBenchUnits; ++u) {
                // Both sides' units take the same places, 8 apart along z = 0, so each entity at z
                // = 20 has one unit of each side straight across from it.
                cars.push_back(std::make_unique<KitTrafficCar>(world.Body(9), Vec4(float(u) * 8.0f, 0, 0, 1), 0.0f));
                system->AdoptUnitVehicle(cars.back().get(), side);
            }
    }
    // The system goes first, while the entities and cars it was given pointers to still exist.
    ~PursuitBenchScene() { system.reset(); }
};

// The same rows and tests over flat arrays.
struct PursuitFlatEntry {
    // event is the tick's input and is cleared after use; latched is the state that follows it
    // once hold has run down.
    uint8_t event, latched;
    // Both count down in ticks: hold until latched may change, repeat until a latched entry adds
    // heat again.
    uint32_t hold, repeat;
};

struct PursuitFlatScene {
    PursuitFlatEntry entries[kPursuitBenchEntities][30] = {};
    float heat[kPursuitBenchEntities] = {};
    Vec4 entity[kPursuitBenchEntities], unit[2 * kPursuitBenchUnits], facing[2 * kPursuitBenchUnits];
    uint8_t seen[kPursuitBenchEntities] = {}, nearFlag[kPursuitBenchEntities] = {};
    int countdown = 0;

    PursuitFlatScene() {
        for (int i = 0; i < kPursuitBenchEntities; ++i) entity[i] = Vec4(float(i) * 8.0f, 0, 20, 1);
        for (int u = 0; u < 2 * kPursuitBenchUnits; ++u) {
            unit[u] = Vec4(float(u % kPursuitBenchUnits) * 8.0f, 0, 0, 1);
            facing[u] = Vec4(0, 0, 1, 0);
        }
    }
    void Tick() {
        for (int i = 0; i < kPursuitBenchEntities; ++i) {
            // Raised anew each tick because the row loop clears every event; this row stays
            // latched while the others stay idle.
            entries[i][kOffenceSpeeding].event = 1;
            for (int k = 0; k < 30; ++k) {
                // Rows 0 to 17 read the traffic table, rows 18 to 29 read entries 0 to 11 of the
                // violence table.
                const OffenceRule& rule = k < 18 ? kTrafficOffenceRules[k] : kViolenceOffenceRules[k - 18];
                PursuitFlatEntry& e = entries[i][k];
                if (e.event == e.latched) {
                    // Agreement reloads the hold, so only an unbroken run of differing ticks flips
                    // the state: from a hold of 2, two ticks count down and the third flips it.
                    // Entries start with hold 0, so an event on the very first tick latches at
                    // once.
                    e.hold = e.latched ? rule.hold : rule.debounce;
                } else if (e.hold != 0) {
                    --e.hold;
                } else {
                    e.latched = e.event;
                    e.hold = e.latched ? rule.hold : rule.debounce;
                    if (e.latched) heat[i] = RaiseOffenceHeat(heat[i], rule), e.repeat = rule.repeat;
                }
                if (e.latched) {
                    // A newly latched entry passes here in the same tick, so its first gap is one
                    // tick shorter than the later ones: with a repeat of 3, heat rises on ticks 1,
                    // 4, 8 and 12.
                    if (e.repeat != 0) --e.repeat;
                    else heat[i] = RaiseOffenceHeat(heat[i], rule), e.repeat = rule.repeat;
                }
                e.event = 0;
            }
        }
        if (countdown == 0) {
            for (int i = 0; i < kPursuitBenchEntities; ++i) {
                seen[i] = nearFlag[i] = 0;
                for (int u = 0; u < kPursuitBenchUnits; ++u) {
                    Vec4 d, n;
                    d.Sub(entity[i], unit[u]);
                    const float dist2 = d.LengthSquared();
                    n.Normalise(d);
                    // The limits are squares of 75 and 30, and the cosine is that of 45 degrees. A
                    // unit two places along has squared distance 656 and cosine 0.78 and passes
                    // both tests; three places along gives 976 and 0.64 and fails both.
                    if (dist2 < 5625.0f && Vec4::Dot(facing[u], n) >= 0.70710677f) seen[i] = 1;
                    if (dist2 < 900.0f) nearFlag[i] = 1;
                }
            }
            countdown = 12;
        } else {
            --countdown;
        }
    }
};

void BM_PursuitUpdate(benchmark::State& state) {
    PursuitBenchScene scene;
    for (auto _ : state)
        for (int t = 0; t < kPursuitBenchTicks; ++t) scene.system->Update();
    // kIsRate divides the ticks by the elapsed time and kInvert turns that over into time per
    // tick: 1,000 iterations are 26,000 ticks, so 13 ms reads as 500 ns.
    state.counters["time/tick"] = benchmark::Counter(double(state.iterations()) * kPursuitBenchTicks,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PursuitUpdate);

void BM_PursuitFlatRules(benchmark::State& state) {
    PursuitFlatScene scene;
    for (auto _ : state) {
        for (int t = 0; t < kPursuitBenchTicks; ++t) scene.Tick();
        benchmark::DoNotOptimize(scene.heat);
    }
    state.counters["time/tick"] = benchmark::Counter(double(state.iterations()) * kPursuitBenchTicks,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PursuitFlatRules);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        // The names must match the functions registered with BENCHMARK.
        r.Ratio("the pursuit update against the flat rule and sight loop", "BM_PursuitUpdate", "BM_PursuitFlatRules",
                benchratio::AtMost(2.0),
                "the system walks its entities' lists and units through their records and the slow updates' "
                "queues; the reference reads flat arrays");
    });
}
