// Pad recordings. The input is a recording file under "Missions\Recordings\": it is loaded
// through the task list (the input's last byte may choose a file fault), then read to its end
// by a car channel map and, loaded again, by a bike channel map; loaded a third time it drives
// a car through a focus player for 160 ticks, and every entry that holds a whole snapshot is
// applied to the car, which is stepped afterwards.
#include <string>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/MemoryPools.h"
#include "core/TaskList.h"
#include "dynamics/CarDynamics.h"
#include "input/InputStream.h"
#include "kit/FuzzCar.h"
#include "kit/FuzzKit.h"
#include "physics/PhysWorld.h"
#include "platform/File.h"
#include "session/PadRecording.h"
#include "session/RecordingFile.h"
#include "vehicles/CoreVehicle.h"

namespace {

FileServices g_services;
TaskList* g_tasks = nullptr;
PhysWorld* g_world = nullptr;

// The car as the recording drives it: its controls go straight to the model, and it answers
// the model's owner questions as an undamaged vehicle without parts.
class FuzzDrivenCar : public CoreVehicle {
public:
    void SetDriveControls(const DriveControls& c) override { model->SetControls(c); }
    float GetScalarState() override { return model->GetSpeed(); }
    uint8_t GetWheelFlagA(int32_t) override { return 0; }
    uint8_t GetWheelFlagB(int32_t) override { return 0; }
    int32_t GetRecycleFlag() override { return 4; }
    int32_t GetState() override { return 0; }
    int32_t GetCondition() override { return 0; }
    bool IsWrecked() override { return false; }
    VehiclePart* GetPart(int32_t) override { return nullptr; }
    float GetRadius() override { return 2.5f; }
    void GetWheelPoint(Vec4* out, int32_t wheel) override { body->WheelPoint(out, wheel, false); }
    CarDynamics* model = nullptr;
};

// The driven character's control context, seated in the car from the start.
class FuzzContext : public DrivenControlContext {
public:
    bool CanExit() override { return true; }
    VehicleEntityBase* GetVehicle() override { return vehicle; }
    FollowedCharacter* GetCharacter() override { return nullptr; }
    void GetPosition(Vec4* out) override { *out = Vec4(0, 0, 0, 1); }
    void AddListener(ControlEventListener*) override {}
    void RemoveListener(ControlEventListener*) override {}
    int32_t GetStateKind() override { return kSeated; }
    VehicleExitHandler* GetExitHandler() override { return nullptr; }
    VehicleEntityBase* vehicle = nullptr;
};

RecordingFile* Load() {
    const int handle = FileSystem::Open("Missions\\Recordings\\F.PAD", 0);
    if (handle < 0) return nullptr;
    auto* file = new RecordingFile(handle);
    RunTasks(*g_tasks, 1000);
    FUZZ_CHECK(g_tasks->IsEmpty());
    FUZZ_CHECK(file->State() != RecordingFile::LoadState::Loading);
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return file;
}

// Samples until the stream stops moving: every sample takes at least one bit or none at all.
void ReadToTheEnd(RecordingFile* file, ObjectId scheme) {
    auto* map = static_cast<InputChannelMap*>(ObjectFactory::Create(ObjectId::InputChannelMap));
    FUZZ_CHECK(map != nullptr);
    map->SetReader(file);
    map->Bind(0, scheme);
    const uint64_t start = file->BitsLeft();
    for (uint64_t polls = 0;; ++polls) {
        FUZZ_CHECK(polls <= start + 1);
        const uint64_t left = file->BitsLeft();
        map->Poll();
        FUZZ_CHECK(file->BitsLeft() <= left);
        if (file->BitsLeft() == left) break;
    }
    FUZZ_CHECK(file->BitsLeft() < static_cast<uint64_t>(map->BitsPerSample()) || map->BitsPerSample() == 0);
    DestroyPooled(map);
}

void Drive(RecordingFile* file) {
    static FuzzCarBody body;
    CarDynamics car;
    FUZZ_CHECK(car.InitAt(Vec4(0, 1, 0, 1), Quat::Identity(), &body));
    FuzzDrivenCar vehicle;
    vehicle.model = &car;
    vehicle.dynamics = &car;
    vehicle.body = &body;
    car.SetController(&vehicle);
    FuzzContext context;
    context.vehicle = &vehicle;

    auto* player = static_cast<PadRecordingPlayer*>(ObjectFactory::Create(ObjectId::PadRecordingPlayer));
    FUZZ_CHECK(player != nullptr && player->Init(&context, file, true));
    FUZZ_CHECK(player->IsAttached() && !player->IsBike());
    // Four thirds of a second: the car's physics is most of a run, and every entry's snapshot is
    // applied below whatever the player reached.
    for (int tick = 0; tick < 160; ++tick) {
        player->Tick();
        car.Step();
        PhysWorld::Step(g_world, 1.0f / 120.0f);
    }
    FUZZ_CHECK(player->EntryIndex() <= file->GetEntryCount());
    DestroyPooled(player);

    // Every entry that holds a whole snapshot, as the player takes them.
    const uint32_t size = static_cast<uint32_t>(vehicle.GetSnapshotSize());
    for (uint32_t i = 0; i + 1 < file->GetEntryCount(); ++i) {
        const uint8_t* entry = file->GetDataEntry(i);
        FUZZ_CHECK(entry != nullptr);
        if (file->GetDataEntryBytes(i) >= size) vehicle.ReadSnapshot(entry);
    }
    FUZZ_CHECK(file->GetDataEntry(file->GetEntryCount()) == nullptr);
    for (int tick = 0; tick < 10; ++tick) {
        car.Step();
        PhysWorld::Step(g_world, 1.0f / 120.0f);
    }
    car.DetachController();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    g_tasks = CreateService<TaskList>(ServiceId::TaskList);
    FUZZ_CHECK(g_tasks != nullptr);
    FUZZ_CHECK(CreateService<PadRecordingPlayerList>(ServiceId::PadRecordingPlayerList) != nullptr);
    g_world = CreateFuzzPhysWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder::Get().Write("Missions/Recordings/F.PAD", std::string(reinterpret_cast<const char*>(data), size));
    ChooseFileFault(data, size);
    RecordingFile* file = Load();
    if (!file) return 0;
    const bool ready = file->IsReady();
    if (ready) CountAccepted();
    ReadToTheEnd(file, ObjectId::CarControlScheme);
    delete file;
    if (!ready) return 0;
    platform::headless::ResetFileFaults();
    file = Load();
    FUZZ_CHECK(file && file->IsReady());
    ReadToTheEnd(file, ObjectId::BikeControlScheme);
    delete file;
    file = Load();
    FUZZ_CHECK(file && file->IsReady());
    Drive(file);
    delete file;
    return 0;
}
