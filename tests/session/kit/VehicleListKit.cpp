/*
 * Puts the fleet's model table into the VehicleModelTable slot for the fleet's lifetime, builds
 * vehicles over models added to the fleet, and answers list lookups from two parallel vectors.
 */
#include "session/kit/VehicleListKit.h"

#include <string>

KitVehicleFleet::KitVehicleFleet() { ServiceTable::Set(ServiceId::VehicleModelTable, &table); }

KitVehicleFleet::~KitVehicleFleet() { ServiceTable::Clear(ServiceId::VehicleModelTable); }

KitCameraVehicle* KitVehicleFleet::Make(int32_t code, const Vec4& position, float heading, float length, float speed,
                                        int32_t dynamicsType) {
    KitModel* model = models.Add(code, KitModelPoints{}, dynamicsType);
    vehicles.push_back(std::make_unique<KitCameraVehicle>(model, nullptr, position, heading));
    KitCameraVehicle* v = vehicles.back().get();
    v->size = Vec4(2.0f, 1.5f, length, 0.0f);
    v->dynamicsModel.scalar = speed;
    return v;
}

// Matches by pointer, and the first match decides. With two vehicles and one value, the second
// vehicle is found but yields null, the same answer as a vehicle that isn't listed.
VehicleHolder* KitVehicleList::FindByKey(VehicleEntityBase* vehicle) {
    for (size_t i = 0; i < vehicles.size(); ++i)
        if (vehicles[i] == vehicle) return i < values.size() ? values[i] : nullptr;
    return nullptr;
}

void KitVehicleList::Release(void* word) {
    if (log) log->push_back(std::string(name) + " Release " + std::to_string(reinterpret_cast<uintptr_t>(word)));
}

void KitVehicleList::Remove(void* address) {
    if (log) log->push_back(std::string(name) + " Remove " + std::to_string(reinterpret_cast<uintptr_t>(address)));
}
