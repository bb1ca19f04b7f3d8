// Mission state blocks (from saves). The input is the block: it is loaded, looked up by the
// ids it names and the timer's, the timer restored from it, a mission vehicle actor and a
// restoring mission character actor of each named id spawned and activated from it, then new
// objects written back and the result read again.
#include <cstring>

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

// The character template's restore for the object with that id (the player's role, so its group
// is in play at once).
void RestoreCharacter(uint32_t low, uint32_t high) {
    MissionCharacterTemplate actor;
    actor.flags = MissionCharacterTemplate::kRestore;
    actor.Load(nullptr, 0, static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low));
    actor.role = 1;
    actor.playerWord = MissionCharacter::kPlayerWord;
    actor.category = 0;
    alignas(64) static const uint32_t words[8] = {0, 0, 0, 3, 0xC001D00Du};
    MissionStreamCursor cursor{reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words + 5)};
    actor.Spawn(ObjectId::MissionCharacter, nullptr, cursor);
    FUZZ_CHECK(actor.Character() != nullptr);
    actor.Activate();
    actor.Deactivate();
    delete actor.Entity();
}
// A vehicle actor of that id restoring itself: its saved kind-1 records become the vehicle's
// configuration with their sizes, its kind-3 matrices place it (no vehicle manager: nothing is
// made), and it saves again.
void RestoreVehicle(MissionStateStore*, uint32_t low, uint32_t high) {
    MissionVehicleTemplate actor;
    actor.flags = MissionVehicleTemplate::kRestore | MissionVehicleTemplate::kActivateAtSpawn |
                  MissionVehicleTemplate::kKeepState | MissionVehicleTemplate::kCandidate;
    actor.Load(nullptr, 0, static_cast<int64_t>((uint64_t(high) << 32) | low));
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
    ServiceTable::Set(ServiceId::MissionStateStore, store);
    for (uint32_t at = 16; at + 8 <= size && at < 16 + 16 * 8; at += 16) {
        uint32_t id[2];
        std::memcpy(id, data + at, 8);
        RestoreCharacter(id[0], id[1]);
        RestoreVehicle(store, id[0], id[1]);
    }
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
