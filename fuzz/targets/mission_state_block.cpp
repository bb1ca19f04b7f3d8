// Mission state blocks (from saves). The input is the block: it is loaded, looked up by the
// ids it names and the timer's; then it is restored into a running mission as a mission start
// does: restoring actors for the ids it names (a character for the first, third, ... object, a
// vehicle for the others) load, the block is checked whole against them, and they spawn and
// activate from it, the timer restored too. A refused block restores nothing. Then new objects
// are written back and the result read again.
#include <cstring>
#include <memory>
#include <vector>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "kit/FuzzKit.h"
#include "session/MissionCharacter.h"
#include "session/MissionCharacterTemplate.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"
#include "session/MissionVehicle.h"
#include "session/MissionVehicleTemplate.h"

namespace {
GameClock g_clock;
MissionTimer g_timer;

// A restoring character actor of the id (the player's role, so its group is in play at once).
struct FuzzCharacter {
    explicit FuzzCharacter(uint64_t id) {
        actor.flags = MissionCharacterTemplate::kRestore;
        actor.Load(nullptr, 0, static_cast<int64_t>(id));
        actor.role = 1;
        actor.playerWord = MissionCharacter::kPlayerWord;
        actor.category = 0;
    }
    void Play() {
        alignas(64) static const uint32_t words[8] = {0, 0, 0, 3, 0xC001D00Du};
        MissionStreamCursor cursor{reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words + 5)};
        actor.Spawn(ObjectId::MissionCharacter, nullptr, cursor);
        FUZZ_CHECK(actor.Character() != nullptr);
        actor.Activate();
        actor.Deactivate();
        delete actor.Entity();
    }
    MissionCharacterTemplate actor;
};

// A restoring vehicle actor of the id: its saved kind-1 records become the vehicle's
// configuration with their sizes, its kind-3 matrices place it (no vehicle manager: nothing is
// made).
struct FuzzVehicle {
    explicit FuzzVehicle(uint64_t id) {
        actor.flags = MissionVehicleTemplate::kRestore | MissionVehicleTemplate::kActivateAtSpawn |
                      MissionVehicleTemplate::kKeepState | MissionVehicleTemplate::kCandidate;
        actor.Load(nullptr, 0, static_cast<int64_t>(id));
    }
    void Play() {
        alignas(64) static const uint8_t entry[16] = {};
        MissionStreamCursor cursor{entry, entry + sizeof entry};
        MissionStreamObject* made = actor.Spawn(ObjectId::MissionVehicle, nullptr, cursor);
        MissionVehicleBase* vehicle = actor.Vehicle();
        FUZZ_CHECK(made == nullptr || vehicle != nullptr);
        if (vehicle == nullptr) return;
        FUZZ_CHECK(vehicle->Configuration() == nullptr || vehicle->ConfigurationSize() != 0);
        vehicle->MakeOrder();
        FUZZ_CHECK(vehicle->GetVehicle() == nullptr);
        actor.Deactivate();
        delete static_cast<MissionVehicle*>(vehicle);
    }
    MissionVehicleTemplate actor;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ServiceTable::Set(ServiceId::GameClock, &g_clock);
    ServiceTable::Set(ServiceId::MissionTimer, &g_timer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    g_timer.Init();
    g_timer.SetStored(true);
    auto* store = new MissionStateStore();
    store->Reset(MissionStateStore::kBlockSize);
    store->LoadBlock(size ? data : nullptr, static_cast<uint32_t>(size));
    // The ids the block names, as far as its first objects go.
    for (uint32_t at = 16; at + 8 <= size && at < 16 + 16 * 64; at += 16) {
        uint32_t id[2];
        std::memcpy(id, data + at, 8);
        if (StoredObject* object = store->FindObject(id[0], id[1])) {
            for (uint32_t r = 0; r < object->GetRecordCount(); ++r) {
                const StateRecord* record = object->GetRecord(r);
                FUZZ_CHECK(record != nullptr && record->GetKind() < StateRecord::kKindCount);
                if (record->GetData() && record->GetSize()) {
                    volatile uint8_t last = record->GetData()[record->GetSize() - 1];
                    (void)last;
                }
            }
        }
    }
    // Into a running mission: the actors first, then the block, checked whole, then the restore.
    ServiceTable::Set(ServiceId::MissionStateStore, store);
    store->Clear();
    std::vector<std::unique_ptr<FuzzCharacter>> men;
    std::vector<std::unique_ptr<FuzzVehicle>> cars;
    // The ids of the block's first objects, walked as stored: a vehicle actor for an object with
    // a kind-1 record, a character actor for the others (the timer's, the recent models' and
    // dropped objects have none).
    std::vector<uint64_t> ids;
    uint32_t count = 0;
    if (size >= 4) std::memcpy(&count, data, 4);
    for (uint32_t at = 16, n = 0; n < count && n < 8 && at + 16 <= size; ++n) {
        uint32_t header[3];
        std::memcpy(header, data + at, 12);
        at += 16;
        bool vehicle = false;
        for (uint32_t r = 0; r < header[2] && r < 30 && at + 16 <= size; ++r) {
            uint32_t record[2];
            std::memcpy(record, data + at, 8);
            const uint32_t type = StateRecord::TypeOfKind(record[0]);
            const uint32_t bytes = type == StateRecord::kVariableType ? record[1] : StateRecord::SizeOfType(type);
            vehicle = vehicle || record[0] == MissionVehicleTemplate::kStateKind;
            at = bytes > size ? size : (at + 16 + bytes + 15) & ~15u;
        }
        const uint64_t actorId = (uint64_t(header[1]) << 32) | header[0];
        if (actorId == MissionStateStore::kTimerIdLow || actorId == MissionStateStore::kModelsIdLow ||
            actorId == MissionStateStore::kDroppedIdLow)
            continue;
        ids.push_back(actorId);
        if (vehicle)
            cars.push_back(std::make_unique<FuzzVehicle>(actorId));
        else
            men.push_back(std::make_unique<FuzzCharacter>(actorId));
    }
    FUZZ_CHECK(store->RestorerCount() == men.size() + cars.size());
    store->LoadBlock(size ? data : nullptr, static_cast<uint32_t>(size));
    g_timer.SetValue(5.0f);
    if (!store->CheckRestore()) {
        for (uint64_t id : ids) FUZZ_CHECK(store->FindObject(uint32_t(id), uint32_t(id >> 32)) == nullptr);
        FUZZ_CHECK(store->FindObject(MissionStateStore::kTimerIdLow, 0) == nullptr);
        store->RestoreTimer();
        FUZZ_CHECK(g_timer.GetValue() == 5.0f);
    }
    for (auto& man : men) man->Play();
    for (auto& car : cars) car->Play();
    men.clear();
    cars.clear();
    FUZZ_CHECK(store->RestorerCount() == 0);
    ServiceTable::Clear(ServiceId::MissionStateStore);
    FUZZ_CHECK(store->FindObject(MissionStateStore::kDroppedIdLow, 0) == nullptr);
    store->RestoreTimer();
    uint32_t recordSize = 0;
    store->FindRecord(129, &recordSize);

    // Write-back: what the complete node does, then read the fresh block again.
    store->LoadBlock(nullptr, MissionStateStore::kBlockSize);
    StoredObject* object = store->CreateObject(5, 0);
    if (object) {
        store->AddRecordValue(object, 2, 7);
        store->AddSizedRecord(object, 8, data, size < 200 ? static_cast<uint32_t>(size) : 200u);
        store->WriteObject(object);
    }
    store->WriteTimer();
    FUZZ_CHECK(store->WritePosition() <= MissionStateStore::kBlockSize);
    FUZZ_CHECK(store->FindObject(128, 0) != nullptr && store->FindObject(5, 0) != nullptr);
    store->Clear();
    delete store;
    return 0;
}
