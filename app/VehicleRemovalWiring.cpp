/*
 * Hands one departing vehicle to each system in turn, in a fixed order, so that each can drop its
 * pointer or entry while the vehicle can still be asked things. Systems reached through Live or
 * Instance are passed over while they do not exist.
 */
#include "app/VehicleRemovalWiring.h"

#include "ai/AiDriverManagerService.h"
#include "ai/PursuitSystem.h"
#include "session/CollisionRegistry.h"
#include "session/MissionVehicle.h"
#include "session/PlayerCameraController.h"
#include "traffic/TrafficAccess.h"
#include "vehicles/VehicleEntityBase.h"

void VehicleRemovalWiring::OnVehicleRemoving(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return;
    PlayerCameraController::VehicleRemoving(vehicle);
    MissionVehicleBase::VehicleRemoving(vehicle);
    // The pursuit first: releasing a unit's driver still asks the driver manager of its vehicle.
    if (PursuitSystem* pursuit = PursuitSystem::Live()) pursuit->OnVehicleRemoving(vehicle);
    if (AiDriverManagerService* drivers = AiDriverManagerService::Live()) drivers->ForgetVehicle(vehicle);
    TrafficForgetVehicle(vehicle);
    if (CollisionRegistry* registry = CollisionRegistry::Instance()) registry->Remove(vehicle);
}

// The list is given this object's own address, so Uninstall has to run before the object is
// destroyed.
void VehicleRemovalWiring::Install() { AddVehicleRemovalListener(this); }

void VehicleRemovalWiring::Uninstall() { RemoveVehicleRemovalListener(this); }
