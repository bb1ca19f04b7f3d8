#pragma once
// Plain vehicles (a player's traffic car, a restored vehicle) as the MissionStateStore keeps
// them: one stand-in per registered vehicle, taken from a fixed table of the store's size and
// reused once the store no longer holds it. Main thread only.
#include "session/MissionStateStore.h"

class VehicleEntityBase;

namespace mission_vehicles {
// Registers the vehicle with the store (nothing without one or when its table is full).
void RegisterWithStore(VehicleEntityBase* vehicle);
// The store's entry for the vehicle, or null when it is not registered.
StoredVehicle* FindInStore(VehicleEntityBase* vehicle);
}  // namespace mission_vehicles
