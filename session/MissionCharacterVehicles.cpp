/*
 * Lets plain vehicles sit in the mission state store, which deals in StoredVehicle pointers, by
 * wrapping each one in an entry of a static table. Registering looks for an existing entry first,
 * then claims one that is empty or that the store has dropped. Lookup walks the store and compares
 * the wrapped vehicle.
 */
#include "session/MissionCharacterVehicles.h"

#include "core/Factory.h"
#include "dynamics/VehicleBody.h"
#include "vehicles/VehicleEntityBase.h"

namespace mission_vehicles {
namespace {

// Apart from Entity and HeldByAiDriver the methods use the vehicle unchecked, so an entry must
// have its vehicle set before the store gets it.
class PlainStoredVehicle : public StoredVehicle {
public:
    VehicleEntityBase* Entity() override { return vehicle; }
    uint32_t ModelId() override {
        // Starts null so that a vehicle yielding no body reports model 0.
        VehicleBody* body = nullptr;
        vehicle->GetBody(&body);
        return body ? static_cast<uint32_t>(body->ModelCode()) : 0u;
    }
    void GetMatrix(Mat44* out) override { vehicle->GetMatrix(out); }
    int32_t GetSnapshotSize() override { return vehicle->GetSnapshotSize(); }
    void WriteSnapshot(void* out) override { vehicle->WriteSnapshot(out); }
    // No AI driver of a mission vehicle actor holds a plain vehicle.
    bool HeldByAiDriver(uint8_t[8]) override { return false; }

    VehicleEntityBase* vehicle = nullptr;
};

PlainStoredVehicle g_table[MissionStateStore::kTableSize];

MissionStateStore* Store() { return ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore); }

bool Holds(MissionStateStore* store, StoredVehicle* entry) {
    for (uint32_t i = 0; i < store->VehicleCount(); ++i)
        if (store->VehicleAt(i) == entry) return true;
    return false;
}

}  // namespace

StoredVehicle* FindInStore(VehicleEntityBase* vehicle) {
    MissionStateStore* store = Store();
    if (!store || !vehicle) return nullptr;
    for (uint32_t i = 0; i < store->VehicleCount(); ++i)
        if (StoredVehicle* entry = store->VehicleAt(i); entry && entry->Entity() == vehicle) return entry;
    return nullptr;
}

void RegisterWithStore(VehicleEntityBase* vehicle) {
    MissionStateStore* store = Store();
    if (!store || !vehicle || FindInStore(vehicle)) return;
    for (PlainStoredVehicle& entry : g_table) {
        if (entry.vehicle && Holds(store, &entry)) continue;
        entry.vehicle = vehicle;
        // A refused entry is cleared again, which leaves it free for the next call.
        if (!store->RegisterVehicle(&entry)) entry.vehicle = nullptr;
        return;
    }
}

}  // namespace mission_vehicles
