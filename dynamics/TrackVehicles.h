#pragma once
// What the track systems need of the vehicle side: the model bank's answers for their model,
// the vehicle manager's creation and release, and the collision registry. The application
// wires one implementation; tests install fakes.
#include <cstdint>

#include "core/Vec4.h"

class VehicleEntityBase;

class TrackVehicles {
public:
    virtual ~TrackVehicles() = default;
    // ModelBank::IsLoaded.
    virtual bool IsModelLoaded(int32_t model) = 0;
    // RideHeight of the loaded model's body; negative when the model has none.
    virtual float ModelRideHeight(int32_t model) = 0;
    // VehicleManager::CreateVehicleAt(model, position, heading, a, b): null when refused.
    virtual VehicleEntityBase* CreateVehicleAt(int32_t model, const Vec4& position, float heading, int32_t a,
                                               int32_t b) = 0;
    // VehicleManager::RemoveVehicle: the vehicle goes back to the manager.
    virtual void RemoveVehicle(VehicleEntityBase* vehicle) = 0;
    // CollisionRegistry::Add / Remove of the vehicle's positioned object.
    virtual void AddToCollisionRegistry(VehicleEntityBase* vehicle) = 0;
    virtual void RemoveFromCollisionRegistry(VehicleEntityBase* vehicle) = 0;
};

void SetTrackVehicles(TrackVehicles* vehicles);
TrackVehicles* GetTrackVehicles();
