// A mission vehicle and the four mission characters that start in it brought into and out of
// play (their group's EnterPlay and LeavePlay: the vehicle made and removed through the
// VehicleManager, each character spawned in its seat with a control state machine, given its
// settings and released again), beside creating and removing the same vehicle through the
// VehicleManager alone, in one run; the mission vehicle alone in and out of play shows what the
// characters add. Each benchmark reports "time/cycle" over 1,000 cycles, after 1,000 untimed
// ones, as the mean of ten such runs. The population, pursuit and state machines are the session
// test kit's stand-ins, quiet; both sides make the same model through CreateVehicleAt in the
// same kit world, its cars and dynamics models placed in storage made once. Target: the group
// within 1.5x the vehicle made and removed; what still differs is printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "session/MissionCharacter.h"
#include "session/MissionObjectSet.h"
#include "session/kit/CharacterKit.h"
#include "session/kit/MissionVehicleKit.h"

namespace {

constexpr int kCycles = 1000;
constexpr int kRuns = 10;
constexpr int kCharacters = 4;
constexpr int kModel = 6;
const Vec4 kPlace(10.0f, 0.0f, 5.0f, 1.0f);
const std::vector<uint8_t> kRecord(16, 0x11);

void Count(benchmark::State& state) {
    state.counters["time/cycle"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// characters: how many start in the vehicle (0: the vehicle alone, for the breakdown).
void GroupInAndOut(benchmark::State& state, int characters) {
    testkit::MissionVehicleScene scene;
    scene.hook.UseSlots(2);
    testkit::CharacterStandIns kit;
    kit.population.quiet = true;
    kit.pursuit.quiet = true;
    kit.UseQuietMachines(kCharacters);
    KitControlLogSlot() = nullptr;  // the stand-in state machines note nothing
    MissionObjectList list;
    ServiceTable::Set(ServiceId::MissionObjectList, &list);
    MissionVehicle* vehicle = scene.Make(kPlace.x, kPlace.y, kPlace.z, kModel, kRecord, 0);
    list.Add(vehicle);
    vehicle->Start();
    std::vector<std::unique_ptr<MissionCharacter>> people;
    alignas(64) static uint8_t words[32];
    const float xyz[3] = {10.0f, 0.0f, 5.0f};
    std::memcpy(words, xyz, 12);
    const uint32_t rest[2] = {5, 0};
    std::memcpy(words + 12, rest, 8);
    for (int i = 0; i < characters; ++i) {
        MissionStreamCursor cursor{words, words + 20};
        people.push_back(std::make_unique<MissionCharacter>());
        people.back()->Init(nullptr, cursor, MissionCharacter::kOtherWord, 5, -1, 0);
        people.back()->Start();
    }
    // Characters seated in it have the vehicle placed with the group; alone it is placed the same way.
    if (characters == 0) vehicle->UseGroupPlacement();
    EntityGroup* group = vehicle->GetGroupLink()->Group();
    if (!group || group->Count() != characters + 1) state.SkipWithError("the characters did not join the vehicle");
    // Untimed cycles on each side: neither pays for the first touch of its code and stand-ins.
    for (int i = 0; i < kCycles; ++i) {
        group->LeavePlay();
        group->EnterPlay();
    }
    for (auto _ : state) {
        group->LeavePlay();
        group->EnterPlay();
        benchmark::DoNotOptimize(vehicle->GetVehicle());
    }
    if (!vehicle->GetVehicle() || kit.population.live != characters)
        state.SkipWithError("the group did not come back into play");
    // Back in play the vehicle is placed where it stood (CreateVehicleAt), as the other side makes it.
    auto* car = testkit::MissionVehicleScene::CarOf(vehicle);
    auto* dynamics = car ? static_cast<KitManagedDynamics*>(car->dynamics) : nullptr;
    if (!dynamics || dynamics->configurationSize != -1)
        state.SkipWithError("the vehicle came back otherwise than through CreateVehicleAt");
    people.clear();
    vehicle->Stop();
    ServiceTable::Clear(ServiceId::MissionObjectList);
    Count(state);
}
void BM_MissionGroupInAndOut(benchmark::State& state) { GroupInAndOut(state, kCharacters); }
BENCHMARK(BM_MissionGroupInAndOut)->Iterations(kCycles)->Repetitions(kRuns)->ReportAggregatesOnly(true);

void BM_MissionVehicleInAndOut(benchmark::State& state) { GroupInAndOut(state, 0); }
BENCHMARK(BM_MissionVehicleInAndOut)->Iterations(kCycles)->Repetitions(kRuns)->ReportAggregatesOnly(true);

void BM_VehicleCreateAndRemove(benchmark::State& state) {
    testkit::MissionVehicleScene scene;
    scene.hook.UseSlots(2);
    // Untimed cycles, as on the other side.
    for (int i = 0; i < kCycles; ++i) {
        VehicleEntityBase* first = scene.manager->CreateVehicleAt(kModel, kPlace, 0.0f, 1, 0);
        if (first) scene.manager->RemoveVehicle(&first);
    }
    for (auto _ : state) {
        VehicleEntityBase* vehicle = scene.manager->CreateVehicleAt(kModel, kPlace, 0.0f, 1, 0);
        benchmark::DoNotOptimize(vehicle);
        if (vehicle) scene.manager->RemoveVehicle(&vehicle);
        else state.SkipWithError("no vehicle");
    }
    Count(state);
}
BENCHMARK(BM_VehicleCreateAndRemove)->Iterations(kCycles)->Repetitions(kRuns)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.PrintRatio("a vehicle and four characters in and out of play against the vehicle made and removed",
                     "BM_MissionGroupInAndOut", "BM_VehicleCreateAndRemove", "within 1.5x wanted");
        r.PrintRatio("the mission vehicle alone in and out of play against the vehicle made and removed",
                     "BM_MissionVehicleInAndOut", "BM_VehicleCreateAndRemove", "for the breakdown");
        const double group = r.Seconds("BM_MissionGroupInAndOut"), alone = r.Seconds("BM_MissionVehicleInAndOut"),
                     plain = r.Seconds("BM_VehicleCreateAndRemove");
        if (group <= 0.0 || alone <= 0.0 || plain <= 0.0) return;
        if (group > 1.5 * plain) std::printf("STILL DIFFERS: the group is over 1.5x the vehicle made and removed\n");
        std::printf("STILL DIFFERS: the characters are the session kit's stand-ins, not the population's own\n");
        std::printf("what still differs: the same model, CreateVehicleAt and kit world on both sides; the mission "
                    "vehicle adds its group, settings, collision registry and candidate list (%.0f ns/cycle); "
                    "each character adds its spawn in the seat, state machine, settings, pursuit lookups, "
                    "collision registry, periodic states and release (%.0f ns/cycle each)\n",
                    (alone - plain) * 1e9, (group - alone) * 1e9 / kCharacters);
    });
}
