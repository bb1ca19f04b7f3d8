// A mission vehicle and the four mission characters that start in it brought into and out of
// play (their group's EnterPlay and LeavePlay: the vehicle made and removed through the game's
// VehicleManager, each character spawned in its seat by the game's pedestrian population with
// a real control state machine, given its settings and released to the population again),
// beside creating and removing the same vehicle model at the same place through the same
// VehicleManager alone. Both sides run in one common world: MiniCity's mission 1 brought up
// through the game's own start-up (the end-to-end kit's run), its level services, population,
// vehicles and physics live; the benchmarks run once the player's car is driven, between two
// game ticks, with the game's mission object list set aside for a list of the bench's own
// vehicle. The mission vehicle alone in and out of play shows what the characters add. Each
// benchmark reports "time/cycle" over 1,000 cycles, after 1,000 untimed ones, as the mean of ten
// such runs. Target: the group within 1.5x the vehicle made and removed, read as the median of
// five processes (one process moves with the machine's noise); what still differs is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "characters/Character.h"
#include "characters/CharacterStateRecord.h"
#include "characters/PedPopulation.h"
#include "core/Factory.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/city/MiniCity.h"
#include "session/MissionCharacter.h"
#include "session/MissionObjectSet.h"
#include "session/MissionVehicle.h"
#include "session/kit/MissionVehicleKit.h"
#include "vehicles/VehicleManager.h"

namespace {

constexpr int kCycles = 1000;
constexpr int kRuns = 10;
constexpr int kCharacters = 4;
constexpr int32_t kCategory = 5;
// Open ground away from the player's start, where no traffic stands.
const Vec4 kPlace(10.0f, 0.0f, 5.0f, 1.0f);

void Count(benchmark::State& state) {
    state.counters["time/cycle"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The state record of a character seated in a vehicle, written by the game's own writer: the
// attached form, sitting, in the driving variant, at a seat beside the vehicle's centre.
std::vector<uint8_t> SeatedRecord() {
    CharacterStateRecord r;
    r.attached = true;
    r.condition = uint32_t(Character::kSitting);
    r.category = uint32_t(kCategory);
    r.offset = Vec4(-0.4f, 0.3f, 0.2f, 0.0f);
    r.driveMode = 1;
    std::vector<uint8_t> record(CharacterStateRecord::kAttachedSize);
    record.resize(WriteCharacterStateRecord(r, record.data()));
    return record;
}

int LiveInCategory() {
    PedPopulation* population = PedPopulation::Live();
    if (!population) return -1;
    Character* const* list = nullptr;
    return population->GetCategoryList(kCategory, &list);
}

// Mission stream bytes live in a 64-aligned buffer, as a mission file's do.
struct StreamBytes {
    alignas(64) uint8_t bytes[256] = {};
    MissionStreamCursor Cursor(const std::vector<uint8_t>& from) {
        std::memcpy(bytes, from.data(), from.size());
        return MissionStreamCursor{bytes, bytes + from.size()};
    }
};

// characters: how many start in the vehicle (0: the vehicle alone, for the breakdown).
void GroupInAndOut(benchmark::State& state, int characters) {
    const int liveBefore = LiveInCategory();
    RootObject* gameList = ServiceTable::Get(ServiceId::MissionObjectList);
    MissionObjectList list;
    ServiceTable::Set(ServiceId::MissionObjectList, &list);
    std::unique_ptr<MissionVehicle> vehicle(
        static_cast<MissionVehicle*>(ObjectFactory::Create(ObjectId::MissionVehicle)));
    StreamBytes vehicleBytes;
    MissionStreamCursor vehicleCursor = vehicleBytes.Cursor(
        testkit::MissionVehicleEntry(kPlace.x, kPlace.y, kPlace.z, MiniCity::kCarModel, {}));
    if (!vehicle || !vehicle->Load(nullptr, vehicleCursor, 0)) {
        state.SkipWithError("no mission vehicle");
        ServiceTable::Set(ServiceId::MissionObjectList, gameList);
        return;
    }
    list.Add(vehicle.get());
    vehicle->Start();
    // Each character's entry: its seated state record (size in bits 0-15, alignment 4 in bits
    // 24-31, the bytes at a multiple of 4), then x, y, z, the model and the start vehicle (index
    // 0 of the list).
    const std::vector<uint8_t> record = SeatedRecord();
    if (characters > 0 && record.empty()) state.SkipWithError("no seated character to take a record from");
    std::vector<uint8_t> words;
    const uint32_t header = uint32_t(record.size()) | (4u << 24);
    const float xyz[3] = {kPlace.x, kPlace.y, kPlace.z};
    const uint32_t rest[2] = {MiniCityLevelFiles::kPedestrianModel, 0};
    words.resize(4 + (record.size() + 3) / 4 * 4 + 20);
    std::memcpy(words.data(), &header, 4);
    std::memcpy(words.data() + 4, record.data(), record.size());
    std::memcpy(words.data() + words.size() - 20, xyz, 12);
    std::memcpy(words.data() + words.size() - 8, rest, 8);
    std::vector<std::unique_ptr<MissionCharacter>> people;
    std::vector<StreamBytes> streams(characters);
    std::vector<MissionRecordReader> readers(characters);
    for (int i = 0; i < characters && !record.empty(); ++i) {
        MissionStreamCursor cursor = streams[i].Cursor(words);
        if (!readers[i].Read(cursor)) state.SkipWithError("the record did not read back");
        people.push_back(std::make_unique<MissionCharacter>());
        people.back()->Init(&readers[i], cursor, MissionCharacter::kOtherWord, kCategory, -1, 0);
        people.back()->Start();
    }
    // Characters seated in it have the vehicle placed with the group; alone it is placed the same way.
    if (characters == 0) vehicle->UseGroupPlacement();
    EntityGroup* group = vehicle->GetGroupLink()->Group();
    if (!group || group->Count() != characters + 1) state.SkipWithError("the characters did not join the vehicle");
    // Untimed cycles on each side: neither pays for the first touch of its code.
    for (int i = 0; group && i < kCycles; ++i) {
        group->LeavePlay();
        group->EnterPlay();
    }
    if (group && (!vehicle->GetVehicle() || LiveInCategory() != liveBefore + characters))
        state.SkipWithError("the group did not come into play with its characters");
    for (auto _ : state) {
        group->LeavePlay();
        group->EnterPlay();
        benchmark::DoNotOptimize(vehicle->GetVehicle());
    }
    int controlled = 0;
    for (const auto& person : people) controlled += person->GetControlContext() != nullptr ? 1 : 0;
    if (!vehicle->GetVehicle() || LiveInCategory() != liveBefore + characters || controlled != characters)
        state.SkipWithError("the group did not come back into play");
    if (group) group->LeavePlay();
    people.clear();
    vehicle->Stop();
    vehicle.reset();
    ServiceTable::Set(ServiceId::MissionObjectList, gameList);
    Count(state);
}
void BM_MissionGroupInAndOut(benchmark::State& state) { GroupInAndOut(state, kCharacters); }
BENCHMARK(BM_MissionGroupInAndOut)->Iterations(kCycles)->Repetitions(kRuns)->ReportAggregatesOnly(true);

void BM_MissionVehicleInAndOut(benchmark::State& state) { GroupInAndOut(state, 0); }
BENCHMARK(BM_MissionVehicleInAndOut)->Iterations(kCycles)->Repetitions(kRuns)->ReportAggregatesOnly(true);

void BM_VehicleCreateAndRemove(benchmark::State& state) {
    auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    if (!manager) {
        state.SkipWithError("no vehicle manager");
        return;
    }
    // Untimed cycles, as on the other side.
    for (int i = 0; i < kCycles; ++i) {
        VehicleEntityBase* first = manager->CreateVehicleAt(MiniCity::kCarModel, kPlace, 0.0f, 1, 0);
        if (first) manager->RemoveVehicle(&first);
    }
    for (auto _ : state) {
        VehicleEntityBase* vehicle = manager->CreateVehicleAt(MiniCity::kCarModel, kPlace, 0.0f, 1, 0);
        benchmark::DoNotOptimize(vehicle);
        if (vehicle) manager->RemoveVehicle(&vehicle);
        else state.SkipWithError("no vehicle");
    }
    Count(state);
}
BENCHMARK(BM_VehicleCreateAndRemove)->Iterations(kCycles)->Repetitions(kRuns)->ReportAggregatesOnly(true);

void PrintRatios(const benchratio::Reporter& r) {
    const double group = r.Seconds("BM_MissionGroupInAndOut"), alone = r.Seconds("BM_MissionVehicleInAndOut"),
                 plain = r.Seconds("BM_VehicleCreateAndRemove");
    char differs[512];
    std::snprintf(differs, sizeof differs,
                  "the same model, CreateVehicleAt and world on both sides; the mission vehicle adds its group, "
                  "settings, collision registry and candidate list (%.0f ns/cycle); each character adds its spawn in "
                  "the seat by the population, its control state machine, settings, pursuit lookups, collision "
                  "registry and release (%.0f ns/cycle each, where the target leaves %.0f)",
                  (alone - plain) * 1e9, (group - alone) * 1e9 / kCharacters, (1.5 * plain - alone) * 1e9 / kCharacters);
    r.Ratio("a vehicle and four characters in and out of play against the vehicle made and removed",
            "BM_MissionGroupInAndOut", "BM_VehicleCreateAndRemove", benchratio::AtMost(1.5), differs);
    r.Ratio("the mission vehicle alone in and out of play against the vehicle made and removed",
            "BM_MissionVehicleInAndOut", "BM_VehicleCreateAndRemove", benchratio::AtMost(1.5), differs);
}

}  // namespace

int main(int argc, char** argv) {
    int status = 1;
    testkit::MissionOneFolder folder;
    testkit::MissionOnePlan plan;
    plan.folder = &folder.Folder();
    plan.driveTicks = 2;
    bool ran = false;
    plan.driveStarted = [&] {
        ran = true;
        status = benchratio::Main(argc, argv, PrintRatios);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) std::printf("fault: %s\n", fault.c_str());
    if (!ran) {
        std::printf("the game never reached a driven mission: nothing measured\n");
        return 1;
    }
    return status;
}
